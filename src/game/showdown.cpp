#include "game/showdown.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "game/playlist.hpp"
#include "rules/hand.hpp"

namespace tavrel::game {

std::vector<player::DealtPlayer> distribute_pot(Amount pot,
                                                std::span<const rules::card::Card> table_cards,
                                                std::vector<player::DealtPlayer> players) {
  if (players.empty()) {
    return players;
  }
  // A game seats at most 23 players, so the winners fit a list on the stack and a showdown
  // allocates nothing.
  std::array<std::uint8_t, playlist::max_items> winner_seats{};
  std::size_t winner_count = 1;
  rules::hand::Hand best = rules::hand::calculate_best_hand(players[0].hand, table_cards);
  for (std::size_t i = 1; i < players.size(); ++i) {
    const rules::hand::Hand hand = rules::hand::calculate_best_hand(players[i].hand, table_cards);
    if (hand == best) {
      winner_seats[winner_count++] = static_cast<std::uint8_t>(i);
    } else if (hand > best) {
      winner_seats[0] = static_cast<std::uint8_t>(i);
      winner_count = 1;
      best = hand;
    }
  }
  const std::span<const std::uint8_t> winners(winner_seats.data(), winner_count);

  // Up to 23 shares of at most an Amount each: the sum is formed wide, as is pot x share. Each
  // payout is at most the pot, and in a game the pot never exceeds the total of the starting
  // balances, so adding it to a balance stays in range.
  WideAmount total = 0;
  for (const std::size_t winner : winners) {
    total += players[winner].pot_share;
  }
  for (const std::size_t winner : winners) {
    player::DealtPlayer& player = players[winner];
    const WideAmount payout =
        total == 0 ? WideAmount{pot} / winners.size() : WideAmount{pot} * player.pot_share / total;
    player.remaining_balance += static_cast<Amount>(payout);
  }
  for (player::DealtPlayer& player : players) {
    player.committed_balance = 0;
    player.pot_share = 0;
  }
  return players;
}

}  // namespace tavrel::game
