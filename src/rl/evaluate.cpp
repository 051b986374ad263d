#include "rl/evaluate.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "failure.hpp"
#include "rl/card_groups.hpp"

namespace tavrel::rl {
namespace {

using rules::card::Card;
using rules::card::CardValue;
using rules::hand::Hand;
using rules::hand::HandCategory;

// Every hand the factories can make, whether or not cards can form it, in the engine's order. A
// hand's fields are the engine's own business; enumerating the factories' arguments reaches every
// hand there is without reading them.
std::vector<Hand> all_hands() {
  std::vector<Card> cards;
  for (unsigned index = 0; index < rules::card::card_count; ++index) {
    cards.push_back(Card::from_rank_index(index));
  }
  std::vector<CardValue> values;
  for (int value = 2; value <= 14; ++value) {
    values.push_back(static_cast<CardValue>(value));
  }

  std::vector<Hand> hands;
  for (const Card high : cards) {
    hands.push_back(Hand::high_card(high));
    hands.push_back(Hand::straight(high));
    hands.push_back(Hand::flush(high));
    hands.push_back(Hand::straight_flush(high));
    for (const CardValue first : values) {
      hands.push_back(Hand::pair(first, high));
      hands.push_back(Hand::three_of_a_kind(first, high));
      hands.push_back(Hand::four_of_a_kind(first, high));
      for (const CardValue second : values) {
        hands.push_back(Hand::two_pair(first, second, high));
      }
    }
  }
  for (const CardValue three : values) {
    for (const CardValue pair : values) {
      hands.push_back(Hand::full_house(three, pair));
    }
  }
  std::sort(hands.begin(), hands.end());
  hands.erase(std::unique(hands.begin(), hands.end()), hands.end());
  return hands;
}

constexpr std::array<std::string_view, 9> category_names{
    "HighCard", "Pair",      "TwoPair",     "ThreeOfAKind", "Straight",
    "Flush",    "FullHouse", "FourOfAKind", "StraightFlush"};

}  // namespace

std::uint32_t hand_rank(const Hand& hand) {
  // Built once and never changed, so every caller and thread may share it.
  static const std::vector<Hand> ordered = all_hands();
  const auto found = std::lower_bound(ordered.begin(), ordered.end(), hand);
  ensure(found != ordered.end() && *found == hand, "A hand is missing from the hand order");
  return static_cast<std::uint32_t>(found - ordered.begin());
}

std::string_view category_name(HandCategory category) {
  return category_names.at(static_cast<std::size_t>(category) - 1U);
}

Checked<Evaluation> evaluate(std::span<const Card> cards) {
  if (cards.size() < fewest_evaluated_cards || cards.size() > most_evaluated_cards) {
    return Invalid{"evaluate needs 2 to 7 cards, got " + std::to_string(cards.size())};
  }
  DistinctCards distinct;
  if (auto error = distinct.add_all(cards, "the cards")) {
    return *std::move(error);
  }
  const Hand hand = rules::hand::calculate_best_hand({cards[0], cards[1]}, cards.subspan(2));
  return Evaluation{hand_rank(hand), hand.category()};
}

}  // namespace tavrel::rl
