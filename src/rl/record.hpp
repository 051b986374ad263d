#pragma once

// The hand history of a game as plain values: who sat where with what, every action with its seat,
// text and chips per betting round, the cards, the showdown and the payouts. The Python layer turns
// it into a JSON-ready dict; State.from_history replays the setup and actions it names and
// requires the replay to give the same record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amount.hpp"
#include "rl/state.hpp"
#include "rules/hand.hpp"

namespace tavrel::rl {

struct SeatRecord {
  std::string player_id;
  Amount stack;  // At the start.
  Amount blind;  // Posted at creation.
  std::array<Card, 2> hole_cards;
  bool folded;
  // Once the game is over: the chips the seat ends with and what the pot paid it.
  std::optional<Amount> final_stack;
  std::optional<Amount> payout;
  // The category of the seat's best hand at a showdown, for the seats that reached it.
  std::optional<rules::hand::HandCategory> showdown;
};

struct ActionRecord {
  std::size_t seat;
  std::string text;  // As the engine applied it: "CALL", "FOLD" or "RAISE n".
  Amount amount;     // Chips it put into the pot.
};

struct RoundRecord {
  Round round;
  std::vector<Card> dealt;  // The table cards dealt as the round began.
  std::vector<ActionRecord> actions;
};

struct HandRecord {
  std::vector<SeatRecord> seats;
  Amount minimum_bet;
  std::uint64_t seed;
  std::vector<std::optional<Card>> fixed_hole_cards;  // As in GameSetup.
  std::array<std::optional<Card>, board_size> fixed_board;
  std::vector<RoundRecord> rounds;  // Every betting round so far.
  std::vector<Card> board;
  bool finished;
  Amount pot;
  std::optional<Amount> leftover;  // Chips no winner received (uneven splits), once over.
};

[[nodiscard]] HandRecord hand_record(const State& state);

// "preflop", "flop", "turn", "river", "finished".
[[nodiscard]] std::string_view round_name(Round round);

}  // namespace tavrel::rl
