#pragma once

// The one way this module runs a long loop of src/rl: without the interpreter lock where asked,
// polling for signals, so that Ctrl-C stops an equity of a billion samples or a step of a million
// envs within a fraction of a second and raises what the signal's handler raised.

#include <utility>

#include "binding/boundary.hpp"
#include "binding/unlocked.hpp"
#include "rl/stop.hpp"

namespace tavrel::tavrel_rl_ext {

// Returns body(stop), with `stop` asking binding::signal_raised on the thread that handles signals
// and never asking elsewhere. Called with the lock held.
template <class Body>
decltype(auto) run_native(bool release_lock, Body&& body) {
  rl::StopCheck stop(binding::handles_signals() ? binding::signal_raised : nullptr);
  try {
    if (!release_lock) {
      return std::forward<Body>(body)(stop);
    }
    const binding::LockReleased released;
    return std::forward<Body>(body)(stop);
  } catch (const rl::Stopped&) {
    throw binding::PythonErrorSet{};  // The handler's exception is set.
  }
}

}  // namespace tavrel::tavrel_rl_ext
