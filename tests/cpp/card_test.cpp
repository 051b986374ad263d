#include "rules/card.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrel::rules::card {
namespace {

std::vector<Card> all_cards() {
  std::vector<Card> cards;
  for (unsigned index = 0; index < card_count; ++index) {
    cards.push_back(Card::from_rank_index(index));
  }
  return cards;
}

TEST(Card, ShortTextsPutTheSuitFirstAndWriteTenAsX) {
  struct Case {
    Card card;
    const char* text;
  };
  const Case cases[] = {
      {{CardSuit::Spades, CardValue::Ace}, "SA"},  {{CardSuit::Diamonds, CardValue::Ten}, "DX"},
      {{CardSuit::Hearts, CardValue::Two}, "H2"},  {{CardSuit::Clubs, CardValue::Nine}, "C9"},
      {{CardSuit::Hearts, CardValue::Jack}, "HJ"}, {{CardSuit::Clubs, CardValue::Queen}, "CQ"},
      {{CardSuit::Spades, CardValue::King}, "SK"}, {{CardSuit::Hearts, CardValue::Ten}, "HX"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(short_text(c.card), c.text);
  }
}

TEST(Card, AllFiftyTwoTextsAreDistinctAndTwoCharactersLong) {
  std::set<std::string> texts;
  for (Card card : all_cards()) {
    const std::string text = short_text(card);
    EXPECT_EQ(text.size(), 2U) << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(card_count));
}

TEST(Card, ShortTextsReadBackInEitherCase) {
  for (Card card : all_cards()) {
    std::string text = short_text(card);
    EXPECT_EQ(from_short_text(text), card) << text;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(from_short_text(text), card) << text;
  }
  EXPECT_EQ(from_short_text("dX"), (Card{CardSuit::Diamonds, CardValue::Ten}));
}

TEST(Card, ReadsNoOtherText) {
  // Value first, the Ten as T or 10, no letter for a suit or a value, stray characters.
  for (const char* text : {"AS", "ST", "S10", "S1", "SZ", "ZA", "", "S", "SA ", " SA", "SAA",
                           "S\xC3\xA9", "\xC3\xA9"}) {
    EXPECT_EQ(from_short_text(text), std::nullopt) << text;
  }
}

TEST(Card, OrdersByValueThenSuit) {
  std::vector<Card> aces = {{CardSuit::Spades, CardValue::Ace},
                            {CardSuit::Hearts, CardValue::Ace},
                            {CardSuit::Clubs, CardValue::Ace},
                            {CardSuit::Diamonds, CardValue::Ace}};
  std::sort(aces.begin(), aces.end());
  const std::vector<Card> sorted = {{CardSuit::Hearts, CardValue::Ace},
                                    {CardSuit::Diamonds, CardValue::Ace},
                                    {CardSuit::Clubs, CardValue::Ace},
                                    {CardSuit::Spades, CardValue::Ace}};
  EXPECT_EQ(aces, sorted);
  EXPECT_LT((Card{CardSuit::Spades, CardValue::Two}), (Card{CardSuit::Hearts, CardValue::Three}));

  // rank_index must follow the same order, since bit sets and tables are keyed by it.
  const auto cards = all_cards();
  EXPECT_TRUE(std::is_sorted(cards.begin(), cards.end()));
  for (Card card : cards) {
    EXPECT_EQ(Card::from_rank_index(card.rank_index()), card);
  }
}

TEST(Card, LongTextsForDiagnostics) {
  const std::vector<Card> cards = {{CardSuit::Hearts, CardValue::Two},
                                   {CardSuit::Spades, CardValue::Ace}};
  EXPECT_EQ(long_text(cards[0]), "Card(Hearts, Two)");
  EXPECT_EQ(long_text(cards), "[Card(Hearts, Two), Card(Spades, Ace)]");
  EXPECT_EQ(long_text(std::vector<Card>{}), "[]");
}

}  // namespace
}  // namespace tavrel::rules::card
