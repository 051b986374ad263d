#pragma once

// Conversions between Python values and native values. Failures set a Python exception and throw
// PythonErrorSet; the messages name the offending value's type by its __qualname__.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "amount.hpp"
#include "binding/boundary.hpp"
#include "binding/refs.hpp"

namespace tavrel::binding {

// The name of the string type in conversion messages.
inline constexpr const char* text_type_name = "str";

// Clears the pending exception if it is an ordinary error, one that a caller's hook raises about
// itself, and says whether it did. Anything not derived from Exception (KeyboardInterrupt,
// SystemExit), MemoryError and RecursionError speak for the whole process and stay set.
[[nodiscard]] bool clear_if_ordinary() noexcept;

// `type(object).__qualname__` as a str, or a fixed placeholder when the lookup fails with an
// ordinary error or does not give text.
[[nodiscard]] OwnedRef type_name_of(Borrowed object);

// TypeError "'{type}' object cannot be converted to '{target}'".
[[noreturn]] void raise_cannot_convert(Borrowed object, const char* target);

// --- From Python -------------------------------------------------------------------------------

// The UTF-8 form of a str (subclasses too); valid as long as `object` is alive.
[[nodiscard]] inline std::string_view text_view(Borrowed object) {
  if (!PyUnicode_Check(object)) [[unlikely]] {
    raise_cannot_convert(object, text_type_name);
  }
  // Compact ASCII text is its own UTF-8 form: no lookup of a cached encoding.
  if (PyUnicode_IS_COMPACT_ASCII(object)) [[likely]] {
    return {static_cast<const char*>(PyUnicode_DATA(object)),
            static_cast<std::size_t>(PyUnicode_GET_LENGTH(object))};
  }
  Py_ssize_t size = 0;
  const char* data = require(PyUnicode_AsUTF8AndSize(object, &size));
  return {data, static_cast<std::size_t>(size)};
}

[[nodiscard]] inline std::string to_text(Borrowed object) { return std::string(text_view(object)); }

[[nodiscard]] std::uint64_t to_u64_slow(Borrowed object);

// Anything with __index__, through the interpreter's own unsigned 64-bit conversion and its errors.
[[nodiscard]] inline std::uint64_t to_u64(Borrowed object) {
  if (PyLong_CheckExact(object) &&
      PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(object))) [[likely]] {
    const Py_ssize_t value = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(object));
    if (value >= 0) {
      return static_cast<std::uint64_t>(value);
    }
  }
  return to_u64_slow(object);
}

[[nodiscard]] inline Amount to_amount(Borrowed object) {
  const std::uint64_t value = to_u64(object);
  if constexpr (std::numeric_limits<Amount>::max() < std::numeric_limits<std::uint64_t>::max()) {
    if (value > std::numeric_limits<Amount>::max()) [[unlikely]] {
      raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
  }
  return static_cast<Amount>(value);
}

// What a read of a sequence that may hold no more than `most` items found.
struct ItemCount {
  std::size_t count;  // The number of items, or most + 1 when reading stopped there.
  bool counted;       // Whether count is the true number (a list or a tuple).

  // "30", or "at least 24" where reading stopped.
  [[nodiscard]] std::string text() const;
};

// Hands every item of a list, a tuple or any other sequence to `take`, in order, after `reserve`
// was told how many to expect. An endless or huge sequence costs no more than one of most + 1
// items: a list or a tuple longer than `most` is refused by its size before any item is taken, and
// any other sequence is read by iteration only up to the item past `most`, which is not taken. Its
// length, if it has one, only sizes the reservation. `take` must run no Python code, so that taking
// the items of a list sees exactly what iterating it would.
template <class Reserve, class Take>
[[nodiscard]] ItemCount for_each_item(Borrowed object, std::size_t most, Reserve&& reserve,
                                      Take&& take) {
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) [[likely]] {
    const auto size = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(object));
    if (size > most) [[unlikely]] {
      return {size, true};
    }
    reserve(size);
    PyObject** items = PySequence_Fast_ITEMS(object);
    for (std::size_t index = 0; index < size; ++index) {
      take(items[index]);
    }
    return {size, true};
  }
  if (!PySequence_Check(object)) {
    raise_cannot_convert(object, "Sequence");
  }
  if (const Py_ssize_t size = PySequence_Size(object); size >= 0) {
    reserve(std::min(static_cast<std::size_t>(size), most));
  } else if (!clear_if_ordinary()) {
    throw PythonErrorSet{};
  }
  const OwnedRef iterator = require_new(PyObject_GetIter(object));
  std::size_t taken = 0;
  while (const OwnedRef item{PyIter_Next(iterator.get())}) {
    if (taken == most) {
      return {most + 1, false};
    }
    take(item.get());
    ++taken;
  }
  if (PyErr_Occurred() != nullptr) {
    throw PythonErrorSet{};
  }
  return {taken, false};
}

// --- To Python ---------------------------------------------------------------------------------

// Identifiers and card texts are nearly always ASCII, which needs no decoding: one allocation and a
// copy.
[[nodiscard]] inline OwnedRef from_text(std::string_view text) {
  const auto size = static_cast<Py_ssize_t>(text.size());
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) [[likely]] {
    OwnedRef ascii = require_new(PyUnicode_New(size, 127));
    std::memcpy(PyUnicode_1BYTE_DATA(ascii.get()), text.data(), text.size());
    return ascii;
  }
  return require_new(PyUnicode_DecodeUTF8(text.data(), size, nullptr));
}

[[nodiscard]] inline OwnedRef from_amount(Amount amount) {
  return require_new(PyLong_FromSize_t(amount));
}

[[nodiscard]] inline OwnedRef from_size(std::size_t value) {
  return require_new(PyLong_FromSize_t(value));
}

[[nodiscard]] inline OwnedRef from_bool(bool value) {
  return OwnedRef(Py_NewRef(value ? Py_True : Py_False));
}

[[nodiscard]] inline OwnedRef none() { return OwnedRef(Py_NewRef(Py_None)); }

// A new list of the converted elements, its length fixed before it is filled.
// A non-const range lets `convert` move out of its elements.
template <class Range, class Convert>
[[nodiscard]] OwnedRef list_of(Range&& elements, Convert convert) {
  OwnedRef list = require_new(PyList_New(static_cast<Py_ssize_t>(std::size(elements))));
  Py_ssize_t index = 0;
  for (auto&& element : elements) {
    PyList_SET_ITEM(list.get(), index++, convert(element).release());
  }
  return list;
}

[[nodiscard]] inline OwnedRef pair_of(OwnedRef first, OwnedRef second) {
  OwnedRef tuple = require_new(PyTuple_New(2));
  PyTuple_SET_ITEM(tuple.get(), 0, first.release());
  PyTuple_SET_ITEM(tuple.get(), 1, second.release());
  return tuple;
}

}  // namespace tavrel::binding
