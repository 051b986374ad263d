// PyPokerGame(players, minimum_bet, seed): the handle of one game. It owns the engine's GameState
// by value and nothing else; the engine's transition leaves the stored game exactly as it was when
// it fails.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "binding/arguments.hpp"
#include "binding/boundary.hpp"
#include "binding/convert.hpp"
#include "binding/object_model.hpp"
#include "game/action.hpp"
#include "game/game_state.hpp"
#include "rules/deck.hpp"
#include "tavrel/classes.hpp"

namespace tavrel::tavrel_ext {

using namespace binding;

namespace {

using game::GameState;
using game::player::DealtPlayer;
using game::player::Player;

// The game's one state. Transitions change it in place and either complete or leave it exactly as
// it was.
using Record = GameState;

// The players of a new game, read from a sequence that may hold no more than the engine seats.
struct Players {
  std::vector<Player> records;  // One per item, in order; complete only when found.count <= most.
  ItemCount found;
};

// A list, a tuple or any other sequence of PyPokerPlayerInfo, each read into its record, as
// for_each_item reads it.
Players to_players(Borrowed object) {
  // A str is a sequence of str, never what a caller means by a list of players.
  if (PyUnicode_Check(object)) [[unlikely]] {
    raise(PyExc_TypeError, "a str cannot be taken as a list; pass a list or tuple");
  }
  PyTypeObject* const item_type = PlayerInfoClass::type();
  Players result{};
  result.found = for_each_item(
      object, game::most_players, [&](std::size_t count) { result.records.reserve(count); },
      [&](Borrowed item) {
        if (!PyObject_TypeCheck(item, item_type)) [[unlikely]] {
          raise_cannot_convert(item, PlayerInfoClass::name);
        }
        result.records.push_back(PlayerInfoClass::record(item));
      });
  return result;
}

constexpr Signature<3> constructor_signature{"PyPokerGame.__new__()",
                                             {"players", "minimum_bet", "seed"}};
constexpr Signature<1> advance_signature{"PyPokerGame.advance()", {"action"}};

// The engine decides whether a table can be played; this says why not in Python's terms.
void check_table(const Players& players, Amount minimum_bet) {
  switch (game::table_fault(players.found.count, minimum_bet, players.records)) {
    case game::TableFault::None:
      return;
    case game::TableFault::TooManyPlayers:
      raise_format(PyExc_ValueError, "a game takes at most %zu players, got %s", game::most_players,
                   players.found.text().c_str());
    case game::TableFault::MinimumBetTooLarge:
      raise(PyExc_OverflowError,
            "minimum_bet is too large: twice its value does not fit in an amount");
    case game::TableFault::BalancesTooLarge:
      raise(PyExc_OverflowError, "the players' balances add up to more than an amount can hold");
  }
}

OwnedRef construct(PyTypeObject* type, const Bound<3>& arguments) {
  Players players = convert_argument("players", [&] { return to_players(arguments[0]); });
  const Amount minimum_bet =
      convert_argument("minimum_bet", [&] { return to_amount(arguments[1]); });
  const std::uint64_t seed = convert_argument("seed", [&] { return to_u64(arguments[2]); });
  check_table(players, minimum_bet);
  return emplace_instance<Record>(type, [&] {
    return GameState::new_with_players(rules::deck::SeededRandom::from_seed_u64(seed),
                                       std::move(players.records), minimum_bet);
  });
}

PyObject* advance(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                  PyObject* kwnames) noexcept {
  return enter([&] {
    // One positional argument is how nearly every call looks.
    const Borrowed argument =
        nargs == 1 && kwnames == nullptr
            ? args[0]
            : bind(advance_signature, args, static_cast<std::size_t>(nargs), kwnames)[0];
    auto& game = instance_of<Record>(self);
    const ExclusiveHold hold(game.borrows);
    const std::string_view text = convert_argument("action", [&] { return text_view(argument); });
    // Parsed before the state is looked at: nonsense is refused even once the game is over.
    const std::optional<game::action::Action> action = game::action::Action::try_from(text);
    if (!action) {
      raise(PyExc_ValueError, "Failed to parse action");
    }
    // A finished game takes the action and does nothing with it.
    game.record.apply(*action);
    return none().release();
  });
}

PyObject* is_finished(PyObject* self, PyObject* /*unused*/) noexcept {
  return enter([&] {
    auto& game = instance_of<Record>(self);
    const SharedHold hold(game.borrows);
    return from_bool(game.record.is_finished()).release();
  });
}

PyObject* get_environment(PyObject* self, PyObject* /*unused*/) noexcept {
  return enter([&] {
    auto& game = instance_of<Record>(self);
    const SharedHold hold(game.borrows);
    const game::BettingRound* round = game.record.in_progress();
    if (round == nullptr) {
      raise(PyExc_ValueError, "Cannot get environment of finished game!");
    }
    return new_environment(*round).release();
  });
}

PyObject* get_players(PyObject* self, PyObject* /*unused*/) noexcept {
  return enter([&] {
    auto& game = instance_of<Record>(self);
    const SharedHold hold(game.borrows);
    if (const game::BettingRound* round = game.record.in_progress()) {
      // Players in play report what they have behind; what they committed is in the pot.
      return pair_of(require_new(PyList_New(0)),
                     list_of(round->get_players(),
                             [](DealtPlayer& player) {
                               return new_player_info(
                                   Player{std::move(player.player_id), player.remaining_balance});
                             }))
          .release();
    }
    const game::Finished& finished = *game.record.finished();
    OwnedRef dealt = list_of(finished.players,
                             [](const DealtPlayer& player) { return new_dealt_player(player); });
    OwnedRef folded = list_of(finished.folded_players,
                              [](const Player& player) { return new_player_info(player); });
    return pair_of(std::move(dealt), std::move(folded)).release();
  });
}

PyMethodDef methods[] = {
    {"advance", as_method(advance), METH_FASTCALL | METH_KEYWORDS,
     "advance($self, action)\n--\n\n"},
    {"is_finished", as_method(is_finished), METH_NOARGS, "is_finished($self)\n--\n\n"},
    {"get_environment", as_method(get_environment), METH_NOARGS, "get_environment($self)\n--\n\n"},
    {"get_players", as_method(get_players), METH_NOARGS, "get_players($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* make_type() {
  return create_class({.name = "builtins.PyPokerGame",
                       .basicsize = sizeof(Instance<Record>),
                       .dealloc = dealloc<Record>,
                       .doc = "PyPokerGame(players, minimum_bet, seed)\n--\n\n",
                       .construct = construct_new<constructor_signature, construct>,
                       .vectorcall = construct_vectorcall<constructor_signature, construct>,
                       .methods = methods});
}

}  // namespace

PyTypeObject* game_type() { return cached_type<make_type>(); }

}  // namespace tavrel::tavrel_ext
