#include "rl/card_groups.hpp"

#include <utility>

#include "rules/card.hpp"

namespace tavrel::rl {
namespace {

using rules::card::Card;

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

Checked<std::vector<Card>> parse_cards(std::span<const std::string> texts, std::string_view group) {
  std::vector<Card> cards;
  cards.reserve(texts.size());
  for (const std::string& text : texts) {
    const std::optional<Card> card = rules::card::from_short_text(text);
    if (!card) {
      std::string reason = quoted(text) + " in ";
      reason += group;
      reason +=
          " is not a card: write the suit (H, D, C or S), then the value (2 to 9, X, J, Q, K or "
          "A), as in 'SA' or 'HX'";
      return Invalid{std::move(reason)};
    }
    cards.push_back(*card);
  }
  return cards;
}

std::optional<Invalid> DistinctCards::add(Card card, std::string_view group) {
  const unsigned index = card.rank_index();
  const std::uint64_t bit = std::uint64_t{1} << index;
  std::string& first_group = groups_.at(index);
  if ((mask_ & bit) != 0) {
    std::string reason = "card " + rules::card::short_text(card) + " appears twice";
    if (first_group == group) {
      reason += " in ";
      reason += group;
    } else {
      reason += ": in " + first_group + " and in ";
      reason += group;
    }
    return Invalid{std::move(reason)};
  }
  mask_ |= bit;
  first_group = group;
  return std::nullopt;
}

std::optional<Invalid> DistinctCards::add_all(std::span<const Card> cards, std::string_view group) {
  for (const Card card : cards) {
    if (auto error = add(card, group)) {
      return error;
    }
  }
  return std::nullopt;
}

}  // namespace tavrel::rl
