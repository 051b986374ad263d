#pragma once

// The one way in from Python. Native code below an entry point reports a Python error by setting it
// and throwing PythonErrorSet, so conversions read in a straight line; `enter` turns every C++
// exception back into a Python exception and a null (or -1) result, and never lets one escape.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdarg>
#include <new>
#include <string_view>
#include <type_traits>

#include "binding/refs.hpp"
#include "failure.hpp"

namespace tavrel::binding {

// Thrown only after a Python exception has been set; carries nothing itself.
struct PythonErrorSet {};

// For a C-API call that has just failed: makes sure an exception is set (a SystemError if the call
// set none), then throws.
[[noreturn]] void throw_python_error();

// Sets `type` with a fixed message and throws.
[[noreturn]] void raise(PyObject* type, const char* message);
// Sets `type` with a PyUnicode_FromFormat message and throws.
[[noreturn]] void raise_format(PyObject* type, const char* format, ...);

// C-API results: null or -1 mean an exception is set.
template <class T>
T* require(T* result) {
  if (result == nullptr) [[unlikely]] {
    throw_python_error();
  }
  return result;
}
inline OwnedRef require_new(PyObject* new_reference) { return OwnedRef(require(new_reference)); }
inline int require_status(int status) {
  if (status < 0) [[unlikely]] {
    throw_python_error();
  }
  return status;
}

// Raises InternalFailure(message), or with the generic text when the message is empty. When that
// exception cannot be built, what stopped it (a MemoryError) is raised instead; the process stops
// only if nothing at all can be raised.
void set_internal_failure(std::string_view message) noexcept;

template <class Result>
Result failure_result() noexcept {
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    static_assert(std::is_same_v<Result, int>, "slots report failure as a pointer or an int");
    return -1;
  }
}

template <class Body>
auto enter(Body&& body) noexcept -> std::invoke_result_t<Body&> {
  using Result = std::invoke_result_t<Body&>;
  try {
    return body();
  } catch (const PythonErrorSet&) {
  } catch (const InternalFailure& failure) {
    set_internal_failure(failure.message());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (...) {
    set_internal_failure({});
  }
  return failure_result<Result>();
}

}  // namespace tavrel::binding
