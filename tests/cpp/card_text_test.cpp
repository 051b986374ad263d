#include "rl/card_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrel::rl {
namespace {

using rules::card::Card;

TEST(CardText, ReadsBackEveryCardItsTextNames) {
  for (unsigned index = 0; index < rules::card::card_count; ++index) {
    const Card card = Card::from_rank_index(index);
    EXPECT_EQ(parse_card(rules::card::short_text(card)), card) << rules::card::short_text(card);
  }
}

TEST(CardText, RejectsEveryOtherSpelling) {
  // Value first, lower case, the Ten as T or 10, a one and stray characters are all refused.
  for (const std::string_view text :
       {"", "S", "AS", "sa", "Sa", "ST", "S10", "S1", "SAX", " SA", "SA ", "X2", "S\xC3\xA9"}) {
    EXPECT_EQ(parse_card(text), std::nullopt) << text;
  }
}

TEST(CardText, NamesTheBadTextAndItsGroup) {
  const std::vector<std::string_view> texts{"SA", "As"};
  const auto parsed = parse_cards(texts, "hands[1]");
  ASSERT_TRUE(std::holds_alternative<InputError>(parsed));
  const std::string& message = std::get<InputError>(parsed).message;
  EXPECT_EQ(message.rfind("bad card text 'As' in hands[1]: ", 0), 0U) << message;

  // A long text is cut, and never inside a character: the message stays UTF-8.
  const std::vector<std::string_view> long_text{"SAAAAAAAAAA\xC3\xA9\xC3\xA9"};
  const std::string cut = std::get<InputError>(parse_cards(long_text, "the board")).message;
  EXPECT_EQ(cut.rfind("bad card text 'SAAAAAAAAAA'... in the board", 0), 0U) << cut;
}

TEST(CardText, NamesBothPlacesOfARepeatedCard) {
  const Card ace{rules::card::CardSuit::Spades, rules::card::CardValue::Ace};
  const Card king{rules::card::CardSuit::Spades, rules::card::CardValue::King};
  DistinctCards cards;
  EXPECT_EQ(cards.add(ace, "hands[0]"), std::nullopt);
  EXPECT_EQ(cards.add(king, "hands[0]"), std::nullopt);
  EXPECT_EQ(cards.add(ace, "the board")->message,
            "card SA appears twice: in hands[0] and in the board");
  EXPECT_EQ(cards.add(king, "hands[0]")->message, "card SK appears twice in hands[0]");
  EXPECT_EQ(cards.mask(),
            (std::uint64_t{1} << ace.rank_index()) | (std::uint64_t{1} << king.rank_index()));
}

}  // namespace
}  // namespace tavrel::rl
