#pragma once

// Binding of call arguments to a fixed list of parameters, with the interpreter's own wording for
// every way a call can miss them. The first parameters may be passed by position, the rest only by
// keyword; the first are required, the rest may be left out. Works on both call shapes the
// interpreter uses: vectorcall (an array and a tuple of keyword names) and tp_new (tuple and dict).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <span>

#include "binding/boundary.hpp"
#include "binding/refs.hpp"

namespace tavrel::binding {

template <std::size_t N>
struct Signature {
  const char* callable;              // As the messages name it: "PyPokerGame.advance()".
  std::array<const char*, N> names;  // Parameter names in order; ASCII.
  std::size_t positional = N;        // The first `positional` may be passed by position.
  std::size_t required = N;          // The first `required` must be passed; the rest may not be.
};

// Bound values in parameter order; null where an optional parameter was not passed.
template <std::size_t N>
using Bound = std::array<Borrowed, N>;

// True when an optional parameter was left out or passed as None.
[[nodiscard]] inline bool omitted(Borrowed value) { return value == nullptr || value == Py_None; }

namespace detail {

[[noreturn]] void raise_too_many_positional(const char* callable, std::size_t count,
                                            Py_ssize_t given);
[[noreturn]] void raise_multiple_values(const char* callable, const char* name);
[[noreturn]] void raise_unexpected_keyword(const char* callable, Borrowed keyword);
[[noreturn]] void raise_missing(const char* callable, std::span<const char* const> names,
                                std::span<const Borrowed> bound);
// Position of the parameter called `keyword`, or `names.size()` if none is.
[[nodiscard]] std::size_t find_parameter(std::span<const char* const> names, Borrowed keyword);

template <std::size_t N>
void bind_positional(const Signature<N>& signature, Bound<N>& bound, PyObject* const* args,
                     Py_ssize_t count) {
  if (count > static_cast<Py_ssize_t>(signature.positional)) [[unlikely]] {
    raise_too_many_positional(signature.callable, signature.positional, count);
  }
  for (Py_ssize_t index = 0; index < count; ++index) {
    bound[static_cast<std::size_t>(index)] = args[index];
  }
}

template <std::size_t N>
void bind_keyword(const Signature<N>& signature, Bound<N>& bound, Borrowed keyword,
                  Borrowed value) {
  const std::size_t index = find_parameter(signature.names, keyword);
  if (index == N) {
    raise_unexpected_keyword(signature.callable, keyword);
  }
  if (bound[index] != nullptr) {
    raise_multiple_values(signature.callable, signature.names[index]);
  }
  bound[index] = value;
}

template <std::size_t N>
void check_complete(const Signature<N>& signature, const Bound<N>& bound) {
  for (std::size_t index = 0; index < signature.required; ++index) {
    if (bound[index] == nullptr) [[unlikely]] {
      raise_missing(signature.callable,
                    std::span<const char* const>(signature.names.data(), signature.required),
                    std::span<const Borrowed>(bound.data(), signature.required));
    }
  }
}

}  // namespace detail

// The vectorcall shape: `nargsf` positional values in `args`, then one value per name in
// `kwnames`.
template <std::size_t N>
[[nodiscard]] Bound<N> bind(const Signature<N>& signature, PyObject* const* args,
                            std::size_t nargsf, Borrowed kwnames) {
  Bound<N> bound{};
  const Py_ssize_t count = PyVectorcall_NARGS(nargsf);
  detail::bind_positional(signature, bound, args, count);
  if (kwnames != nullptr) {
    const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t index = 0; index < keywords; ++index) {
      detail::bind_keyword(signature, bound, PyTuple_GET_ITEM(kwnames, index), args[count + index]);
    }
  }
  detail::check_complete(signature, bound);
  return bound;
}

// The tp_new shape; a dict keeps the order in which the call passed its keywords.
template <std::size_t N>
[[nodiscard]] Bound<N> bind(const Signature<N>& signature, Borrowed args, Borrowed kwargs) {
  Bound<N> bound{};
  detail::bind_positional(signature, bound, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* keyword = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &keyword, &value) != 0) {
      detail::bind_keyword(signature, bound, keyword, value);
    }
  }
  detail::check_complete(signature, bound);
  return bound;
}

// A class's tp_new and its vectorcall, for a constructor that binds `signature` and builds the
// object with construct(type, bound).
template <const auto& signature, auto construct>
PyObject* construct_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return enter([&] { return construct(type, bind(signature, args, kwargs)).release(); });
}

template <const auto& signature, auto construct>
PyObject* construct_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                               PyObject* kwnames) noexcept {
  return enter([&] {
    return construct(reinterpret_cast<PyTypeObject*>(type), bind(signature, args, nargsf, kwnames))
        .release();
  });
}

// Which refusals of a conversion get "argument '{name}': " in front. tavrel's messages are fixed
// with the prefix on a TypeError only; tavrel_rl names the argument in every refusal of a value
// (TypeError, ValueError, OverflowError), since the interpreter's own words name nothing.
enum class Naming { TypeErrors, Refusals };

// Replaces the pending exception, when `naming` covers its type (exactly that type, not a
// subclass), by one of the same type whose text names the argument; others stay as they are.
void name_argument(const char* name, Naming naming);

// Converts one bound value; its refusal names the argument as `naming` says.
template <Naming naming = Naming::TypeErrors, class Convert>
auto convert_argument(const char* name, Convert convert) -> decltype(convert()) {
  try {
    return convert();
  } catch (const PythonErrorSet&) {
    name_argument(name, naming);
    throw;
  }
}

}  // namespace tavrel::binding
