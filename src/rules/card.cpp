#include "rules/card.hpp"

#include <array>

namespace tavrel::rules::card {
namespace {

constexpr std::array<std::string_view, suit_count> suit_short{"H", "D", "C", "S"};
constexpr std::array<std::string_view, suit_count> suit_long{"Hearts", "Diamonds", "Clubs",
                                                             "Spades"};
constexpr std::array<std::string_view, value_count> value_short{"2", "3", "4", "5", "6", "7", "8",
                                                                "9", "X", "J", "Q", "K", "A"};
constexpr std::array<std::string_view, value_count> value_long{
    "Two",  "Three", "Four", "Five",  "Six",  "Seven", "Eight",
    "Nine", "Ten",   "Jack", "Queen", "King", "Ace"};

constexpr std::size_t suit_slot(CardSuit suit) { return static_cast<std::size_t>(suit); }
constexpr std::size_t value_slot(CardValue value) { return static_cast<std::size_t>(value) - 2U; }

// The slot whose one-character text is `c` in either case, or N.
template <std::size_t N>
std::size_t slot_of(const std::array<std::string_view, N>& texts, char c) {
  const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  std::size_t slot = 0;
  while (slot < N && texts[slot][0] != upper) {
    ++slot;
  }
  return slot;
}

}  // namespace

std::string_view short_text(CardSuit suit) { return suit_short.at(suit_slot(suit)); }
std::string_view short_text(CardValue value) { return value_short.at(value_slot(value)); }

std::string short_text(Card card) {
  std::string text;
  text += short_text(card.suit);
  text += short_text(card.value);
  return text;
}

std::optional<Card> from_short_text(std::string_view text) {
  if (text.size() != 2) {
    return std::nullopt;
  }
  const std::size_t suit = slot_of(suit_short, text[0]);
  const std::size_t value = slot_of(value_short, text[1]);
  if (suit == suit_count || value == value_count) {
    return std::nullopt;
  }
  return Card{static_cast<CardSuit>(suit), static_cast<CardValue>(value + 2)};
}

std::string_view long_text(CardSuit suit) { return suit_long.at(suit_slot(suit)); }
std::string_view long_text(CardValue value) { return value_long.at(value_slot(value)); }

std::string long_text(Card card) {
  std::string text = "Card(";
  text += long_text(card.suit);
  text += ", ";
  text += long_text(card.value);
  text += ')';
  return text;
}

std::string long_text(std::span<const Card> cards) {
  std::string text = "[";
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i != 0) {
      text += ", ";
    }
    text += long_text(cards[i]);
  }
  text += ']';
  return text;
}

}  // namespace tavrel::rules::card
