#include "binding/unlocked.hpp"

namespace tavrel::binding {

bool handles_signals() noexcept {
  // A thread state is added at the head of its interpreter's list and lives as long as its thread,
  // so the last one of the main interpreter's list is the main thread's; after a fork only the
  // forking thread's is left.
  PyThreadState* oldest = PyInterpreterState_ThreadHead(PyInterpreterState_Main());
  for (PyThreadState* next = oldest; next != nullptr; next = PyThreadState_Next(next)) {
    oldest = next;
  }
  return oldest != nullptr && PyThreadState_Get() == oldest;
}

bool signal_raised() noexcept {
  const PyGILState_STATE state = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() != 0;
  PyGILState_Release(state);
  return raised;
}

}  // namespace tavrel::binding
