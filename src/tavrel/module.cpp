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

#include <atomic>

#include "binding/boundary.hpp"
#include "binding/refs.hpp"
#include "tavrel/classes.hpp"

namespace tavrel::tavrel_ext {

using namespace binding;

namespace {

struct Registration {
  const char* name;
  PyTypeObject* (*type)();
};

constexpr Registration registrations[] = {
    {"PyPokerPlayerInfo", PlayerInfoClass::type},
    {"PyPokerGame", game_type},
    {"PyPokerDealtPlayer", dealt_player_type},
    {"PyPokerDealtPlayerVisible", dealt_player_visible_type},
    {"PyPokerActionHistory", action_history_type},
    {"PyPokerEnvironment", environment_type},
};

// The type objects are made once per process and shared, so while one module object lives a second
// one, from a re-import, is refused rather than given types it does not own. The claim ends with
// the module object: Python 3.13 runs this initialisation in the main interpreter on behalf of a
// sub-interpreter's import, then discards the module and refuses the import, and that attempt must
// not lock the main interpreter out. Neither must an initialisation that failed half-way.
std::atomic<PyObject*> live_module{nullptr};

void release_claim(void* module) {
  auto* expected = static_cast<PyObject*>(module);
  live_module.compare_exchange_strong(expected, nullptr);
}

PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "tavrel",
    .m_doc = "Seeded games of simplified Texas Hold'em, implemented in native code.",
    // No per-module state. Not -1: a re-import then runs this initialisation again instead of
    // silently copying the first module's attributes, and is refused below.
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = nullptr,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = release_claim,
};

void add_to_all(PyObject* module, const char* name) {
  PyObject* dict = PyModule_GetDict(module);
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  if (all == nullptr) {
    const OwnedRef created = require_new(PyList_New(0));
    require_status(PyDict_SetItemString(dict, "__all__", created.get()));
    all = created.get();
  }
  const OwnedRef text = require_new(PyUnicode_FromString(name));
  require_status(PyList_Append(all, text.get()));
}

PyObject* initialise() {
  return enter([]() -> PyObject* {
    // Python 3.12 runs this in the importing sub-interpreter and refuses the module afterwards.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
      raise(PyExc_ImportError, "tavrel can only be used in the main interpreter");
    }
    OwnedRef module = require_new(PyModule_Create(&module_definition));
    PyObject* unclaimed = nullptr;
    if (!live_module.compare_exchange_strong(unclaimed, module.get())) {
      raise(PyExc_ImportError, "tavrel can only be initialised once per interpreter process");
    }
    for (const Registration& registration : registrations) {
      PyTypeObject* type = registration.type();
      add_to_all(module.get(), registration.name);
      require_status(PyModule_AddObjectRef(module.get(), registration.name,
                                           reinterpret_cast<PyObject*>(type)));
    }
    return module.release();
  });
}

}  // namespace

}  // namespace tavrel::tavrel_ext

// CPython finds the entry point by this exact name.
PyMODINIT_FUNC PyInit_tavrel() {  // NOLINT(readability-identifier-naming)
  return tavrel::tavrel_ext::initialise();
}
