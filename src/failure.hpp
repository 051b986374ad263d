#pragma once

#include <exception>
#include <string>
#include <utility>

namespace tavrel {

// A broken engine invariant. Engine code only throws it (through fail/ensure) and never catches it;
// the Python boundary turns it into the InternalFailure exception with the same message.
class InternalFailure : public std::exception {
 public:
  explicit InternalFailure(std::string message) : message_(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

[[noreturn]] inline void fail(std::string message) { throw InternalFailure(std::move(message)); }

inline void ensure(bool condition, const char* message) {
  if (!condition) [[unlikely]] {
    fail(message);
  }
}

// The runtime sets up a thread's exception state (thread-local storage it allocates on first use)
// when the thread first throws. A thread that calls this at its start has done that while memory
// was there; otherwise its first exception could come when memory has run out, and the runtime
// can then only abort the process.
inline void prepare_exceptions() noexcept {
  try {
    throw 0;
  } catch (int) {
  }
}

}  // namespace tavrel
