// Resampling the cards an observer has not seen: every unseen card is as likely as any other in
// every place it can be dealt to.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "game/action.hpp"
#include "rl/resample.hpp"
#include "rl_test_support.hpp"

namespace tavrel::rl {
namespace {

using game::action::Call;
using testing::made;
using testing::played;
using testing::setup_of;

// Each of the six cards seat 0 has not seen (two hands of two, the turn and the river) is counted
// by card over many seeds; a chi-square test per place, at p = 0.001 for 46 degrees of freedom,
// catches a shuffle that favours some cards in some places (one that never leaves a card where
// it started, or that swaps with any card rather than only the ones not yet placed).
TEST(Resample, UnseenCardsAreDealtUniformlyInEveryPlace) {
  const State flop = played(made(setup_of({100, 100, 100}, 5, 11)), {Call{}, Call{}});
  ASSERT_EQ(flop.board().size(), 3U);
  std::set<unsigned> seen;
  for (const Card card : flop.hole_cards(0)) {
    seen.insert(card.rank_index());
  }
  for (const Card card : flop.board()) {
    seen.insert(card.rank_index());
  }
  std::array<unsigned, rules::card::card_count> index_of{};
  unsigned unseen = 0;
  for (unsigned card = 0; card < rules::card::card_count; ++card) {
    index_of[card] = seen.contains(card) ? rules::card::card_count : unseen++;
  }
  ASSERT_EQ(unseen, 47U);

  constexpr int samples = 6000;
  constexpr double critical = 81.4;
  std::vector<std::array<int, 47>> counts(6, std::array<int, 47>{});
  for (std::uint64_t seed = 0; seed < samples; ++seed) {
    const State sample =
        played(resample_hidden(flop, 0, seed), std::vector<game::action::Action>(6, Call{}));
    ASSERT_EQ(sample.board().size(), 5U);
    const std::array<Card, 6> dealt = {sample.hole_cards(1)[0], sample.hole_cards(1)[1],
                                       sample.hole_cards(2)[0], sample.hole_cards(2)[1],
                                       sample.board()[3],       sample.board()[4]};
    for (std::size_t place = 0; place < dealt.size(); ++place) {
      const unsigned index = index_of[dealt[place].rank_index()];
      ASSERT_LT(index, 47U) << "a card seat 0 has seen was dealt again";
      ++counts[place][index];
    }
  }
  const double expected = samples / 47.0;
  for (std::size_t place = 0; place < counts.size(); ++place) {
    double chi_square = 0.0;
    for (const int count : counts[place]) {
      chi_square += (count - expected) * (count - expected) / expected;
    }
    EXPECT_LT(chi_square, critical) << "place " << place;
  }
}

}  // namespace
}  // namespace tavrel::rl
