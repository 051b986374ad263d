#include "game/history.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/game_state.hpp"
#include "game_test_support.hpp"

namespace tavrel::game {
namespace {

using action::Action;
using action::Call;
using action::Raise;
using testing::history_texts;
using History = std::vector<std::vector<std::string>>;

// Two players with minimum bet 0: RAISE 0 is accepted and keeps the pre-flop round going for as
// long as anyone likes, one history entry per action.
GameState endless_round() {
  return testing::new_game({{"A", 100}, {"B" + std::string(30, 'b'), 100}}, 0);
}

void raise_zero(GameState& state, std::size_t times) {
  for (std::size_t i = 0; i < times; ++i) {
    state.apply(Raise{0});
  }
}

History texts(const GameState& state) { return testing::summarize(state).history; }

// The texts a game shows after `raises` raises of 0 and then `tail`.
History expected_after(std::size_t raises, const std::vector<Action>& tail) {
  GameState state = endless_round();
  for (std::size_t i = 0; i < raises; ++i) {
    state = testing::play(std::move(state), {Raise{0}});
  }
  return texts(testing::play(std::move(state), tail));
}

// Copies of one game share its log until they go different ways: then each must see only its own
// entries, whichever appends first and wherever the log's chunks end.
TEST(History, CopiesThatGoOnDifferentlyFork) {
  for (const std::size_t start : {0U, 1U, 31U, 32U, 33U, 95U, 96U, 200U}) {
    SCOPED_TRACE(start);
    GameState original = endless_round();
    raise_zero(original, start);
    const SharedHistory seen = original.in_progress()->view().game_history->share();
    GameState left = original;
    GameState right = original;
    left.apply(Call{});  // Ends the round: the flop, a second list.
    raise_zero(right, 70);
    raise_zero(original, 3);
    left.apply(Raise{0});
    right.apply(Call{});

    EXPECT_EQ(texts(left), expected_after(start, {Call{}, Raise{0}}));
    EXPECT_EQ(texts(right), expected_after(start + 70, {Call{}}));
    EXPECT_EQ(texts(original), expected_after(start + 3, {}));
    EXPECT_EQ(history_texts(seen), expected_after(start, {}));
  }
}

// A copy that appended and is gone leaves entries nobody sees; the one holder left writes over
// them instead of copying its log, and snapshots taken before show what they saw.
TEST(History, TheHolderLeftReusesEntriesNobodySees) {
  GameState state = endless_round();
  raise_zero(state, 40);
  {
    GameState scratch = state;
    raise_zero(scratch, 100);
    scratch.apply(Call{});
  }
  const SharedHistory before = state.in_progress()->view().game_history->share();
  raise_zero(state, 5);
  EXPECT_EQ(texts(state), expected_after(45, {}));
  EXPECT_EQ(history_texts(before), expected_after(40, {}));
}

// Copies handed to other threads append to the shared log at the same time: exactly one keeps it,
// the others fork, and every copy ends with its own history.
TEST(History, CopiesOnManyThreadsAppendIndependently) {
  constexpr std::size_t threads = 4;
  for (int trial = 0; trial < 20; ++trial) {
    GameState root = endless_round();
    raise_zero(root, 31);
    std::vector<GameState> copies(threads, root);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
      workers.emplace_back([&copies, i] { raise_zero(copies[i], 1 + 10 * i); });
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
    for (std::size_t i = 0; i < threads; ++i) {
      EXPECT_EQ(texts(copies[i]), expected_after(31 + 1 + 10 * i, {})) << i;
    }
    EXPECT_EQ(texts(root), expected_after(31, {}));
  }
}

TEST(History, ReadsEntriesBackAsTheyTookEffect) {
  GameState state = testing::new_game({{"P1", 100}, {"P2", 100}, {"", 100}}, 10);
  state.apply(Raise{5});  // Too small: recorded as the fold it became.
  state.apply(Raise{10});
  state.apply(Call{});
  const SharedHistory history = state.in_progress()->view().game_history->share();
  ASSERT_EQ(history.size(), 1U);
  const RoundHistory round = history[0];
  ASSERT_EQ(round.size(), 3U);
  EXPECT_EQ(round[0], (history::ActionHistory{"P2", action::Fold{}}));
  EXPECT_EQ(round[1], (history::ActionHistory{"", Raise{10}}));
  EXPECT_EQ(round.player_id(2), "P1");
  EXPECT_EQ(round.seat(2), 0U);
  EXPECT_EQ(round.to_list(),
            (HistoryList{{"P2", action::Fold{}}, {"", Raise{10}}, {"P1", Call{}}}));
}

}  // namespace
}  // namespace tavrel::game
