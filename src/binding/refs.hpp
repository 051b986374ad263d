#pragma once

// Owned and borrowed references. An OwnedRef holds one reference and drops it on every path out of
// a scope, so conversion code may throw between creating an object and handing it on.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace tavrel::binding {

// A reference owned by someone else that stays valid for the whole call (arguments, self).
using Borrowed = PyObject*;

class OwnedRef {
 public:
  OwnedRef() = default;
  // Takes over a new reference; null stands for "nothing held".
  explicit OwnedRef(PyObject* object) noexcept : object_(object) {}
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
  OwnedRef(OwnedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  OwnedRef& operator=(OwnedRef&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~OwnedRef() { Py_XDECREF(object_); }

  [[nodiscard]] PyObject* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Hands the reference to the caller, typically as a return value to the interpreter or to a
  // reference-stealing call such as PyList_SET_ITEM.
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace tavrel::binding
