#pragma once

// A game as the dealer sees it, every card face up, for people reading a game (not for players:
// information_state is what one seat knows).

#include <functional>
#include <string>
#include <string_view>

#include "rl/state.hpp"

namespace tavrel::rl {

// "3 seats, flop, pot 30, seat 0 to act" (no seat once the game is over).
[[nodiscard]] std::string table_summary(const State& state);

// The summary and the minimum bet, then the board and one line per seat: its blind (BB for seat 0,
// SB for the last seat), its identifier as `quote` writes it, its cards, the chips behind and in
// the pot, whether it folded and whether it is to act. For example
//
//   3 seats, flop, pot 30, seat 0 to act, minimum bet 5
//   board: H2 D7 CQ
//   seat 0 BB 'ann' SA SK  behind 90, in 10  <- to act
//   seat 1    'bo' H3 H4  behind 90, in 10
//   seat 2 SB 'cy' DJ C9  behind 90, in 10
[[nodiscard]] std::string table_text(const State& state,
                                     const std::function<std::string(std::string_view)>& quote);

}  // namespace tavrel::rl
