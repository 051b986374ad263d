#pragma once

// Groups of cards a caller names by their texts (a hand, a board, the dead cards), checked as a
// whole: every text a card, and no card in two places.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rl/checked.hpp"
#include "rules/card.hpp"

namespace tavrel::rl {

// Every text of `texts` as a card; an error names the bad text and `group` ("board", "hands[1]").
[[nodiscard]] Checked<std::vector<rules::card::Card>> parse_cards(
    std::span<const std::string> texts, std::string_view group);

// Cards gathered from several named groups, each card at most once. Remembering the group of every
// card lets the error for a repeated card name both places it came from.
class DistinctCards {
 public:
  [[nodiscard]] std::optional<Invalid> add(rules::card::Card card, std::string_view group);
  [[nodiscard]] std::optional<Invalid> add_all(std::span<const rules::card::Card> cards,
                                               std::string_view group);

  // Bit rank_index() for every card added.
  [[nodiscard]] std::uint64_t mask() const { return mask_; }

 private:
  std::uint64_t mask_ = 0;
  std::array<std::string, rules::card::card_count> groups_;  // Where each added card came from.
};

}  // namespace tavrel::rl
