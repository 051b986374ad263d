#include "rl/abstraction.hpp"

#include <algorithm>
#include <variant>

namespace tavrel::rl {

namespace {

using game::action::Action;
using game::action::Call;
using game::action::Fold;
using game::action::Raise;

constexpr std::array<std::string_view, action_count> names{
    "FOLD", "CALL", "RAISE_MIN", "RAISE_HALF_POT", "RAISE_POT", "ALL_IN"};

constexpr std::size_t slot(DiscreteAction action) { return static_cast<std::size_t>(action); }

}  // namespace

std::string_view action_name(DiscreteAction action) { return names.at(slot(action)); }

std::uint8_t Choices::mask() const {
  unsigned bits = 0;
  for (std::size_t i = 0; i < action_count; ++i) {
    if (actions[i]) {
      bits |= 1U << i;
    }
  }
  return static_cast<std::uint8_t>(bits);
}

Choices choices(const game::BettingRound& round) {
  return std::visit(
      [](const auto& r) {
        const game::player::DealtPlayer& player = r.players.pending.front();
        const Amount remaining = player.remaining_balance;
        // No player's committed_balance exceeds expected_bet.
        const Amount owed = r.expected_bet - player.committed_balance;
        Choices result;
        if (owed > 0) {
          result.actions[slot(DiscreteAction::Fold)] = Action(Fold{});
        }
        result.actions[slot(DiscreteAction::Call)] = Action(Call{});
        const std::optional<game::playlist::RaiseBounds> bounds =
            game::playlist::raise_bounds(player, r.expected_bet, r.minimum_bet);
        // The abstraction's own floor: a raise of 0 changes nothing yet reopens the betting.
        const Amount floor = bounds ? std::max<Amount>(bounds->smallest, 1) : 0;
        if (bounds && floor <= bounds->largest) {
          const RaiseRange range{floor, bounds->largest};
          result.raise_range = range;
          const auto sized = [&](DiscreteAction action, WideAmount amount) {
            if (amount >= range.smallest && amount <= range.largest) {
              result.actions[slot(action)] = Action(Raise{static_cast<Amount>(amount)});
            }
          };
          // Both terms are bounded by the chips at the table, but their sum need not fit.
          const WideAmount pot_after_call = WideAmount{r.pot} + owed;
          sized(DiscreteAction::RaiseMin, range.smallest);
          sized(DiscreteAction::RaiseHalfPot, pot_after_call / 2);
          sized(DiscreteAction::RaisePot, pot_after_call);
          sized(DiscreteAction::AllIn, range.largest);
        } else if (remaining > 0 && remaining <= owed) {
          // Everything behind goes in as a call for less (or for exactly what is owed).
          result.actions[slot(DiscreteAction::AllIn)] = Action(Call{});
        }
        return result;
      },
      round.variant());
}

}  // namespace tavrel::rl
