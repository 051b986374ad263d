#include "rl/equity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "reference_hand.hpp"
#include "rules/card.hpp"

namespace tavrel::rl {
namespace {

using rules::card::Card;
using rules::hand::Hand;

std::vector<Card> cards(std::string_view text) {
  std::vector<Card> result;
  std::istringstream words{std::string(text)};
  std::string word;
  while (words >> word) {
    result.push_back(rules::card::from_short_text(word).value());
  }
  return result;
}

EquityRequest request(std::vector<std::string_view> hands, std::string_view board = "",
                      std::string_view dead = "") {
  EquityRequest result;
  for (const std::string_view hand : hands) {
    result.hands.push_back(cards(hand));
  }
  result.board = cards(board);
  result.dead = cards(dead);
  return result;
}

std::vector<double> shares(const EquityRequest& r) {
  auto result = equity(r);
  if (auto* error = std::get_if<Invalid>(&result)) {
    ADD_FAILURE() << error->reason;
    return {};
  }
  return std::get<std::vector<double>>(result);
}

// Every board by a selector permutation, each hand by the literal search, ties split equally in
// floating point: nothing shared with the production path but the hand order.
std::vector<double> reference_shares(const EquityRequest& r) {
  std::uint64_t used = 0;
  for (const auto& group : {r.board, r.dead}) {
    for (const Card card : group) {
      used |= std::uint64_t{1} << card.rank_index();
    }
  }
  for (const auto& hand : r.hands) {
    for (const Card card : hand) {
      used |= std::uint64_t{1} << card.rank_index();
    }
  }
  std::vector<Card> unseen;
  for (unsigned i = 0; i < 52; ++i) {
    if (((used >> i) & 1U) == 0) {
      unseen.push_back(Card::from_rank_index(i));
    }
  }
  const std::size_t open = 5 - r.board.size();
  std::vector<bool> chosen(unseen.size(), false);
  std::fill(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(open), true);

  std::vector<double> total(r.hands.size(), 0.0);
  std::size_t boards = 0;
  do {
    std::vector<Card> board = r.board;
    for (std::size_t i = 0; i < unseen.size(); ++i) {
      if (chosen[i]) {
        board.push_back(unseen[i]);
      }
    }
    std::vector<Hand> hands;
    for (const auto& hole : r.hands) {
      hands.push_back(rules::hand::reference::best_hand_memoized({hole[0], hole[1]}, board));
    }
    const Hand best = *std::max_element(hands.begin(), hands.end());
    const auto winners = static_cast<double>(std::count(hands.begin(), hands.end(), best));
    for (std::size_t h = 0; h < hands.size(); ++h) {
      total[h] += hands[h] == best ? 1.0 / winners : 0.0;
    }
    ++boards;
  } while (std::prev_permutation(chosen.begin(), chosen.end()));
  for (double& share : total) {
    share /= static_cast<double>(boards);
  }
  return total;
}

void expect_near_all(const std::vector<double>& actual, const std::vector<double>& expected,
                     double tolerance, const std::string& label) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (std::size_t h = 0; h < actual.size(); ++h) {
    EXPECT_NEAR(actual[h], expected[h], tolerance) << label << ", hand " << h;
  }
}

TEST(Equity, CountsEveryBoardExactly) {
  struct Case {
    std::vector<std::string_view> hands;
    const char* board;
    std::vector<double> expected;
  };
  const Case cases[] = {
      // Only the two remaining Kings on the river save the Kings.
      {{"SA DA", "SK DK"}, "H2 D7 C9 SJ", {42.0 / 44, 2.0 / 44}},
      // Four Aces with the Ace of Spades on the board: every river ties all hands.
      {{"H2 D3", "C4 S5", "H6 D7"}, "HA DA CA SA", {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      // A royal flush on the board ties everybody; a complete board is one run-out.
      {{"H2 D3", "C4 S5"}, "SX SJ SQ SK SA", {0.5, 0.5}},
      // Same values, and the suits decide: the Spade pair always has the higher high card.
      {{"HK DK", "CK SK"}, "H2 D7 C9 SJ H3", {0.0, 1.0}},
  };
  for (const auto& c : cases) {
    expect_near_all(shares(request(c.hands, c.board)), c.expected, 1e-15, c.board);
  }
}

TEST(Equity, AgreesWithTheReferenceOnRandomTables) {
  // Dead cards keep the number of boards small, so the literal reference stays cheap while every
  // board size, from none to a full one, and up to six hands come up.
  std::mt19937 rng(11);
  std::vector<Card> deck;
  for (unsigned i = 0; i < 52; ++i) {
    deck.push_back(Card::from_rank_index(i));
  }
  for (int round = 0; round < 60; ++round) {
    std::shuffle(deck.begin(), deck.end(), rng);
    const std::size_t hand_count = 2 + static_cast<std::size_t>(round % 5);
    const std::size_t board_count = static_cast<std::size_t>(round % 6);
    const std::size_t open = 5 - board_count;
    const std::size_t unseen = open + rng() % (open >= 4 ? 5 : 9);

    EquityRequest r;
    auto next = deck.begin();
    for (std::size_t h = 0; h < hand_count; ++h, next += 2) {
      r.hands.emplace_back(next, next + 2);
    }
    r.board.assign(next, next + static_cast<std::ptrdiff_t>(board_count));
    next += static_cast<std::ptrdiff_t>(board_count + unseen);
    r.dead.assign(next, deck.end());

    expect_near_all(shares(r), reference_shares(r), 1e-12, "round " + std::to_string(round));
  }
}

TEST(Equity, SamplesAreSeededAndUnbiased) {
  EquityRequest r = request({"SA DA", "HQ CJ", "D8 C8"}, "H2 D9 CQ");
  const std::vector<double> exact = shares(r);

  r.samples = 100000;
  const std::vector<double> sampled = shares(r);
  // Five standard deviations of a share estimated from 100000 boards.
  expect_near_all(sampled, exact, 5 * std::sqrt(0.25 / 100000), "sampled");
  EXPECT_NEAR(std::accumulate(sampled.begin(), sampled.end(), 0.0), 1.0, 1e-12);

  EXPECT_EQ(shares(r), sampled);
  r.seed = 1;
  EXPECT_NE(shares(r), sampled);

  // With the board complete every sample is the same board.
  EquityRequest river = request({"SA DA", "HQ CJ"}, "H2 D9 CQ S5 C2");
  const std::vector<double> river_exact = shares(river);
  river.samples = 10;
  EXPECT_EQ(shares(river), river_exact);
}

bool always() { return true; }
bool never() { return false; }

TEST(Equity, StopsWhenAskedAndOtherwiseCountsAsBefore) {
  EquityRequest r = request({"SA DA", "HQ CJ", "D8 C8"}, "H2 D9");
  StopCheck keep_going(never);
  EXPECT_EQ(std::get<std::vector<double>>(equity(r, keep_going)), shares(r));

  // Seconds, or minutes, of work without the check; with it the loop stops at its first question.
  for (const bool sampled : {false, true}) {
    SCOPED_TRACE(sampled ? "sampled" : "exact");
    EquityRequest large = request({"SA DA", "HQ CJ"});
    if (sampled) {
      large.samples = most_equity_samples;
    }
    StopCheck stop(always, {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(static_cast<void>(equity(large, stop)), Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(stop.stopped());
  }
}

TEST(Equity, NamesWhatIsWrongWithTheRequest) {
  std::vector<std::string_view> twenty_four;
  const std::vector<Card> all = cards(
      "H2 D2 C2 S2 H3 D3 C3 S3 H4 D4 C4 S4 H5 D5 C5 S5 H6 D6 C6 S6 H7 D7 C7 S7 "
      "H8 D8 C8 S8 H9 D9 C9 S9 HX DX CX SX HJ DJ CJ SJ HQ DQ CQ SQ HK DK CK SK");
  EquityRequest crowded;
  for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
    crowded.hands.push_back({all[i], all[i + 1]});
  }
  crowded.board = cards("HA DA CA");

  EquityRequest one_hand = request({"SA DA"});
  EquityRequest short_hand = request({"SA DA", "HK"});
  EquityRequest long_board = request({"SA DA", "HK DK"}, "H2 H3 H4 H5 H6 H7");
  EquityRequest repeated = request({"SA DA", "HK DK"}, "H2 SA");
  EquityRequest dead_repeat = request({"SA DA", "HK DK"}, "", "C2 C2");
  EquityRequest no_samples = request({"SA DA", "HK DK"});
  no_samples.samples = 0;
  EquityRequest too_many = request({"SA DA", "HK DK"});
  too_many.samples = most_equity_samples + 1;
  // The largest count passes its check, so the next fault in the request is the one named.
  EquityRequest most_samples = request({"SA DA", "HK"});
  most_samples.samples = most_equity_samples;

  struct Case {
    const EquityRequest* request;
    const char* reason;
  };
  const Case cases[] = {
      {&one_hand, "equity needs at least 2 hands, got 1"},
      {&short_hand, "hands[1] has 1 card; a hand has exactly 2"},
      {&long_board, "the board has 6 cards; it has at most 5"},
      {&repeated, "card SA appears twice: in hands[0] and in the board"},
      {&dead_repeat, "card C2 appears twice in the dead cards"},
      {&no_samples, "samples must be from 1 to 1000000000, not 0"},
      {&too_many, "samples must be from 1 to 1000000000, not 1000000001"},
      {&most_samples, "hands[1] has 1 card; a hand has exactly 2"},
      {&crowded, "not enough cards left to complete the board: 2 cards to deal, 1 left"},
  };
  for (const auto& c : cases) {
    const auto result = equity(*c.request);
    ASSERT_TRUE(std::holds_alternative<Invalid>(result)) << c.reason;
    EXPECT_EQ(std::get<Invalid>(result).reason, c.reason);
  }
}

}  // namespace
}  // namespace tavrel::rl
