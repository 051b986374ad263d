// tavrel_rl.Action: an IntEnum made through the enum module's functional API, so that it is a
// real IntEnum (members, pickling by name, int comparisons) without a Python source file.

#include <array>

#include "binding/boundary.hpp"
#include "binding/convert.hpp"
#include "rl/abstraction.hpp"
#include "tavrel_rl/classes.hpp"

namespace tavrel::tavrel_rl_ext {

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

PyObject* make_action_enum() {
  const binding::OwnedRef module = binding::require_new(PyImport_ImportModule("enum"));
  const binding::OwnedRef int_enum =
      binding::require_new(PyObject_GetAttrString(module.get(), "IntEnum"));
  const binding::OwnedRef names = binding::require_new(PyList_New(0));
  for (std::size_t index = 0; index < rl::action_count; ++index) {
    const binding::OwnedRef pair = binding::pair_of(
        binding::from_text(rl::action_name(static_cast<rl::DiscreteAction>(index))),
        binding::require_new(PyLong_FromSize_t(index)));
    binding::require_status(PyList_Append(names.get(), pair.get()));
  }
  const binding::OwnedRef args =
      binding::pair_of(binding::from_text("Action"), binding::OwnedRef(Py_NewRef(names.get())));
  const binding::OwnedRef kwargs = binding::require_new(PyDict_New());
  binding::require_status(
      PyDict_SetItemString(kwargs.get(), "module", binding::from_text("tavrel_rl").get()));
  binding::require_status(
      PyDict_SetItemString(kwargs.get(), "qualname", binding::from_text("Action").get()));
  binding::OwnedRef created =
      binding::require_new(PyObject_Call(int_enum.get(), args.get(), kwargs.get()));
  binding::require_status(
      PyObject_SetAttrString(created.get(), "__doc__", binding::from_text(action_doc).get()));
  std::array<binding::OwnedRef, rl::action_count> made;
  for (std::size_t index = 0; index < rl::action_count; ++index) {
    const binding::OwnedRef value = binding::require_new(PyLong_FromSize_t(index));
    made[index] = binding::require_new(PyObject_CallOneArg(created.get(), value.get()));
  }
  for (std::size_t index = 0; index < rl::action_count; ++index) {
    members[index] = made[index].release();
  }
  return created.release();
}

}  // namespace

PyObject* action_enum() {
  if (enum_class == nullptr) {
    enum_class = make_action_enum();
  }
  return enum_class;
}

binding::OwnedRef action_member(std::size_t index) {
  return binding::OwnedRef(Py_NewRef(members[index]));
}

}  // namespace tavrel::tavrel_rl_ext
