#include "rules/deck.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "failure.hpp"

namespace tavrel::rules::deck {
namespace {

using card::Card;

// Just enough JSON for the known-answer file: objects, arrays, strings without escapes and
// non-negative integers.
struct Json {
  std::uint64_t number = 0;
  std::string text;
  std::vector<Json> items;        // Array elements, or object values.
  std::vector<std::string> keys;  // Object keys, one per item.

  const Json& operator[](const std::string& key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) {
        return items.at(i);
      }
    }
    throw std::runtime_error("no member " + key);
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string source) : source_(std::move(source)) {}

  Json value() {
    Json json;
    skip_space();
    const char c = source_.at(pos_);
    if (c == '{') {
      ++pos_;
      while (next_is_not('}')) {
        json.keys.push_back(string());
        skip_space();
        expect(':');
        json.items.push_back(value());
        skip_comma();
      }
    } else if (c == '[') {
      ++pos_;
      while (next_is_not(']')) {
        json.items.push_back(value());
        skip_comma();
      }
    } else if (c == '"') {
      json.text = string();
    } else {
      const std::size_t start = pos_;
      while (pos_ < source_.size() && std::isdigit(static_cast<unsigned char>(source_[pos_]))) {
        ++pos_;
      }
      if (start == pos_) {
        throw std::runtime_error("unexpected JSON at " + std::to_string(pos_));
      }
      json.number = std::stoull(source_.substr(start, pos_ - start));
    }
    return json;
  }

 private:
  void skip_space() {
    while (pos_ < source_.size() && std::isspace(static_cast<unsigned char>(source_[pos_]))) {
      ++pos_;
    }
  }
  void expect(char c) {
    if (source_.at(pos_) != c) {
      throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(pos_));
    }
    ++pos_;
  }
  bool next_is_not(char close) {
    skip_space();
    if (source_.at(pos_) == close) {
      ++pos_;
      return false;
    }
    return true;
  }
  void skip_comma() {
    skip_space();
    if (source_.at(pos_) == ',') {
      ++pos_;
    }
  }
  std::string string() {
    skip_space();
    expect('"');
    const std::size_t end = source_.find('"', pos_);
    std::string text = source_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return text;
  }

  std::string source_;
  std::size_t pos_ = 0;
};

Json known_answers() {
  const std::string path = std::string(TAVREL_TEST_DATA_DIR) + "/known-answers.json";
  std::ifstream file(path);
  if (!file) {
    throw std::runtime_error("cannot open " + path);
  }
  std::stringstream contents;
  contents << file.rdbuf();
  return JsonReader(contents.str()).value();
}

ChaChaState bernstein_state(const std::array<std::uint32_t, 8>& key, std::uint64_t counter) {
  ChaChaState state{0x61707865U, 0x3320646EU, 0x79622D32U, 0x6B206574U};
  for (std::size_t i = 0; i < key.size(); ++i) {
    state[4 + i] = key[i];
  }
  state[12] = static_cast<std::uint32_t>(counter);
  state[13] = static_cast<std::uint32_t>(counter >> 32U);
  return state;
}

// Hex text of a key stream, read as 32-bit little-endian words.
std::vector<std::uint32_t> little_endian_words(const std::string& hex) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i + 8 <= hex.size(); i += 8) {
    std::uint32_t word = 0;
    for (std::size_t byte = 0; byte < 4; ++byte) {
      const auto value =
          static_cast<std::uint32_t>(std::stoul(hex.substr(i + 2 * byte, 2), nullptr, 16));
      word |= value << (8U * byte);
    }
    words.push_back(word);
  }
  return words;
}

