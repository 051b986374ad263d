#include "binding/arguments.hpp"

#include <string>

namespace tavrel::binding {

namespace detail {

void raise_too_many_positional(const char* callable, std::size_t count, Py_ssize_t given) {
  raise_format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given", callable,
               count, given, given == 1 ? "was" : "were");
}

void raise_multiple_values(const char* callable, const char* name) {
  raise_format(PyExc_TypeError, "%s got multiple values for argument '%s'", callable, name);
}

void raise_unexpected_keyword(const char* callable, Borrowed keyword) {
  if (!PyUnicode_Check(keyword)) {
    raise_format(PyExc_TypeError, "%s keywords must be strings", callable);
  }
  raise_format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", callable, keyword);
}

void raise_missing(const char* callable, std::span<const char* const> names,
                   std::span<const Borrowed> bound) {
  std::size_t missing = 0;
  for (Borrowed value : bound) {
    missing += value == nullptr ? 1 : 0;
  }
  // 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
  std::string listed;
  std::size_t written = 0;
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (bound[index] != nullptr) {
      continue;
    }
    ++written;
    listed += '\'';
    listed += names[index];
    listed += '\'';
    if (written < missing) {
      if (missing > 2) {
        listed += ',';
      }
      listed += written + 1 == missing ? " and " : " ";
    }
  }
  raise_format(PyExc_TypeError, "%s missing %zu required positional %s: %s", callable, missing,
               missing == 1 ? "argument" : "arguments", listed.c_str());
}

std::size_t find_parameter(std::span<const char* const> names, Borrowed keyword) {
  if (PyUnicode_Check(keyword)) {
    for (std::size_t index = 0; index < names.size(); ++index) {
      if (PyUnicode_CompareWithASCIIString(keyword, names[index]) == 0) {
        return index;
      }
    }
  }
  return names.size();
}

}  // namespace detail

namespace {

bool is_named(Borrowed error, Naming naming) {
  PyTypeObject* type = Py_TYPE(error);
  const auto is = [&](PyObject* named) { return type == reinterpret_cast<PyTypeObject*>(named); };
  if (is(PyExc_TypeError)) {
    return true;
  }
  return naming == Naming::Refusals && (is(PyExc_ValueError) || is(PyExc_OverflowError));
}

}  // namespace

void name_argument(const char* name, Naming naming) {
  OwnedRef original(PyErr_GetRaisedException());
  if (!original) {
    throw_python_error();
  }
  if (!is_named(original.get(), naming)) {
    PyErr_SetRaisedException(original.release());
    return;
  }
  auto* type = reinterpret_cast<PyObject*>(Py_TYPE(original.get()));
  const OwnedRef text = require_new(PyObject_Str(original.get()));
  const OwnedRef message = require_new(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  const OwnedRef replacement = require_new(PyObject_CallOneArg(type, message.get()));
  if (PyObject* cause = PyException_GetCause(original.get()); cause != nullptr) {
    PyException_SetCause(replacement.get(), cause);
  }
  // The traceback still points at where the conversion failed, for example inside __index__.
  if (const OwnedRef traceback(PyException_GetTraceback(original.get())); traceback) {
    require_status(PyException_SetTraceback(replacement.get(), traceback.get()));
  }
  PyErr_SetObject(type, replacement.get());
}

}  // namespace tavrel::binding
