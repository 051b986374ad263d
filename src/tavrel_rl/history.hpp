#pragma once

// State.history() and State.from_history(): the hand history as a JSON-ready dict of plain
// values (dicts, lists, str, int, bool, None), and its replay.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/refs.hpp"
#include "rl/state.hpp"

namespace tavrel::tavrel_rl_ext {

[[nodiscard]] binding::OwnedRef history_dict(const rl::State& state);

// The classmethod State.from_history(record).
PyObject* from_history(PyObject* type, PyObject* record) noexcept;

}  // namespace tavrel::tavrel_rl_ext
