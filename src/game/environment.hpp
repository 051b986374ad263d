#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "amount.hpp"
#include "game/history.hpp"
#include "game/player.hpp"
#include "game/playlist.hpp"
#include "rules/card.hpp"

namespace tavrel::game {

// The table as the player to act sees it. Nothing in it refers back to the game: the history it
// shares shows only the entries there were when it was taken.
struct Environment {
  std::vector<rules::card::Card> table_cards;             // 0, 3, 4 or 5, in the order drawn.
  player::DealtPlayer current_player;                     // The player to act, with hand.
  std::vector<player::DealtPlayerVisible> player_states;  // The others in play, in turn order.
  SharedHistory game_history;                             // One list per round so far.
  Amount pot;                                             // Chips in the pot.
  Amount minimum_bet;                                     // Blind unit and smallest raise.
  Amount expected_bet;                                    // Committed amount everyone must match.

  friend bool operator==(const Environment&, const Environment&) = default;
};

// What an Environment shows, read where it lies in the round: for a caller that copies only what
// it needs. Valid until the round changes.
struct TableView {
  std::span<const rules::card::Card> table_cards;  // In the order drawn.
  std::span<const player::DealtPlayer> seats;      // Every player of the game, by seat.
  // The seat of the player to act, then those of the others in play in turn order.
  std::array<std::uint8_t, playlist::max_items> turn_order;
  std::size_t in_play;              // Seats used in turn_order; at least 1.
  const GameHistory* game_history;  // The round's history.
  Amount pot;                       // Chips in the pot.
  Amount minimum_bet;               // Blind unit and smallest raise.
  Amount expected_bet;              // Committed amount everyone must match.

  [[nodiscard]] const player::DealtPlayer& current_player() const { return seats[turn_order[0]]; }
  // The seats of the others in play, in turn order after the player to act.
  [[nodiscard]] std::span<const std::uint8_t> other_seats() const {
    return std::span<const std::uint8_t>(turn_order).subspan(1, in_play - 1);
  }
};

}  // namespace tavrel::game
