#include "game/game_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "failure.hpp"
#include "game_test_support.hpp"
#include "rules/card.hpp"

namespace tavrel::game {
namespace {

using testing::amount_max;
using testing::new_game;
using testing::summarize;
using testing::Summary;

struct CreationCase {
  const char* name;
  std::vector<std::pair<std::string, Amount>> balances;
  Amount minimum_bet;
  Summary expected;
};

TEST(GameState, CreationPostsTheBlindsAndLetsTheSecondSeatActFirst) {
  const Amount half = amount_max / 2;
  const CreationCase cases[] = {
      {"two players",
       {{"P1", 100}, {"P2", 100}},
       10,
       {"PreFlop", {"P2 90/10/10"}, {"P1 80/20/20"}, {}, 30, 20, 0, {{}}}},
      {"three players: the middle seat posts nothing",
       {{"P1", 100}, {"P2", 100}, {"P3", 100}},
       10,
       {"PreFlop", {"P2 100/0/0", "P3 90/10/10"}, {"P1 80/20/20"}, {}, 30, 20, 0, {{}}}},
      {"four players: only the first and the last post",
       {{"P1", 100}, {"P2", 100}, {"P3", 100}, {"P4", 100}},
       5,
       {"PreFlop",
        {"P2 100/0/0", "P3 100/0/0", "P4 95/5/5"},
        {"P1 90/10/10"},
        {},
        15,
        10,
        0,
        {{}}}},
      {"blinds larger than the balances take everything",
       {{"P1", 5}, {"P2", 3}},
       10,
       {"PreFlop", {"P2 0/3/3"}, {"P1 0/5/5"}, {}, 8, 20, 0, {{}}}},
      {"balance 0 is dealt in and posts nothing",
       {{"P1", 0}, {"P2", 0}, {"P3", 0}},
       10,
       {"PreFlop", {"P2 0/0/0", "P3 0/0/0"}, {"P1 0/0/0"}, {}, 0, 20, 0, {{}}}},
      {"minimum bet 0",
       {{"P1", 100}, {"P2", 100}},
       0,
       {"PreFlop", {"P2 100/0/0"}, {"P1 100/0/0"}, {}, 0, 0, 0, {{}}}},
      {"a single player posts the big blind and nobody is pending",
       {{"solo", 50}},
       10,
       {"PreFlop", {}, {"solo 30/20/20"}, {}, 20, 20, 0, {{}}}},
      {"the largest minimum bet and balances that fill the amount range",
       {{"P1", half}, {"P2", amount_max - half}},
       half,
       {"PreFlop",
        {"P2 " + std::to_string(amount_max - 2 * half) + "/" + std::to_string(half) + "/" +
         std::to_string(half)},
        {"P1 0/" + std::to_string(half) + "/" + std::to_string(half)},
        {},
        amount_max - 1,
        2 * half,
        0,
        {{}}}},
  };
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summarize(new_game(c.balances, c.minimum_bet)), c.expected);
  }
}

TEST(GameState, CreationRefusesWhatNoLaterSumCouldHold) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Amount>> balances;
    Amount minimum_bet;
    const char* message;
  };
  std::vector<std::pair<std::string, Amount>> crowd(24, {"P", 10});
  const Case cases[] = {
      {"no players", {}, 10, "There should always be a next item"},
      {"24 players", crowd, 10, "A game seats at most 23 players"},
      {"twice the minimum bet overflows",
       {{"P1", 10}, {"P2", 10}},
       amount_max / 2 + 1,
       "The minimum bet is too large: twice its value does not fit an amount"},
      {"balances overflow",
       {{"P1", amount_max}, {"P2", 1}},
       10,
       "The players' balances add up to more than an amount can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)new_game(c.balances, c.minimum_bet);
      ADD_FAILURE() << "expected a failure";
    } catch (const InternalFailure& failure) {
      EXPECT_EQ(failure.message(), c.message);
    }
  }
  crowd.pop_back();
  EXPECT_EQ(summarize(new_game(crowd, 10)).pending.size(), 22U);
}

