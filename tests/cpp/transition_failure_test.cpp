// A transition that fails must leave the game exactly as it was. The only failures a game with
// players can meet are internal ones and running out of memory, so this file makes allocation fail
// on purpose: at every step of many games, the n-th allocation of the step throws, for every n the
// step makes, and the game must then equal a copy taken before, play on as if nothing happened,
// and end as the game played without failures ends.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "counting_allocator.hpp"
#include "game/game_state.hpp"
#include "game_test_support.hpp"

namespace tavrel::game {
namespace {

using action::Action;

Action random_action(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0:
      return action::Fold{};
    case 1:
      return action::Raise{rng() % 3 == 0 ? 0 : std::uniform_int_distribution<Amount>(0, 39)(rng)};
    default:
      return action::Call{};
  }
}

TEST(TransitionFailure, AFailedStepLeavesTheGameAsItWas) {
  std::mt19937_64 rng(11);
  int failures = 0;
  for (std::size_t seed = 0; seed < 60; ++seed) {
    const std::size_t players = 2 + seed % 5;
    std::vector<std::pair<std::string, Amount>> balances;
    Amount balance = 50;
    for (std::size_t i = 0; i < players; ++i, balance += 10) {
      // Long identifiers live on the heap, so copying a player allocates too.
      balances.emplace_back("player " + std::to_string(i) + std::string(20, '.'), balance);
    }
    GameState game = testing::new_game(balances, seed % 3 == 0 ? 0 : 5, seed);
    GameState unfailed = game;
    // Observations share the log; what they show must not move either.
    std::vector<std::pair<Environment, std::vector<std::vector<std::string>>>> snapshots;
    for (int step = 0; step < 400 && !game.is_finished(); ++step) {
      const Action action = random_action(rng);
      if (step % 3 == 0) {
        Environment snapshot = game.in_progress()->get_environment();
        auto shown = testing::history_texts(snapshot.game_history);
        snapshots.emplace_back(std::move(snapshot), std::move(shown));
      }
      for (long fail_at = 0;; ++fail_at) {
        const GameState before = game;
        counted::allocations_made = 0;
        counted::allocations_before_failure = fail_at;
        try {
          game.apply(action);
        } catch (const std::bad_alloc&) {
          ++failures;
          ASSERT_EQ(game, before) << "seed " << seed << " step " << step << " allocation "
                                  << fail_at;
          continue;
        }
        counted::allocations_before_failure = -1;
        // The step made fewer allocations than fail_at + 1: it went through.
        ASSERT_LE(counted::allocations_made.load(), static_cast<std::size_t>(fail_at))
            << "seed " << seed;
        break;
      }
      unfailed.apply(action);
      ASSERT_EQ(game, unfailed) << "seed " << seed << " step " << step;
    }
    for (const auto& [snapshot, shown] : snapshots) {
      EXPECT_EQ(testing::history_texts(snapshot.game_history), shown) << "seed " << seed;
    }
  }
  // The steps that end a game for the first time, open a chunk of the log or fork it all allocate.
  EXPECT_GT(failures, 200);
}

}  // namespace
}  // namespace tavrel::game
