#include "game/game_state.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "failure.hpp"

namespace tavrel::game {

namespace {

constexpr Amount amount_max = std::numeric_limits<Amount>::max();

}  // namespace

TableFault table_fault(std::size_t player_count, Amount minimum_bet,
                       std::span<const player::Player> players) {
  if (player_count > most_players) {
    return TableFault::TooManyPlayers;
  }
  if (minimum_bet > amount_max / 2) {
    return TableFault::MinimumBetTooLarge;
  }
  Amount total = 0;
  for (const player::Player& player : players) {
    if (player.balance > amount_max - total) {
      return TableFault::BalancesTooLarge;
    }
    total += player.balance;
  }
  return TableFault::None;
}

GameState GameState::new_with_players(rules::deck::SeededRandom rng,
                                      std::vector<player::Player> players, Amount minimum_bet) {
  return new_with_players(rules::deck::Deck(rng), std::move(players), minimum_bet);
}

GameState GameState::new_with_players(rules::deck::Deck deck, std::vector<player::Player> players,
                                      Amount minimum_bet) {
  switch (table_fault(players.size(), minimum_bet, players)) {
    case TableFault::None:
      break;
    case TableFault::TooManyPlayers:
      fail("A game seats at most 23 players");
    case TableFault::MinimumBetTooLarge:
      fail("The minimum bet is too large: twice its value does not fit an amount");
    case TableFault::BalancesTooLarge:
      fail("The players' balances add up to more than an amount can hold");
  }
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

std::optional<TurnRecord> GameState::apply(const action::Action& action) {
  // Actions after the end change nothing, as for the game handle.
  BettingRound* round = std::get_if<BettingRound>(&state_);
  if (round == nullptr) {
    return std::nullopt;
  }
  TurnRecord record{0, action, 0};
  if (std::optional<Finished> finished = round->apply(action, record)) {
    state_ = std::move(*finished);
  }
  return record;
}

}  // namespace tavrel::game
