// tavrel_rl.Action: an IntEnum made through the enum module's functional API, so that it is a
// real IntEnum (members, pickling by name, int comparisons) without a Python source file.

#include <array>

#include "lib/boundary.hpp"
#include "lib/convert.hpp"
#include "rl/abstraction.hpp"
#include "rl_lib/classes.hpp"

namespace tavrel::rl_lib {

namespace {

constexpr const char* action_doc =
    "The discrete actions of the abstraction, as ints 0 to 5.\n"
    "\n"
    "FOLD (only when chips are owed), CALL (check or call), RAISE_MIN (the smallest raise),\n"
    "RAISE_HALF_POT and RAISE_POT (raise by half or all of the pot after calling), ALL_IN\n"
    "(every chip behind, when that is a real raise or call). State.legal_actions() lists\n"
    "those the engine would play as given; docs/rl.md has the rules.";

PyObject* enum_class = nullptr;  // Kept for the life of the process, like the type objects.
std::array<PyObject*, rl::action_count> members{};

}  // namespace

PyObject* create_action_enum() {
  const lib::OwnedRef module = lib::require_new(PyImport_ImportModule("enum"));
  const lib::OwnedRef int_enum = lib::require_new(PyObject_GetAttrString(module.get(), "IntEnum"));
  const lib::OwnedRef names = lib::require_new(PyList_New(0));
  for (std::size_t index = 0; index < rl::action_count; ++index) {
    const lib::OwnedRef pair =
        lib::pair_of(lib::from_text(rl::action_name(static_cast<rl::DiscreteAction>(index))),
                     lib::require_new(PyLong_FromSize_t(index)));
    lib::require_status(PyList_Append(names.get(), pair.get()));
  }
  const lib::OwnedRef args =
      lib::pair_of(lib::from_text("Action"), lib::OwnedRef(Py_NewRef(names.get())));
  const lib::OwnedRef kwargs = lib::require_new(PyDict_New());
  lib::require_status(
      PyDict_SetItemString(kwargs.get(), "module", lib::from_text("tavrel_rl").get()));
  lib::require_status(
      PyDict_SetItemString(kwargs.get(), "qualname", lib::from_text("Action").get()));
  lib::OwnedRef created = lib::require_new(PyObject_Call(int_enum.get(), args.get(), kwargs.get()));
  lib::require_status(
      PyObject_SetAttrString(created.get(), "__doc__", lib::from_text(action_doc).get()));
  std::array<lib::OwnedRef, rl::action_count> made;
  for (std::size_t index = 0; index < rl::action_count; ++index) {
    const lib::OwnedRef value = lib::require_new(PyLong_FromSize_t(index));
    made[index] = lib::require_new(PyObject_CallOneArg(created.get(), value.get()));
  }
  for (std::size_t index = 0; index < rl::action_count; ++index) {
    members[index] = made[index].release();
  }
  enum_class = created.release();
  return enum_class;
}

PyObject* action_enum() { return enum_class; }

lib::OwnedRef action_member(std::size_t index) { return lib::OwnedRef(Py_NewRef(members[index])); }

}  // namespace tavrel::rl_lib
