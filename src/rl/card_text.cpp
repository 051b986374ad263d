#include "rl/card_text.hpp"

namespace tavrel::rl {
namespace {

using rules::card::Card;
using rules::card::CardSuit;
using rules::card::CardValue;

constexpr std::string_view suit_letters = "HDCS";
constexpr std::string_view value_letters = "23456789XJQKA";

// A text for a message: long texts are cut, at a character boundary so that the message stays
// valid UTF-8.
std::string quoted(std::string_view text) {
  constexpr std::size_t longest = 12;
  std::string result = "'";
  if (text.size() <= longest) {
    result += text;
    result += '\'';
    return result;
  }
  std::size_t cut = longest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
    --cut;
  }
  result += text.substr(0, cut);
  result += "'...";
  return result;
}

}  // namespace

std::optional<Card> parse_card(std::string_view text) {
  if (text.size() != 2) {
    return std::nullopt;
  }
  const std::size_t suit = suit_letters.find(text[0]);
  const std::size_t value = value_letters.find(text[1]);
  if (suit == std::string_view::npos || value == std::string_view::npos) {
    return std::nullopt;
  }
  return Card{static_cast<CardSuit>(suit), static_cast<CardValue>(value + 2U)};
}

Checked<std::vector<Card>> parse_cards(std::span<const std::string_view> texts,
                                       std::string_view group) {
  std::vector<Card> cards;
  cards.reserve(texts.size());
  for (const std::string_view text : texts) {
    const std::optional<Card> card = parse_card(text);
    if (!card) {
      std::string message = "bad card text " + quoted(text) + " in ";
      message += group;
      message +=
          ": a card is its suit (H, D, C, S) then its value (2-9, X, J, Q, K, A), as 'SA' or 'DX'";
      return InputError{std::move(message)};
    }
    cards.push_back(*card);
  }
  return cards;
}

std::optional<InputError> DistinctCards::add(Card card, std::string_view group) {
  const unsigned index = card.rank_index();
  const std::uint64_t bit = std::uint64_t{1} << index;
  std::string& first_group = groups_.at(index);
  if ((mask_ & bit) != 0) {
    std::string message = "card " + rules::card::short_text(card) + " appears twice";
    if (first_group == group) {
      message += " in ";
      message += group;
    } else {
      message += ": in " + first_group + " and in ";
      message += group;
    }
    return InputError{std::move(message)};
  }
  mask_ |= bit;
  first_group = group;
  return std::nullopt;
}

std::optional<InputError> DistinctCards::add_all(std::span<const Card> cards,
                                                 std::string_view group) {
  for (const Card card : cards) {
    if (auto error = add(card, group)) {
      return error;
    }
  }
  return std::nullopt;
}

}  // namespace tavrel::rl