TEST(ChaCha, TwentyRoundsMatchTheIetfBlockFunctionVector) {
  // RFC 8439 (formerly RFC 7539), section 2.3.2: key 00 01 .. 1f, block counter 1, nonce
  // 00:00:00:09:00:00:00:4a:00:00:00:00. That layout has a 32-bit counter in word 12 and a 96-bit
  // nonce in words 13-15, so the state is built word by word.
  const ChaChaState input{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                          0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                          0x00000001, 0x09000000, 0x4a000000, 0x00000000};
  const ChaChaState expected{0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                             0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                             0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  EXPECT_EQ(chacha_block(input, 20), expected);
}

TEST(ChaCha, TwelveRoundsMatchThePublishedZeroKeyStream) {
  // draft-strombergson-chacha-test-vectors-01, TC1 (all-zero 256-bit key and 64-bit IV), 12
  // rounds: the first two 64-byte key stream blocks, in Bernstein's layout (block counter 0, 1).
  const std::vector<std::uint32_t> expected = little_endian_words(
      "9bf49a6a0755f953811fce125f2683d50429c3bb49e074147e0089a52eae155f"
      "0564f879d27ae3c02ce82834acfa8c793a629f2ca0de6919610be82f411326be"
      "0bd58841203e74fe86fc71338ce0173dc628ebb719bdcbcc151585214cc089b4"
      "42258dcda14cf111c602b8971b8cc843e91e46ca905151c02744a6b017e69316");
  std::vector<std::uint32_t> stream;
  for (std::uint64_t counter = 0; counter < 2; ++counter) {
    const ChaChaState block = chacha_block(bernstein_state({}, counter), 12);
    stream.insert(stream.end(), block.begin(), block.end());
  }
  EXPECT_EQ(stream, expected);
}

TEST(SeededRandom, SeedingRunsPcg32) {
  // Seed 1, first step: state = 1 * 6364136223846793005 + 11634580027462260723 mod 2^64
  //   = 0xF9C84911BC539720.
  // state >> 18 = 0x3E7212446F14; XOR state = 0xF9C87763AE17F834; >> 27 = 0x1F390EEC75;
  // low 32 bits x = 0x390EEC75; r = state >> 59 = 31; rotr(x, 31) = rotl(x, 1) = 0x721DD8EA.
  EXPECT_EQ(SeededRandom::from_seed_u64(1).key()[0], 0x721DD8EAU);
}

TEST(SeededRandom, MatchesTheKnownAnswers) {
  const Json answers = known_answers();
  ASSERT_FALSE(answers["seeds"].items.empty());
  for (const Json& entry : answers["seeds"].items) {
    const std::uint64_t seed = entry["seed"].number;
    SCOPED_TRACE("seed " + std::to_string(seed));
    SeededRandom rng = SeededRandom::from_seed_u64(seed);

    std::vector<std::uint64_t> key_words;
    for (const Json& word : entry["key_words"].items) {
      key_words.push_back(word.number);
    }
    EXPECT_EQ(std::vector<std::uint64_t>(rng.key().begin(), rng.key().end()), key_words);

    for (const Json& word : entry["first_16_output_words"].items) {
      EXPECT_EQ(rng.next_word(), word.number);
    }

    SeededRandom sampler = SeededRandom::from_seed_u64(seed);
    const auto& draws = entry["first_6_draws_alternating_uniform_int(0,4)_and_uniform_int(2,15)"];
    ASSERT_EQ(draws.items.size(), 6U);
    for (std::size_t i = 0; i < draws.items.size(); ++i) {
      const std::int32_t draw = i % 2 == 0 ? sampler.uniform_int(0, 4) : sampler.uniform_int(2, 15);
      EXPECT_EQ(static_cast<std::uint64_t>(draw), draws.items[i].number) << "draw " << i;
    }

    // Two players: each player's hole cards in turn, then flop, turn and river.
    const Json& deal = entry["two_players_balance_1000_minimum_bet_10"];
    Deck deck(SeededRandom::from_seed_u64(seed));
    std::vector<std::string> dealt;
    std::vector<std::string> expected;
    for (const Json& hole : deal["hole_cards_P1_P2"].items) {
      for (Card card : deck.draw_n<2>()) {
        dealt.push_back(card::short_text(card));
      }
      for (const Json& text : hole.items) {
        expected.push_back(text.text);
      }
    }
    for (Card card : deck.draw_n<3>()) {
      dealt.push_back(card::short_text(card));
    }
    dealt.push_back(card::short_text(deck.draw_one()));
    dealt.push_back(card::short_text(deck.draw_one()));
    for (const Json& text : deal["flop"].items) {
      expected.push_back(text.text);
    }
    expected.push_back(deal["turn"].text);
    expected.push_back(deal["river"].text);
    EXPECT_EQ(dealt, expected);
  }
}

TEST(SeededRandom, HandsOutTheKeyStreamAcrossRefills) {
  // Three refills' worth of words: each is word i % 16 of the block with counter i / 16.
  SeededRandom rng = SeededRandom::from_seed_u64(0x0123456789ABCDEFULL);
  for (std::uint64_t i = 0; i < 3 * SeededRandom::buffer_words; ++i) {
    const ChaChaState block = chacha_block(bernstein_state(rng.key(), i / 16), 12);
    ASSERT_EQ(rng.next_word(), block[i % 16]) << "word " << i;
  }
}

TEST(SeededRandom, UniformIntKeepsOnlyWordsInTheZone) {
  struct Case {
    const char* what;
    std::int32_t low;
    std::int32_t high;
    std::vector<std::uint32_t> words;
    std::int32_t result;
    std::size_t words_used;
  };
  const std::vector<Case> cases = {
      // Range 4: zone 0x7FFFFFFF keeps words whose bit 29 is clear; the result is the top two bits.
      {"range 4, bit 29 set, then clear", 0, 4, {0x20000000U, 0xDFFFFFFFU}, 3, 2},
      {"range 4, zero word", 0, 4, {0x00000000U}, 0, 1},
      {"range 4, all bits but 29", 10, 14, {0xFFFFFFFFU, 0x9FFFFFFFU}, 12, 2},
      // Range 13: zone 0xCFFFFFFF. 0x4B13B13B * 13 = 0x3_CFFFFFFF (low half equal to the zone);
      // 0x10000000 * 13 = 0x0_D0000000 (just above it).
      {"range 13, low half at the zone", 2, 15, {0x4B13B13BU}, 5, 1},
      {"range 13, low half just above", 2, 15, {0x10000000U, 0x4B13B13BU}, 5, 2},
      // Range 1: the low half is the word itself, so the zone 0x7FFFFFFF rejects the upper half.
      {"range 1", -7, -6, {0x80000000U, 0x7FFFFFFFU}, -7, 2},
      // Full signed span: range 0xFFFFFFFF, zone 0xFFFFFFFE. Word 1 gives low half 0xFFFFFFFF.
      {"widest range rejects word 1", INT32_MIN, INT32_MAX, {1U, 0U}, INT32_MIN, 2},
      {"widest range, top word", INT32_MIN, INT32_MAX, {0xFFFFFFFFU}, INT32_MAX - 1, 1},
      {"negative low", -3, 2, {0x80000000U}, -1, 1},
  };
  for (const auto& c : cases) {
    std::size_t used = 0;
    const std::int32_t result = uniform_int_from(c.low, c.high, [&] { return c.words.at(used++); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(used, c.words_used) << c.what;
  }
}

TEST(SeededRandom, UniformIntRefusesAnEmptyRange) {
  SeededRandom rng = SeededRandom::from_seed_u64(0);
  const SeededRandom before = rng;
  for (const auto& [low, high] :
       {std::pair{5, 5}, std::pair{6, 5}, std::pair{INT32_MAX, INT32_MIN}}) {
    try {
      (void)rng.uniform_int(low, high);
      ADD_FAILURE() << low << ", " << high << " did not fail";
    } catch (const InternalFailure& failure) {
      EXPECT_EQ(failure.message(), "cannot sample empty range");
    }
  }
  EXPECT_EQ(rng, before);
}

TEST(Deck, DealsEveryCardOnceThenRefuses) {
  for (std::uint64_t seed : {0ULL, 42ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    Deck deck(SeededRandom::from_seed_u64(seed));
    std::set<Card> dealt;
    for (int i = 0; i < card::card_count; ++i) {
      const Card card = deck.draw_one();
      EXPECT_FALSE(dealt.contains(card)) << card::short_text(card);
      dealt.insert(card);
      EXPECT_TRUE(deck.was_drawn(card));
      EXPECT_EQ(deck.drawn_count(), i + 1);
    }
    EXPECT_EQ(dealt.size(), static_cast<std::size_t>(card::card_count));
    try {
      (void)deck.draw_one();
      ADD_FAILURE() << "a 53rd card was dealt";
    } catch (const InternalFailure& failure) {
      EXPECT_EQ(failure.message(), "The deck has no card left to deal");
    }
  }
}

TEST(Deck, DrawsSuitThenValueAndRedrawsBoth) {
  // The same card from two generators: one through the deck, one through the rule spelled out.
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    Deck deck(SeededRandom::from_seed_u64(seed));
    SeededRandom rng = SeededRandom::from_seed_u64(seed);
    std::set<Card> dealt;
    for (int i = 0; i < card::card_count; ++i) {
      Card card{};
      do {
        const auto suit = static_cast<card::CardSuit>(rng.uniform_int(0, 4));
        const auto value = static_cast<card::CardValue>(rng.uniform_int(2, 15));
        card = Card{suit, value};
      } while (dealt.contains(card));
      dealt.insert(card);
      ASSERT_EQ(deck.draw_one(), card) << "seed " << seed << ", card " << i;
    }
  }
}

TEST(Deck, ACopyDealsWhatTheOriginalDeals) {
  Deck original(SeededRandom::from_seed_u64(7));
  for (int copied_after = 0; copied_after <= 30; copied_after += 5) {
    Deck deck = original;
    for (int i = 0; i < copied_after; ++i) {
      (void)deck.draw_one();
    }
    Deck copy = deck;
    EXPECT_EQ(copy, deck);
    for (int i = copied_after; i < card::card_count; ++i) {
      ASSERT_EQ(copy.draw_one(), deck.draw_one()) << "copied after " << copied_after;
    }
  }
}

TEST(Deck, DifferentSeedsDealDifferentCards) {
  std::set<std::array<Card, 9>> deals;
  for (std::uint64_t seed = 0; seed < 100; ++seed) {
    Deck deck(SeededRandom::from_seed_u64(seed));
    std::array<Card, 9> deal{};
    for (Card& card : deal) {
      card = deck.draw_one();
    }
    deals.insert(deal);
  }
  EXPECT_EQ(deals.size(), 100U);
}

}  // namespace
}  // namespace tavrel::rules::deck
