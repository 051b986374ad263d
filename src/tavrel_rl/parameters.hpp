#pragma once

// Argument binding for the callables of tavrel_rl, which unlike tavrel's have optional and
// keyword-only parameters. Built on the binding layer's own checks and messages.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <span>

#include "binding/arguments.hpp"
#include "binding/refs.hpp"

namespace tavrel::tavrel_rl_ext {

using binding::Borrowed;

template <std::size_t N>
struct Parameters {
  const char* callable;              // As the messages name it: "State.apply_action()".
  std::array<const char*, N> names;  // In order; ASCII.
  std::size_t positional;            // The first `positional` may be passed by position.
  std::size_t required;              // The first `required` must be passed; the rest default.
};

// Bound values in parameter order; null where an optional parameter was not passed.
template <std::size_t N>
using Arguments = std::array<Borrowed, N>;

namespace detail {

template <std::size_t N>
void take_positional(const Parameters<N>& parameters, Arguments<N>& bound, PyObject* const* args,
                     Py_ssize_t count) {
  if (count > static_cast<Py_ssize_t>(parameters.positional)) [[unlikely]] {
    binding::detail::raise_too_many_positional(parameters.callable, parameters.positional, count);
  }
  for (Py_ssize_t index = 0; index < count; ++index) {
    bound[static_cast<std::size_t>(index)] = args[index];
  }
}

template <std::size_t N>
void take_keyword(const Parameters<N>& parameters, Arguments<N>& bound, Borrowed keyword,
                  Borrowed value) {
  const std::size_t index = binding::detail::find_parameter(parameters.names, keyword);
  if (index == N) {
    binding::detail::raise_unexpected_keyword(parameters.callable, keyword);
  }
  if (bound[index] != nullptr) {
    binding::detail::raise_multiple_values(parameters.callable, parameters.names[index]);
  }
  bound[index] = value;
}

template <std::size_t N>
void check_required(const Parameters<N>& parameters, const Arguments<N>& bound) {
  for (std::size_t index = 0; index < parameters.required; ++index) {
    if (bound[index] == nullptr) [[unlikely]] {
      binding::detail::raise_missing(
          parameters.callable,
          std::span<const char* const>(parameters.names.data(), parameters.required),
          std::span<const Borrowed>(bound.data(), parameters.required));
    }
  }
}

}  // namespace detail

// The vectorcall shape (methods and class calls).
template <std::size_t N>
[[nodiscard]] Arguments<N> bind(const Parameters<N>& parameters, PyObject* const* args,
                                std::size_t nargsf, Borrowed kwnames) {
  Arguments<N> bound{};
  const Py_ssize_t count = PyVectorcall_NARGS(nargsf);
  detail::take_positional(parameters, bound, args, count);
  if (kwnames != nullptr) {
    const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t index = 0; index < keywords; ++index) {
      detail::take_keyword(parameters, bound, PyTuple_GET_ITEM(kwnames, index),
                           args[count + index]);
    }
  }
  detail::check_required(parameters, bound);
  return bound;
}

// The tp_new shape.
template <std::size_t N>
[[nodiscard]] Arguments<N> bind(const Parameters<N>& parameters, Borrowed args, Borrowed kwargs) {
  Arguments<N> bound{};
  detail::take_positional(parameters, bound, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* keyword = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &keyword, &value) != 0) {
      detail::take_keyword(parameters, bound, keyword, value);
    }
  }
  detail::check_required(parameters, bound);
  return bound;
}

// True when an optional parameter was left out or passed as None.
[[nodiscard]] inline bool omitted(Borrowed value) { return value == nullptr || value == Py_None; }

}  // namespace tavrel::tavrel_rl_ext
