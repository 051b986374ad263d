#include "rl/cards.hpp"

#include <cstddef>
#include <string_view>

namespace tavrel::rl {

std::optional<rules::card::Card> parse_card(std::string_view text) {
  constexpr std::string_view suits = "HDCS";
  constexpr std::string_view values = "23456789XJQKA";
  if (text.size() != 2) {
    return std::nullopt;
  }
  const auto upper = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  const std::size_t suit = suits.find(upper(text[0]));
  const std::size_t value = values.find(upper(text[1]));
  if (suit == std::string_view::npos || value == std::string_view::npos) {
    return std::nullopt;
  }
  return rules::card::Card{static_cast<rules::card::CardSuit>(suit),
                           static_cast<rules::card::CardValue>(value + 2)};
}

}  // namespace tavrel::rl
