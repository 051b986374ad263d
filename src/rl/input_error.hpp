#pragma once

// A caller's mistake, told in words that name it. Like an action that does not parse, it is an
// outcome and not a broken invariant, so it travels as a value; the Python layer raises it as a
// ValueError with this message.

#include <string>
#include <variant>

namespace tavrel::rl {

struct InputError {
  std::string message;

  friend bool operator==(const InputError&, const InputError&) = default;
};

template <class T>
using Checked = std::variant<T, InputError>;

}  // namespace tavrel::rl
