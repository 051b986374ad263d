#pragma once

// The six classes as the rest of the module sees them: their records, their type objects (made on
// first need, then kept for the life of the process) and how to make an instance from a record.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "amount.hpp"
#include "binding/refs.hpp"
#include "game/environment.hpp"
#include "game/game_state.hpp"
#include "game/history.hpp"
#include "game/player.hpp"
#include "rules/card.hpp"

namespace tavrel::tavrel_ext {

// --- PyPokerPlayerInfo: a seated player, or a player's balance as the game reports it ----------

struct PlayerInfoClass {
  using Record = game::player::Player;
  static constexpr const char* name = "PyPokerPlayerInfo";

  [[nodiscard]] static PyTypeObject* type();
  // A copy of an instance's record; `object` must be an instance.
  [[nodiscard]] static Record record(binding::Borrowed object);
};
[[nodiscard]] binding::OwnedRef new_player_info(game::player::Player player);

// --- PyPokerGame --------------------------------------------------------------------------------

[[nodiscard]] PyTypeObject* game_type();

// --- PyPokerDealtPlayer: a dealt player with hole cards ----------------------------------------

[[nodiscard]] PyTypeObject* dealt_player_type();
[[nodiscard]] binding::OwnedRef new_dealt_player(const game::player::DealtPlayer& player);
// With the identifier kept apart from the player, as an observation keeps it.
[[nodiscard]] binding::OwnedRef new_dealt_player(std::string_view player_id,
                                                 const game::player::DealtPlayer& player);

// A list of new texts of the cards (at most five), such as "HX", that nobody else holds.
[[nodiscard]] binding::OwnedRef card_list(std::span<const rules::card::Card> cards);

// --- PyPokerDealtPlayerVisible: another player as the one to act sees them ----------------------

[[nodiscard]] PyTypeObject* dealt_player_visible_type();
[[nodiscard]] binding::OwnedRef new_dealt_player_visible(
    const game::player::DealtPlayerVisible& record);

// --- PyPokerActionHistory: one entry of a round's history ---------------------------------------

// The entry keeps the engine's action; its text is made only when `action` is read, which most
// callers never do.
[[nodiscard]] PyTypeObject* action_history_type();
[[nodiscard]] binding::OwnedRef new_action_history(const game::history::ActionHistory& record);

// --- PyPokerEnvironment: the table as the player to act sees it ---------------------------------

[[nodiscard]] PyTypeObject* environment_type();

// The observation of the player to act.
[[nodiscard]] binding::OwnedRef new_environment(const game::BettingRound& round);

}  // namespace tavrel::tavrel_ext
