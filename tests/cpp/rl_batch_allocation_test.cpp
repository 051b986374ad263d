// A steady batch allocates nothing: once every env has finished a game, stepping and restarting
// games reuse the storage the last game of the env used, which keeps room for the longest game the
// env has played. Only a game longer than every earlier one of its env may allocate (its step log
// and history grow geometrically, as a betting round has no length limit). A restart that does have
// to allocate (a copy or an observation still holds the last game's log) leaves the state as it was
// when an allocation fails. This binary counts every allocation, on every thread, and can fail one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "counting_allocator.hpp"
#include "game/action.hpp"
#include "game/game_state.hpp"
#include "rl/abstraction.hpp"
#include "rl/batch.hpp"
#include "rl/seed_stream.hpp"
#include "rl/state.hpp"
#include "rl_test_support.hpp"

namespace tavrel::rl {
namespace {

using game::action::Action;
using game::action::Call;
using game::action::Fold;

// A legal action picked from the mask by a hash of (env, turn); `calls` leans on calling, so that
// games reach the showdown as well as end by folds.
std::int64_t pick(const BatchOutputs& out, std::size_t env, std::uint64_t turn, bool calls) {
  std::uint64_t draw = mix64(env * 1000003U + turn);
  if (calls && draw % 4 != 0 && out.masks[env * action_count + 1] != 0) {
    return 1;
  }
  while (true) {
    // Below action_count, so it narrows through 32 bits without loss where size_t has them.
    const std::size_t action = static_cast<std::uint32_t>(draw % action_count);
    if (out.masks[env * action_count + action] != 0) {
      return static_cast<std::int64_t>(action);
    }
    draw = mix64(draw);
  }
}

struct BatchCase {
  std::size_t players;
  std::size_t threads;
  bool calls;
};

TEST(BatchAllocation, ASteadyBatchAllocatesNothingForAnyTableOrThreadCount) {
  const BatchCase cases[] = {
      {2, 1, false}, {6, 1, false}, {6, 1, true}, {6, 4, false}, {9, 3, true}, {23, 2, false},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.players) + " players, " + std::to_string(c.threads) + " threads" +
                 (c.calls ? ", mostly calls" : ""));
    constexpr std::size_t envs = 16;
    Checked<Batch> checked = Batch::create(BatchConfig{.num_envs = envs,
                                                       .num_players = c.players,
                                                       .stack = 200,
                                                       .minimum_bet = 2,
                                                       .seed = 5,
                                                       .num_threads = c.threads,
                                                       .final_observer = std::nullopt});
    ASSERT_TRUE(std::holds_alternative<Batch>(checked));
    Batch& batch = std::get<Batch>(checked);
    batch.reset(std::nullopt);
    const BatchOutputs& out = *batch.outputs();
    std::vector<std::int64_t> actions(envs);
    std::uint64_t turn = 0;
    const auto step = [&] {
      for (std::size_t env = 0; env < envs; ++env) {
        actions[env] = pick(out, env, turn, c.calls);
      }
      ++turn;
      return batch.step(actions).has_value();
    };
    // Actions in each env's current game, and in its longest game so far (0 until it ended one).
    std::vector<std::size_t> length(envs, 0);
    std::vector<std::size_t> longest(envs, 0);
    std::size_t games = 0;
    std::size_t steady_steps = 0;
    std::size_t steady_allocations = 0;
    // Warm-up first, until every env has ended a game; then 3000 steps counted.
    for (std::size_t counted = 0; counted < 3000;) {
      const bool warm = std::find(longest.begin(), longest.end(), 0U) == longest.end();
      const std::size_t before = counted::allocations_made.load();
      ASSERT_FALSE(step());
      const std::size_t made = counted::allocations_made.load() - before;
      bool longer = false;
      for (std::size_t env = 0; env < envs; ++env) {
        ++length[env];
        longer = longer || length[env] > longest[env];
        if (out.terminated[env] != 0) {
          games += warm ? 1 : 0;
          longest[env] = std::max(longest[env], length[env]);
          length[env] = 0;
        }
      }
      if (warm) {
        ++counted;
        steady_steps += longer ? 0 : 1;
        steady_allocations += longer ? 0 : made;
      }
    }
    EXPECT_EQ(steady_allocations, 0U);
    EXPECT_GT(steady_steps, 2000U);
    EXPECT_GT(games, 3 * envs);
  }
}

// Plays a state to its end, folding or calling by a hash of the seed; how often it folds depends on
// the seed too, so that games end by folds and at the showdown. Returns the number of actions.
std::size_t play_out(State& state, std::uint64_t seed) {
  std::uint64_t draw = seed;
  std::size_t actions = 0;
  while (!state.is_terminal()) {
    draw = mix64(draw);
    state.apply(draw % 10 < seed % 10 ? Action(Fold{}) : Action(Call{}));
    ++actions;
  }
  return actions;
}

TEST(BatchAllocation, AStateRestartedAfterItsFirstGameAllocatesNothingWhateverTheEnding) {
  for (const std::size_t players : {2U, 6U, 23U}) {
    SCOPED_TRACE(std::to_string(players) + " players");
    State state = testing::made(testing::setup_of(std::vector<Amount>(players, 100), 2, 1));
    std::size_t longest = play_out(state, 1);
    std::size_t showdowns = 0;
    std::size_t folds = 0;
    std::size_t steady_allocations = 0;
    for (std::uint64_t seed = 2; seed < 400; ++seed) {
      const std::size_t before = counted::allocations_made.load();
      state.restart(seed);
      const std::size_t actions = play_out(state, seed);
      if (actions <= longest) {
        steady_allocations += counted::allocations_made.load() - before;
      }
      longest = std::max(longest, actions);
      const std::size_t left = state.game().finished()->players.size();
      showdowns += left > 1 ? 1 : 0;
      folds += left == 1 ? 1 : 0;
    }
    EXPECT_EQ(steady_allocations, 0U);
    EXPECT_GT(showdowns, 0U);
    EXPECT_GT(folds, 0U);
  }
}

// What a failed restart must leave alone.
struct Seen {
  game::GameState game;
  std::vector<Step> steps;
  std::uint64_t seed;

  explicit Seen(const State& state)
      : game(state.game()), steps(state.steps()), seed(state.setup().seed) {}
  friend bool operator==(const Seen&, const Seen&) = default;
};

TEST(BatchAllocation, ARestartThatFailsToAllocateLeavesTheStateAsItWas) {
  // A copy of the state holds the last game's log and table, so the restart needs its own; a game
  // still running is not recycled at all.
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "finished" : "running");
    int failures = 0;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
      State state = testing::made(testing::setup_of({60, 70, 80, 90}, 2, seed));
      if (finished) {
        play_out(state, seed);
      } else {
        state.apply(Call{});
      }
      const State copy = state;
      for (long fail_at = 0;; ++fail_at) {
        const Seen before(state);
        counted::allocations_made = 0;
        counted::allocations_before_failure = fail_at;
        try {
          state.restart(seed + 100);
        } catch (const std::bad_alloc&) {
          ++failures;
          ASSERT_EQ(Seen(state), before) << "seed " << seed << " allocation " << fail_at;
          continue;
        }
        counted::allocations_before_failure = -1;
        ASSERT_LE(counted::allocations_made.load(), static_cast<std::size_t>(fail_at));
        break;
      }
      const State fresh = testing::made(testing::setup_of({60, 70, 80, 90}, 2, seed + 100));
      EXPECT_EQ(state.game(), fresh.game());
    }
    EXPECT_GT(failures, 20);
  }
}

}  // namespace
}  // namespace tavrel::rl
