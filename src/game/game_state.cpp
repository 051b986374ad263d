#include "game/game_state.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "failure.hpp"

namespace tavrel::game {

namespace {

constexpr Amount amount_max = std::numeric_limits<Amount>::max();

// The guards that make every later sum exact: with at most 23 seats, 2 x minimum_bet in range and
// all balances adding up to an Amount, every pot, committed_balance, expected_bet after a raise and
// payout is bounded by the total of the balances, so no step needs to check its arithmetic.
void check_limits(const std::vector<player::Player>& players, Amount minimum_bet) {
  ensure(players.size() <= playlist::max_items, "A game seats at most 23 players");
  ensure(minimum_bet <= amount_max / 2,
         "The minimum bet is too large: twice its value does not fit an amount");
  Amount total = 0;
  for (const player::Player& player : players) {
    ensure(player.balance <= amount_max - total,
           "The players' balances add up to more than an amount can hold");
    total += player.balance;
  }
}

}  // namespace

GameState GameState::new_with_players(rules::deck::SeededRandom rng,
                                      std::vector<player::Player> players, Amount minimum_bet) {
  return new_with_players(rules::deck::Deck(rng), std::move(players), minimum_bet);
}

GameState GameState::new_with_players(rules::deck::Deck deck, std::vector<player::Player> players,
                                      Amount minimum_bet) {
  check_limits(players, minimum_bet);
  const std::size_t count = players.size();
  std::vector<player::DealtPlayer> dealt;
  dealt.reserve(count);
  Amount pot = 0;
  for (std::size_t i = 0; i < count; ++i) {
    player::Player& seated = players[i];
    const auto hand = deck.draw_n<2>();
    // The first seat posts the big blind (also when it is the only one), the last the small blind.
    Amount multiplier = 0;
    if (i == 0) {
      multiplier = 2;
    } else if (i + 1 == count) {
      multiplier = 1;
    }
    const Amount blind = std::min(multiplier * minimum_bet, seated.balance);
    pot += blind;
    dealt.push_back({std::move(seated.player_id), hand, seated.balance - blind, blind, blind});
  }
  auto turn_order = playlist::Playlist<player::DealtPlayer>::create(std::move(dealt));
  turn_order.next(playlist::skip_step<player::DealtPlayer>);
  GameHistory history(turn_order.items());
  return GameState(BettingRound(PreFlop{std::move(deck),
                                        pot,
                                        2 * minimum_bet,
                                        minimum_bet,
                                        std::move(turn_order),
                                        {},
                                        std::move(history)}));
}

void GameState::apply(const action::Action& action) {
  // Actions after the end change nothing, as for the game handle.
  if (BettingRound* round = std::get_if<BettingRound>(&state_)) {
    if (std::optional<Finished> finished = round->apply(action)) {
      state_ = std::move(*finished);
    }
  }
}

}  // namespace tavrel::game
