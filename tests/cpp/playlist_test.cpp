#include "game/playlist.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "failure.hpp"
#include "game_test_support.hpp"

namespace tavrel::game::playlist {
namespace {

using Names = std::vector<std::string>;

Names names(const Sequence<std::string>& sequence) {
  return Names(sequence.begin(), sequence.end());
}

Decision keep(std::string& /*item*/) { return Decision::Keep; }
Decision remove(std::string& /*item*/) { return Decision::Remove; }

// The items in play and the removed ones, as into_turn_order lays them out one after the other.
template <class T>
std::pair<std::vector<T>, std::vector<T>> split(Playlist<T>&& playlist) {
  const auto in_play =
      static_cast<std::ptrdiff_t>(playlist.pending.size() + playlist.visited.size());
  std::vector<T> items = std::move(playlist).into_turn_order();
  return {std::vector<T>(items.begin(), items.begin() + in_play),
          std::vector<T>(items.begin() + in_play, items.end())};
}

template <class F>
std::string failure_of(F&& f) {
  try {
    f();
  } catch (const InternalFailure& failure) {
    return failure.message();
  }
  return "no failure";
}

TEST(Playlist, NextMovesTheFrontAndIntoTurnOrderKeepsIt) {
  struct Case {
    const char* name;
    std::vector<bool> keeps;  // One next() per entry: keep or remove the front.
    Names pending, visited, removed;
    Names in_play;
  };
  const Case cases[] = {
      {"untouched", {}, {"P1", "P2", "P3"}, {}, {}, {"P1", "P2", "P3"}},
      {"first kept", {true}, {"P2", "P3"}, {"P1"}, {}, {"P2", "P3", "P1"}},
      {"second removed", {true, false}, {"P3"}, {"P1"}, {"P2"}, {"P3", "P1"}},
      {"all removed", {false, false, false}, {}, {}, {"P1", "P2", "P3"}, {}},
      {"all kept", {true, true, true}, {}, {"P1", "P2", "P3"}, {}, {"P1", "P2", "P3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto playlist = Playlist<std::string>::create({"P1", "P2", "P3"});
    for (bool k : c.keeps) {
      EXPECT_EQ(k ? playlist.next(keep) : playlist.next(remove), k);
    }
    EXPECT_EQ(names(playlist.pending), c.pending);
    EXPECT_EQ(names(playlist.visited), c.visited);
    EXPECT_EQ(names(playlist.removed), c.removed);
    auto [in_play, removed] = split(std::move(playlist));
    EXPECT_EQ(in_play, c.in_play);
    EXPECT_EQ(removed, c.removed);
  }
}

TEST(Playlist, NextFailsWithNobodyPending) {
  EXPECT_EQ(failure_of([] { Playlist<std::string>::create({}).next(keep); }),
            "There should always be a next item");
  auto one = Playlist<std::string>::create({"P1"});
  EXPECT_TRUE(one.next(skip_step<std::string>));
  EXPECT_EQ(names(one.visited), Names{"P1"});
  EXPECT_EQ(failure_of([&] { one.next(keep); }), "There should always be a next item");
  EXPECT_EQ(names(one.visited), Names{"P1"});
}

TEST(Playlist, MovingVisitedAppendsThemBehindPending) {
  auto playlist = Playlist<std::string>::create({"A", "B", "C", "D"});
  playlist.next(keep);
  playlist.next(remove);
  playlist.next(keep);
  playlist.move_visited_to_pending();
  EXPECT_EQ(names(playlist.pending), (Names{"D", "A", "C"}));
  EXPECT_TRUE(playlist.visited.empty());
  EXPECT_EQ(names(playlist.removed), Names{"B"});
}

TEST(Playlist, HoldsAtMostTheSeatLimit) {
  EXPECT_EQ(failure_of([] { (void)Playlist<int>::create(std::vector<int>(max_items + 1)); }),
            "A playlist holds at most 23 items");
  // A full table going round many times wraps every ring and still keeps the order.
  std::vector<int> items(max_items);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i] = static_cast<int>(i);
  }
  auto playlist = Playlist<int>::create(items);
  for (int pass = 0; pass < 5; ++pass) {
    for (std::size_t i = 0; i < max_items; ++i) {
      playlist.next(skip_step<int>);
    }
    playlist.move_visited_to_pending();
  }
  EXPECT_EQ(std::move(playlist).into_turn_order(), items);
}

// The sequences of a copy or a moved-to playlist must read that playlist's own items.
TEST(Playlist, CopiesAndMovesAreIndependentAndCompareByContent) {
  // Long texts live on the heap, so a copy that still read the original would show up under the
  // sanitizers once the original is gone.
  const std::string long_text(40, 'x');
  const auto mark = [](std::string& item) {
    item += "!";
    return Decision::Keep;
  };
  auto original = std::make_unique<Playlist<std::string>>(
      Playlist<std::string>::create({"a" + long_text, "b" + long_text, "c" + long_text}));
  original->next(mark);
  Playlist<std::string> copy = *original;
  EXPECT_EQ(copy, *original);

  original->next(mark);
  EXPECT_NE(copy, *original);
  EXPECT_EQ(names(copy.pending), (Names{"b" + long_text, "c" + long_text}));
  EXPECT_EQ(names(copy.visited), Names{"a" + long_text + "!"});

  Playlist<std::string> assigned = Playlist<std::string>::create({"z"});
  assigned = *original;
  original.reset();
  EXPECT_EQ(names(assigned.pending), Names{"c" + long_text});
  EXPECT_EQ(names(assigned.visited), (Names{"a" + long_text + "!", "b" + long_text + "!"}));

  Playlist<std::string> moved = std::move(copy);
  copy = std::move(assigned);
  EXPECT_EQ(names(moved.pending), (Names{"b" + long_text, "c" + long_text}));
  EXPECT_EQ(names(copy.pending), Names{"c" + long_text});
  EXPECT_FALSE(moved.next(remove));
  EXPECT_EQ(names(moved.removed), Names{"b" + long_text});
  EXPECT_EQ(split(std::move(moved)),
            std::make_pair(Names{"c" + long_text, "a" + long_text + "!"}, Names{"b" + long_text}));

  // Equal when the sequences hold equal items in equal order, whichever seats they came from.
  auto forward = Playlist<std::string>::create({"p", "q"});
  forward.next(keep);
  auto shifted = Playlist<std::string>::create({"q", "p"});
  shifted.next(remove);
  EXPECT_NE(forward, shifted);
  auto rotated = Playlist<std::string>::create({"q", "p"});
  rotated.next(keep);
  rotated.move_visited_to_pending();
  EXPECT_EQ(rotated, Playlist<std::string>::create({"p", "q"}));
}

// The turn steps on one player against a round's pot, bet level and history.
struct StepCase {
  const char* name;
  char step;  // 'C' call, 'R' raise, 'F' fold.
  Amount amount;
  Amount remaining, committed, pot_share;  // The player before.
  Amount pot, expected_bet, minimum_bet;   // The round before.
  Decision decision;
  Amount remaining_after, committed_after, pot_share_after;
  Amount pot_after, expected_bet_after;
};

// The steps only move chips and decide; the round records the action (betting_round_test).
TEST(Steps, MoveChipsAndDecide) {
  using testing::amount_max;
  const Amount half = amount_max / 2;
  const StepCase cases[] = {
      {"call pays what is owed", 'C', 0, 100, 20, 20, 60, 30, 10,  //
       Decision::Keep, 90, 30, 60, 70, 30},
      {"call for less puts in everything", 'C', 0, 5, 0, 0, 60, 20, 10,  //
       Decision::Keep, 0, 5, 60, 65, 20},
      {"call with nothing left", 'C', 0, 0, 10, 10, 30, 20, 10,  //
       Decision::Keep, 0, 10, 30, 30, 20},
      {"check keeps pot_share", 'C', 0, 90, 30, 70, 90, 30, 10,  //
       Decision::Keep, 90, 30, 70, 90, 30},
      {"raise by the minimum", 'R', 10, 100, 20, 20, 60, 20, 10,  //
       Decision::Keep, 90, 30, 70, 70, 30},
      {"raise taking every chip", 'R', 10, 20, 10, 10, 30, 20, 10,  //
       Decision::Keep, 0, 30, 50, 50, 30},
      {"raise below the minimum", 'R', 9, 100, 20, 20, 60, 20, 10,  //
       Decision::Remove, 100, 20, 20, 60, 20},
      {"raise one chip beyond reach", 'R', 11, 20, 10, 10, 30, 20, 10,  //
       Decision::Remove, 20, 10, 10, 30, 20},
      {"raise of 0 with minimum 0 pays what is owed", 'R', 0, 50, 0, 0, 30, 30, 0,  //
       Decision::Keep, 20, 30, 60, 60, 30},
      {"raise target past the amount range", 'R', amount_max, amount_max, 0, 0, 10, 10, 0,  //
       Decision::Remove, amount_max, 0, 0, 10, 10},
      {"raise to the top of the amount range", 'R', half + 1, half + 1, half, half, half, half,
       10,  //
       Decision::Keep, 0, amount_max, amount_max, amount_max, amount_max},
      {"fold leaves the chips in the pot", 'F', 0, 80, 20, 20, 30, 20, 10,  //
       Decision::Remove, 80, 20, 20, 30, 20},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    Amount pot = c.pot;
    Amount expected_bet = c.expected_bet;
    const Table table{pot, expected_bet, c.minimum_bet};
    const player::DealtPlayer before{"A", {}, c.remaining, c.committed, c.pot_share};
    player::DealtPlayer player = before;
    const Decision decision = [&] {
      switch (c.step) {
        case 'C':
          return call_step(player, table);
        case 'R':
          return raise_step(player, table, c.amount);
        default:
          return fold_step(player, table);
      }
    }();
    EXPECT_EQ(decision, c.decision);
    EXPECT_EQ(player.player_id, "A");
    EXPECT_EQ(player.remaining_balance, c.remaining_after);
    EXPECT_EQ(player.committed_balance, c.committed_after);
    EXPECT_EQ(player.pot_share, c.pot_share_after);
    EXPECT_EQ(pot, c.pot_after);
    EXPECT_EQ(expected_bet, c.expected_bet_after);
    // The round decides ahead of the step whether a raise stands; both must agree.
    if (c.step == 'R') {
      EXPECT_EQ(raise_allowed(before, c.expected_bet, c.minimum_bet, c.amount),
                c.decision == Decision::Keep);
    }
  }
}

}  // namespace
}  // namespace tavrel::game::playlist
