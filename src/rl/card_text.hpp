#pragma once

// Cards from their two-character texts, the form in which the engine shows them: suit letter first
// (H, D, C, S), then the value (2 to 9, X for the Ten, J, Q, K, A), so "SA" and "DX". Only that
// exact form is read back, so that a card copied from a game always means the same card.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rl/input_error.hpp"
#include "rules/card.hpp"

namespace tavrel::rl {

[[nodiscard]] std::optional<rules::card::Card> parse_card(std::string_view text);

// Every text of `texts` as a card; an error names the bad text and `group` ("board", "hands[1]").
[[nodiscard]] Checked<std::vector<rules::card::Card>> parse_cards(
    std::span<const std::string_view> texts, std::string_view group);

// Cards gathered from several named groups, each card at most once. Remembering the group of every
// card lets the error for a repeated card name both places it came from.
class DistinctCards {
 public:
  [[nodiscard]] std::optional<InputError> add(rules::card::Card card, std::string_view group);
  [[nodiscard]] std::optional<InputError> add_all(std::span<const rules::card::Card> cards,
                                                  std::string_view group);

  // Bit rank_index() for every card added.
  [[nodiscard]] std::uint64_t mask() const { return mask_; }

 private:
  std::uint64_t mask_ = 0;
  std::array<std::string, rules::card::card_count> groups_;  // Where each added card came from.
};

}  // namespace tavrel::rl
