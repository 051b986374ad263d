// The tavrel extension module: its entry point and the registration of its six classes.
//
// What Python sees, written as Python:
//
//   """Seeded games of simplified Texas Hold'em, implemented in native code."""
//
//   __all__ = ["PyPokerPlayerInfo", "PyPokerGame", "PyPokerDealtPlayer",
//              "PyPokerDealtPlayerVisible", "PyPokerActionHistory", "PyPokerEnvironment"]
//
//   @final
//   class PyPokerPlayerInfo:
//       def __new__(cls, player_id: str, balance: int) -> PyPokerPlayerInfo: ...
//       player_id: str                  # read-only, like every attribute below
//       balance: int
//
//   @final
//   class PyPokerGame:
//       def __new__(cls, players: Sequence[PyPokerPlayerInfo], minimum_bet: int,
//                   seed: int) -> PyPokerGame: ...
//       def advance(self, action: str) -> None: ...   # "CALL", "FOLD" or "RAISE n"
//       def is_finished(self) -> bool: ...
//       def get_environment(self) -> PyPokerEnvironment: ...
//       def get_players(self) -> tuple[list[PyPokerDealtPlayer], list[PyPokerPlayerInfo]]: ...
//
//   @final
//   class PyPokerDealtPlayer:           # made only by PyPokerGame
//       player_id: str
//       remaining_balance: int
//       committed_balance: int
//       hand: list[str]                 # two card texts such as "HX"
//
//   @final
//   class PyPokerDealtPlayerVisible:    # another player, without cards
//       player_id: str
//       remaining_balance: int
//       committed_balance: int
//
//   @final
//   class PyPokerActionHistory:
//       player_id: str
//       action: str
//
//   @final
//   class PyPokerEnvironment:
//       table_cards: list[str]
//       current_player: PyPokerDealtPlayer
//       player_states: list[PyPokerDealtPlayerVisible]
//       game_history: list[list[PyPokerActionHistory]]
//       pot: int
//       minimum_bet: int
//       expected_bet: int
//
// Internal failures of the native code surface as tavrel_runtime.InternalFailure, which derives
// from BaseException and is not an attribute of this module.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/boundary.hpp"
#include "binding/module.hpp"
#include "tavrel/classes.hpp"

namespace tavrel::tavrel_ext {

namespace {

constexpr binding::TypeEntry types[] = {
    {"PyPokerPlayerInfo", PlayerInfoClass::type},
    {"PyPokerGame", game_type},
    {"PyPokerDealtPlayer", dealt_player_type},
    {"PyPokerDealtPlayerVisible", dealt_player_visible_type},
    {"PyPokerActionHistory", action_history_type},
    {"PyPokerEnvironment", environment_type},
};

binding::ModuleClaim claim;

void release_claim(void* module) { claim.release(module); }

PyModuleDef module_definition = binding::module_definition(
    "tavrel", "Seeded games of simplified Texas Hold'em, implemented in native code.",
    release_claim);

PyObject* initialise() {
  return binding::enter([]() -> PyObject* {
    binding::ModuleBuilder module(module_definition, claim);
    module.add_types(types);
    return module.release();
  });
}

}  // namespace

}  // namespace tavrel::tavrel_ext

// CPython finds the entry point by this exact name.
PyMODINIT_FUNC PyInit_tavrel() {  // NOLINT(readability-identifier-naming)
  return tavrel::tavrel_ext::initialise();
}
