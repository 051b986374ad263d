#pragma once

#include <string>
#include <variant>

namespace tavrel::rl {

// A problem the caller caused (bad setup, an action the rules of the abstraction do not allow,
// bytes or a record that do not describe a game), with a sentence that names it. Kept apart from
// the engine's internal failures, which only broken invariants raise.
struct Invalid {
  std::string reason;
};

template <class T>
using Checked = std::variant<T, Invalid>;

}  // namespace tavrel::rl
