// The discrete actions: which are legal in which situation, what they play, and that a legal one
// is never played as a fold.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/action.hpp"
#include "rl/abstraction.hpp"
#include "rl_test_support.hpp"

namespace tavrel::rl {
namespace {

using game::action::Action;
using game::action::Call;
using game::action::Fold;
using game::action::Raise;
using testing::made;
using testing::played;
using testing::setup_of;

// The engine text each action plays, "-" where it is not legal.
std::vector<std::string> texts(const Choices& choices) {
  std::vector<std::string> result;
  for (const auto& action : choices.actions) {
    result.push_back(action ? action->to_string() : "-");
  }
  return result;
}

struct Situation {
  const char* name;
  std::vector<Amount> stacks;
  Amount minimum_bet;
  std::vector<Action> before;
  // FOLD, CALL, RAISE_MIN, RAISE_HALF_POT, RAISE_POT, ALL_IN
  std::vector<std::string> expected;
  std::optional<RaiseRange> range;
};

TEST(Abstraction, LegalActionsByTable) {
  const std::vector<Situation> situations = {
      // Seat 1 owes 10 of a pot of 30 and has 90 behind: the pot after calling is 40.
      {"small blind to act",
       {100, 100},
       10,
       {},
       {"FOLD", "CALL", "RAISE 10", "RAISE 20", "RAISE 40", "RAISE 80"},
       RaiseRange{10, 80}},
      {"nothing owed on the flop",
       {100, 100},
       10,
       {Call{}},
       {"-", "CALL", "RAISE 10", "RAISE 20", "RAISE 40", "RAISE 80"},
       RaiseRange{10, 80}},
      {"raise sizes from the pot after calling",
       {200, 200},
       15,
       {},
       {"FOLD", "CALL", "RAISE 15", "RAISE 30", "RAISE 60", "RAISE 170"},
       RaiseRange{15, 170}},
      // Seat 1 owes 10 of a pot of 15: half of 25 rounds down.
      {"half pot rounds down",
       {100, 100, 100},
       5,
       {},
       {"FOLD", "CALL", "RAISE 5", "RAISE 12", "RAISE 25", "RAISE 90"},
       RaiseRange{5, 90}},
      {"pot raise beyond the stack",
       {100, 40},
       10,
       {},
       {"FOLD", "CALL", "RAISE 10", "RAISE 20", "-", "RAISE 20"},
       RaiseRange{10, 20}},
      // With a minimum bet of 0 a raise of 0 would change nothing: the smallest raise is 1.
      {"minimum bet 0",
       {100, 100},
       0,
       {},
       {"-", "CALL", "RAISE 1", "-", "-", "RAISE 100"},
       RaiseRange{1, 100}},
      // 5 behind, 10 owed: everything behind goes in as a call for less.
      {"short stack calls all in",
       {100, 15},
       10,
       {},
       {"FOLD", "CALL", "-", "-", "-", "CALL"},
       std::nullopt},
      // 20 behind, 10 owed: exactly the smallest raise is left after calling.
      {"the smallest raise exactly left",
       {100, 30},
       10,
       {},
       {"FOLD", "CALL", "RAISE 10", "-", "-", "RAISE 10"},
       RaiseRange{10, 10}},
      // 10 behind, 10 owed: every chip goes in as a call for exactly what is owed.
      {"chips behind equal to what is owed",
       {100, 20},
       10,
       {},
       {"FOLD", "CALL", "-", "-", "-", "CALL"},
       std::nullopt},
      // 15 behind, 10 owed: an all-in raise of 5 is below the minimum and would be a fold.
      {"all in below the minimum raise",
       {100, 25},
       10,
       {},
       {"FOLD", "CALL", "-", "-", "-", "-"},
       std::nullopt},
      {"nothing behind, chips owed",
       {100, 10},
       10,
       {},
       {"FOLD", "CALL", "-", "-", "-", "-"},
       std::nullopt},
      // Seat 0 posted its whole stack as the big blind and owes nothing on the flop.
      {"nothing behind, nothing owed",
       {20, 100},
       10,
       {Call{}},
       {"-", "CALL", "-", "-", "-", "-"},
       std::nullopt},
      // After a raise by 30 and a call the big blind owes 30 of a pot of 120.
      {"facing a raise",
       {300, 300, 300},
       10,
       {Raise{30}, Call{}},
       {"FOLD", "CALL", "RAISE 10", "RAISE 75", "RAISE 150", "RAISE 250"},
       RaiseRange{10, 250}},
  };
  for (const Situation& situation : situations) {
    SCOPED_TRACE(situation.name);
    const State state =
        played(made(setup_of(situation.stacks, situation.minimum_bet)), situation.before);
    const Choices result = choices(*state.game().in_progress());
    EXPECT_EQ(texts(result), situation.expected);
    EXPECT_EQ(result.raise_range, situation.range);
    unsigned mask = 0;
    for (std::size_t i = 0; i < action_count; ++i) {
      mask |= situation.expected[i] == "-" ? 0U : 1U << i;
    }
    EXPECT_EQ(result.mask(), mask);
  }
}

// In random games every legal action is played as given, the ends of the raise range are accepted
// and one chip beyond either end is refused (played as a fold).
TEST(Abstraction, LegalActionsAreNeverPlayedAsFolds) {
  std::mt19937_64 rng(11);
  // Draws in the types they are used as: amounts and sizes may be 32 bits wide.
  const auto below = [&rng](Amount bound) {
    return std::uniform_int_distribution<Amount>(0, bound - 1)(rng);
  };
  const auto index = [&rng](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng);
  };
  int checked = 0;
  for (int game = 0; game < 400; ++game) {
    const std::size_t seats = 2 + index(5);
    std::vector<Amount> stacks;
    for (std::size_t seat = 0; seat < seats; ++seat) {
      stacks.push_back(below(4) == 0 ? below(20) : below(500));
    }
    const Amount minimum_bet = below(3) == 0 ? 0 : 1 + below(20);
    State state = made(setup_of(stacks, minimum_bet, rng()));
    while (!state.is_terminal()) {
      const Choices now = choices(*state.game().in_progress());
      ASSERT_TRUE(now.actions[static_cast<std::size_t>(DiscreteAction::Call)]);
      for (std::size_t i = 0; i < action_count; ++i) {
        if (!now.actions[i]) {
          continue;
        }
        State branch = state;
        branch.apply(*now.actions[i]);
        EXPECT_EQ(branch.steps().back().action, *now.actions[i]) << action_name(DiscreteAction(i));
        ++checked;
      }
      if (now.raise_range) {
        const auto outcome = [&](Amount amount) {
          State branch = state;
          branch.apply(Raise{amount});
          return branch.steps().back().action;
        };
        EXPECT_EQ(outcome(now.raise_range->largest), Action(Raise{now.raise_range->largest}));
        EXPECT_EQ(outcome(now.raise_range->largest + 1), Action(Fold{}));
        if (minimum_bet > 0) {
          EXPECT_EQ(outcome(now.raise_range->smallest - 1), Action(Fold{}));
        }
      }
      std::vector<std::size_t> legal;
      for (std::size_t i = 0; i < action_count; ++i) {
        if (now.actions[i]) {
          legal.push_back(i);
        }
      }
      state.apply(*now.actions[legal[index(legal.size())]]);
    }
  }
  EXPECT_GT(checked, 5000);
}

}  // namespace
}  // namespace tavrel::rl