// The binding reads at most one player past the limit and asks with the count it has: the count
// is decided first and alone, the balances only for a table within it.
TEST(GameState, TableFaultsComeInOrderAndTheCountNeedsNoPlayers) {
  struct Case {
    const char* name;
    std::size_t count;
    Amount minimum_bet;
    std::vector<Amount> balances;
    TableFault expected;
  };
  const std::vector<Amount> overfull{amount_max, 1};
  const Case cases[] = {
      {"within every limit", 23, amount_max / 2, std::vector<Amount>(23, amount_max / 23),
       TableFault::None},
      {"a count past the limit, without its players", 100'000, 10, {}, TableFault::TooManyPlayers},
      {"the count before the minimum bet and the balances", 24, amount_max, overfull,
       TableFault::TooManyPlayers},
      {"the minimum bet before the balances", 2, amount_max / 2 + 1, overfull,
       TableFault::MinimumBetTooLarge},
      {"balances", 2, 10, overfull, TableFault::BalancesTooLarge},
      {"balances that reach the top exactly", 2, 10, {amount_max - 1, 1}, TableFault::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<player::Player> players;
    for (const Amount balance : c.balances) {
      players.push_back({"P", balance});
    }
    EXPECT_EQ(table_fault(c.count, c.minimum_bet, players), c.expected);
  }
}

// Published known answers for the deal of two players with these seeds.
TEST(GameState, HoleCardsAreDrawnPlayerByPlayerInSeatOrder) {
  struct Case {
    std::uint64_t seed;
    const char* p1[2];
    const char* p2[2];
  };
  const Case cases[] = {{0, {"SJ", "CQ"}, {"S2", "CK"}}, {42, {"C5", "CK"}, {"HX", "DJ"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const GameState state = new_game({{"P1", 1000}, {"P2", 1000}}, 10, c.seed);
    const auto& players = std::get<PreFlop>(state.in_progress()->variant()).players;
    const auto text = [](const player::DealtPlayer& p) {
      return std::vector<std::string>{rules::card::short_text(p.hand[0]),
                                      rules::card::short_text(p.hand[1])};
    };
    EXPECT_EQ(text(players.visited.front()), (std::vector<std::string>{c.p1[0], c.p1[1]}));
    EXPECT_EQ(text(players.pending.front()), (std::vector<std::string>{c.p2[0], c.p2[1]}));
  }
}

TEST(GameState, SameSeedSameGameAndDifferentSeedsDifferentDeals) {
  const std::vector<std::pair<std::string, Amount>> table = {{"A", 50}, {"B", 60}, {"C", 70}};
  EXPECT_EQ(new_game(table, 5, 99), new_game(table, 5, 99));
  EXPECT_NE(new_game(table, 5, 99), new_game(table, 5, 100));
}

TEST(GameState, GetPlayersListsThePlayersInPlayInTurnOrder) {
  const GameState created = new_game({{"P1", 100}, {"P2", 100}, {"P3", 100}}, 10);
  const BettingRound& round = *created.in_progress();
  EXPECT_EQ(testing::texts(round.get_players()),
            (std::vector<std::string>{"P2 100/0/0", "P3 90/10/10", "P1 80/20/20"}));

  const GameState after_fold = testing::play(created, {action::Fold{}});
  EXPECT_EQ(testing::texts(after_fold.in_progress()->get_players()),
            (std::vector<std::string>{"P3 90/10/10", "P1 80/20/20"}));

  const GameState solo = new_game({{"solo", 50}}, 10);
  EXPECT_EQ(testing::texts(solo.in_progress()->get_players()),
            std::vector<std::string>{"solo 30/20/20"});
}

// The newest entry of a history; a round just opened has none yet, so the last one may be earlier.
history::ActionHistory last_entry(const SharedHistory& history) {
  for (std::size_t round = history.size(); round > 0; --round) {
    if (!history[round - 1].empty()) {
      return history[round - 1].back();
    }
  }
  ADD_FAILURE() << "no entry at all";
  return {"", action::Call{}};
}

TEST(GameState, ApplyReportsWhatTheHistoryRecordedAndTheChipsMoved) {
  std::mt19937_64 rng(3);
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    std::vector<std::pair<std::string, Amount>> table;
    Amount balance = 20;
    for (std::size_t i = 0; i < 2 + seed % 5; ++i, balance += 15) {
      table.emplace_back(std::to_string(i), balance);
    }
    GameState game = new_game(table, seed % 4 == 0 ? 0 : 5, seed);
    while (const BettingRound* round = game.in_progress()) {
      const TableView view = round->view();
      const std::uint8_t seat = view.turn_order[0];
      const Amount pot = view.pot;
      const Amount committed = view.current_player().committed_balance;
      // Raises from 0 to 40 over a minimum of 5: some are refused and become folds.
      const action::Action action =
          rng() % 3 == 0
              ? action::Action(action::Raise{std::uniform_int_distribution<Amount>(0, 40)(rng)})
          : rng() % 5 == 0 ? action::Action(action::Fold{})
                           : action::Action(action::Call{});
      const std::optional<TurnRecord> record = game.apply(action);
      ASSERT_TRUE(record.has_value());
      EXPECT_EQ(record->seat, seat);
      const SharedHistory& history = game.is_finished() ? game.finished()->game_history
                                                        : *game.in_progress()->view().game_history;
      const history::ActionHistory entry = last_entry(history);
      EXPECT_EQ(entry.player_id, std::to_string(seat));
      EXPECT_EQ(record->action, entry.action);
      const Amount pot_after =
          game.is_finished() ? game.finished()->pot : game.in_progress()->view().pot;
      EXPECT_EQ(record->paid, pot_after - pot);
      if (const BettingRound* next = game.in_progress()) {
        EXPECT_EQ(next->view().seats[seat].committed_balance, committed + record->paid);
      }
    }
    const GameState finished = game;
    EXPECT_FALSE(game.apply(action::Call{}).has_value());
    EXPECT_EQ(game, finished);
  }
}

// A game dealt where another lies is the game new_with_players deals for its table, whatever the
// table before it, whether that game ended, and whether an observation still holds its history;
// and the observation keeps showing what it showed.
TEST(GameState, RedealDealsTheNewGameOfTheTableWhateverLayThere) {
  using Table = std::vector<std::pair<std::string, Amount>>;
  const std::string long_id(40, 'l');  // Too long for a string's inline room.
  const Table tables[] = {
      {{"a", 50}, {"b", 60}, {"c", 70}},
      {{"a", 50}, {"b", 60}, {"c", 70}},
      {{long_id, 40}, {"b", 10}},
      {{"x", 30}, {"y", 30}, {"z", 30}, {"w", 30}},
      {{"x", 30}, {long_id + "!", 30}, {"z", 30}, {"w", 30}},
      {{"x", 30}, {"y", 30}},
  };
  GameState game = new_game(tables[0], 5, 1);
  GameState fresh = game;  // The same game, never dealt over.
  std::mt19937_64 rng(3);
  for (std::uint64_t seed = 2; seed < 40; ++seed) {
    const Table& table = tables[seed % std::size(tables)];
    std::optional<Environment> held;
    // Most games end; every fourth is dealt over while still running.
    for (int turn = 0; !game.is_finished() && (seed % 4 != 0 || turn < 2); ++turn) {
      if (seed % 3 == 0 && turn == 1) {
        held = game.in_progress()->get_environment();
      }
      const action::Action action =
          rng() % 3 == 0 ? action::Action(action::Fold{}) : action::Action(action::Call{});
      game.apply(action);
      fresh.apply(action);
    }
    ASSERT_EQ(summarize(game), summarize(fresh)) << "seed " << seed;
    const auto shown =
        held ? testing::history_texts(held->game_history) : std::vector<std::vector<std::string>>{};
    game.redeal(rules::deck::Deck(rules::deck::SeededRandom::from_seed_u64(seed)),
                testing::seats(table), 5);
    fresh = new_game(table, 5, seed);
    ASSERT_EQ(summarize(game), summarize(fresh)) << "seed " << seed;
    ASSERT_EQ(game, fresh) << "seed " << seed;
    if (held) {
      EXPECT_EQ(testing::history_texts(held->game_history), shown) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace tavrel::game
