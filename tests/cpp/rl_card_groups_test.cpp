#include "rl/card_groups.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace tavrel::rl {
namespace {

using rules::card::Card;

TEST(CardGroups, ReadsEveryCardByItsText) {
  std::vector<std::string> texts;
  std::vector<Card> expected;
  for (unsigned index = 0; index < rules::card::card_count; ++index) {
    expected.push_back(Card::from_rank_index(index));
    texts.push_back(rules::card::short_text(expected.back()));
  }
  EXPECT_EQ(std::get<std::vector<Card>>(parse_cards(texts, "the board")), expected);
}

TEST(CardGroups, NamesTheBadTextAndItsGroup) {
  struct Case {
    std::vector<std::string> texts;
    const char* reason_start;
  };
  const Case cases[] = {
      // Value first, the Ten as T or 10, stray characters.
      {{"SA", "As"}, "'As' in hands[1] is not a card: "},
      {{"ST"}, "'ST' in hands[1] is not a card: "},
      {{"S10"}, "'S10' in hands[1] is not a card: "},
      {{""}, "'' in hands[1] is not a card: "},
      {{"SA "}, "'SA ' in hands[1] is not a card: "},
      // A long text is cut, and never inside a character: the reason stays UTF-8.
      {{"SAAAAAAAAAA\xC3\xA9\xC3\xA9"}, "'SAAAAAAAAAA'... in hands[1] is not a card: "},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_cards(c.texts, "hands[1]");
    ASSERT_TRUE(std::holds_alternative<Invalid>(parsed)) << c.reason_start;
    const std::string& reason = std::get<Invalid>(parsed).reason;
    EXPECT_EQ(reason.rfind(c.reason_start, 0), 0U) << reason;
  }
}

TEST(CardGroups, NamesBothPlacesOfARepeatedCard) {
  const Card ace{rules::card::CardSuit::Spades, rules::card::CardValue::Ace};
  const Card king{rules::card::CardSuit::Spades, rules::card::CardValue::King};
  DistinctCards cards;
  EXPECT_EQ(cards.add(ace, "hands[0]"), std::nullopt);
  EXPECT_EQ(cards.add(king, "hands[0]"), std::nullopt);
  EXPECT_EQ(cards.add(ace, "the board")->reason,
            "card SA appears twice: in hands[0] and in the board");
  EXPECT_EQ(cards.add(king, "hands[0]")->reason, "card SK appears twice in hands[0]");
  EXPECT_EQ(cards.mask(),
            (std::uint64_t{1} << ace.rank_index()) | (std::uint64_t{1} << king.rank_index()));
}

}  // namespace
}  // namespace tavrel::rl
