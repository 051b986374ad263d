#include "binding/unlocked.hpp"

namespace tavrel::binding {

bool signal_raised() noexcept {
  const PyGILState_STATE state = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() != 0;
  PyGILState_Release(state);
  return raised;
}

}  // namespace tavrel::binding
