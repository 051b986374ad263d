#include "game/playlist.hpp"

#include <algorithm>

namespace tavrel::game::playlist {

// No sum below can leave the Amount range: GameState::new_with_players refuses games whose balances
// add up to more than an Amount holds, and the pot, every committed_balance and expected_bet after
// an accepted raise are all bounded by that total.

Decision fold_step(player::DealtPlayer& /*player*/, const Table& /*table*/) noexcept {
  return Decision::Remove;
}

Decision call_step(player::DealtPlayer& player, const Table& table) noexcept {
  const Amount owed = table.expected_bet - player.committed_balance;
  const Amount paid = std::min(owed, player.remaining_balance);
  if (owed != 0) {
    player.pot_share = table.pot;
  }
  table.pot += paid;
  player.remaining_balance -= paid;
  player.committed_balance += paid;
  return Decision::Keep;
}

std::optional<RaiseBounds> raise_bounds(const player::DealtPlayer& player, Amount expected_bet,
                                        Amount minimum_bet) noexcept {
  // Nobody's committed_balance exceeds expected_bet, so what is owed is exact, and comparing the
  // rest with what remains after it never forms expected_bet + amount, which may pass the Amount
  // limit: such a target is simply more than anybody can pay.
  const Amount owed = expected_bet - player.committed_balance;
  if (owed > player.remaining_balance || player.remaining_balance - owed < minimum_bet) {
    return std::nullopt;
  }
  return RaiseBounds{minimum_bet, player.remaining_balance - owed};
}

bool raise_allowed(const player::DealtPlayer& player, Amount expected_bet, Amount minimum_bet,
                   Amount amount) noexcept {
  const std::optional<RaiseBounds> bounds = raise_bounds(player, expected_bet, minimum_bet);
  return bounds && amount >= bounds->smallest && amount <= bounds->largest;
}

Decision raise_step(player::DealtPlayer& player, const Table& table, Amount amount) noexcept {
  if (!raise_allowed(player, table.expected_bet, table.minimum_bet, amount)) {
    return Decision::Remove;
  }
  // Allowed, so the new level is at most committed_balance + remaining_balance: in range.
  const Amount paid = table.expected_bet - player.committed_balance + amount;
  table.expected_bet += amount;
  table.pot += paid;
  player.remaining_balance -= paid;
  player.committed_balance = table.expected_bet;
  player.pot_share = table.pot;
  return Decision::Keep;
}

}  // namespace tavrel::game::playlist
