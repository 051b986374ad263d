#pragma once

// Native work that runs without the interpreter lock, so that other Python threads go on meanwhile,
// and that still hears the process's signals.

#include "binding/boundary.hpp"

namespace tavrel::binding {

// Released for the lifetime of the value; taken back on every path out, exceptions included.
class LockReleased {
 public:
  LockReleased() : thread_(PyEval_SaveThread()) {}
  ~LockReleased() { PyEval_RestoreThread(thread_); }
  LockReleased(const LockReleased&) = delete;
  LockReleased& operator=(const LockReleased&) = delete;

 private:
  PyThreadState* thread_;
};

// Whether the calling thread, which holds the lock, is the one that runs signal handlers: the main
// thread, or after a fork the thread that forked. Elsewhere asking signal_raised would only take
// the lock from threads that run Python code, for an answer that is always no.
[[nodiscard]] bool handles_signals() noexcept;

// For a long native loop on the thread that handles signals, with or without the lock: takes the
// lock for a moment (when the thread does not hold it) and runs the handlers of the signals that
// have arrived. True when a handler raised, Ctrl-C's KeyboardInterrupt for one: the exception is
// then set, for the loop to stop and its caller to report.
bool signal_raised() noexcept;

}  // namespace tavrel::binding
