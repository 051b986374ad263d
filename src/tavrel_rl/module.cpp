// tavrel_rl._core: the native part of tavrel_rl, which re-exports everything listed here.
//
// What Python sees (the stubs in python/tavrel_rl/_core.pyi have the full signatures):
//
//   class Action(IntEnum): FOLD = 0; CALL = 1; RAISE_MIN = 2; RAISE_HALF_POT = 3; RAISE_POT = 4;
//                          ALL_IN = 5
//   class State: ...        # one game, with clone, pickle, tensors, resampling and its history
//   def observation_size(players: int) -> int: ...
//   def evaluate(cards) -> tuple[int, str]: ...       # rank and category, in this game's order
//   def equity(hands, board=(), dead=(), samples=None, seed=0) -> list[float]: ...
//
// To add a class: list its type function in `types`. To add module-level functions: give their
// file a null-terminated PyMethodDef table behind a function, declare it in classes.hpp and list
// it in `function_tables`. __all__ follows both lists.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>

#include "binding/boundary.hpp"
#include "binding/convert.hpp"
#include "binding/refs.hpp"
#include "tavrel_rl/classes.hpp"

namespace tavrel::tavrel_rl_ext {

namespace {

struct TypeRegistration {
  const char* name;
  PyTypeObject* (*type)();
};

constexpr TypeRegistration types[] = {
    {"State", state_type},
    {"VectorEnv", vector_env_type},
};

using FunctionTable = PyMethodDef* (*)();

constexpr FunctionTable function_tables[] = {
    state_functions,
    equity_functions,
};

PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "tavrel_rl._core",
    .m_doc = "The native part of tavrel_rl: game states for learning and search code.",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = nullptr,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

// The type objects are made once per process and shared, so a second module object, from a
// re-import or another interpreter, is refused rather than given types it does not own.
std::atomic<bool> initialised{false};

void add_public(PyObject* module, PyObject* all, const char* name, PyObject* value) {
  binding::require_status(PyModule_AddObjectRef(module, name, value));
  const binding::OwnedRef text = binding::from_text(name);
  binding::require_status(PyList_Append(all, text.get()));
}

PyObject* initialise() {
  return binding::enter([]() -> PyObject* {
    binding::OwnedRef module = binding::require_new(PyModule_Create(&module_definition));
    if (initialised.exchange(true)) {
      binding::raise(PyExc_ImportError,
                     "tavrel_rl._core can only be initialised once per interpreter process");
    }
    const binding::OwnedRef all = binding::require_new(PyList_New(0));
    add_public(module.get(), all.get(), "Action", create_action_enum());
    for (const TypeRegistration& registration : types) {
      add_public(module.get(), all.get(), registration.name,
                 reinterpret_cast<PyObject*>(registration.type()));
    }
    for (const FunctionTable table : function_tables) {
      PyMethodDef* functions = table();
      binding::require_status(PyModule_AddFunctions(module.get(), functions));
      for (const PyMethodDef* function = functions; function->ml_name != nullptr; ++function) {
        const binding::OwnedRef text = binding::from_text(function->ml_name);
        binding::require_status(PyList_Append(all.get(), text.get()));
      }
    }
    binding::require_status(PyModule_AddObjectRef(module.get(), "__all__", all.get()));
    return module.release();
  });
}

}  // namespace

}  // namespace tavrel::tavrel_rl_ext

// The interpreter looks the entry point up by this exact name.
PyMODINIT_FUNC
PyInit__core() {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  return tavrel::tavrel_rl_ext::initialise();
}
