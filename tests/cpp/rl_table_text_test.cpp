// The table as the dealer sees it: every seat's blind, identifier, cards and chips, and whose turn
// it is.

#include "rl/table_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "game/action.hpp"
#include "rl_test_support.hpp"

namespace tavrel::rl {
namespace {

using game::action::Call;
using game::action::Fold;
using game::action::Raise;
using testing::card;
using testing::made;
using testing::played;
using testing::setup_of;

std::string angled(std::string_view id) {
  std::string text = "<";  // Appended: operator+ trips a false -Wrestrict in g++ 12.
  text += id;
  text += '>';
  return text;
}

GameSetup four_seats() {
  GameSetup setup = setup_of({100, 100, 100, 100}, 5, 9);
  setup.player_ids = {"ann", "bo", "cy", "di"};
  setup.hole_cards = {card("SA"), card("SK"), card("H2"), card("D7"),
                      card("C3"), card("C4"), card("HQ"), card("DQ")};
  setup.board = {card("CX"), card("CJ"), card("CQ"), card("S2"), card("S3")};
  return setup;
}

TEST(TableText, ShowsEverySeatAndWhoseTurnItIs) {
  // Pre-flop seats 1 and 2 call and seat 3 (the small blind) folds; on the flop seat 0 checks and
  // seat 1 raises by 10, so seat 2 is to act.
  const State state = played(made(four_seats()), {Call{}, Call{}, Fold{}, Call{}, Raise{10}});
  EXPECT_EQ(table_summary(state), "4 seats, flop, pot 45, seat 2 to act");
  EXPECT_EQ(table_text(state, angled),
            "4 seats, flop, pot 45, seat 2 to act, minimum bet 5\n"
            "board: CX CJ CQ\n"
            "seat 0 BB <ann> SA SK  behind 90, in 10\n"
            "seat 1    <bo> H2 D7  behind 80, in 20\n"
            "seat 2    <cy> C3 C4  behind 90, in 10  <- to act\n"
            "seat 3 SB <di> HQ DQ  behind 95, in 5, folded");
}

TEST(TableText, NamesNobodyToActOnceTheGameIsOver) {
  const State two = played(made(setup_of({50, 50}, 5, 1)), {Fold{}});
  EXPECT_EQ(table_summary(two), "2 seats, finished, pot 15");
  const std::string text = table_text(two, angled);
  EXPECT_EQ(text.find("to act"), std::string::npos) << text;
  // With two seats the last seat, the small blind, is seat 1.
  EXPECT_NE(text.find("\nseat 0 BB <p0> "), std::string::npos) << text;
  EXPECT_NE(text.find("\nseat 1 SB <p1> "), std::string::npos) << text;
  EXPECT_NE(text.find("behind 55, in 10"), std::string::npos) << text;
  EXPECT_NE(text.find("behind 45, in 5, folded"), std::string::npos) << text;
}

}  // namespace
}  // namespace tavrel::rl
