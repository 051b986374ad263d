#pragma once

// An object whose record is followed by a variable number of bytes, for a class made on every
// step of a game: an observation keeps the players it saw behind itself instead of in a vector of
// their own, and the memory of dead objects is kept for the next ones, since a loop drops each
// observation and asks for the next right away and taking a block from here costs a fraction of
// the allocator.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "binding/boundary.hpp"
#include "binding/hold.hpp"
#include "binding/refs.hpp"

namespace tavrel::tavrel_ext {

template <class Record>
struct Trailed {
  PyObject_HEAD binding::BorrowCounter borrows;
  std::size_t extra;  // Bytes allocated behind the object.
  alignas(Record) std::byte storage[sizeof(Record)];

  [[nodiscard]] Record& record() noexcept {
    return *std::launder(reinterpret_cast<Record*>(storage));
  }
  [[nodiscard]] const Record& record() const noexcept {
    return *std::launder(reinterpret_cast<const Record*>(storage));
  }
  // The first byte behind the object.
  [[nodiscard]] std::byte* behind() noexcept {
    return reinterpret_cast<std::byte*>(this) + sizeof(Trailed);
  }
};

template <class Object>
[[nodiscard]] Object& trailed_of(binding::Borrowed object) noexcept {
  return *reinterpret_cast<Object*>(object);
}

// Blocks are kept by size (the extra bytes, in steps of 8) and only a few of each.
template <class Object>
class FreeBlocks {
 public:
  [[nodiscard]] void* take(std::size_t extra) noexcept {
    if (const std::size_t index = extra / 8; index < sizes && counts_[index] != 0) {
      return blocks_[index][--counts_[index]];
    }
    return PyObject_Malloc(sizeof(Object) + extra);
  }
  void give(void* block, std::size_t extra) noexcept {
    if (const std::size_t index = extra / 8; index < sizes && counts_[index] < per_size) {
      blocks_[index][counts_[index]++] = block;
      return;
    }
    PyObject_Free(block);
  }

 private:
  static constexpr std::size_t sizes = 72;  // Up to 576 extra bytes.
  static constexpr std::size_t per_size = 4;

  std::array<std::array<void*, per_size>, sizes> blocks_{};
  std::array<std::uint8_t, sizes> counts_{};
};

template <class Object>
inline FreeBlocks<Object> free_blocks;

// A new Object of `type` with `extra` bytes behind it: `make()` builds the record in place, then
// `fill(object)` fills the extra bytes. If either throws, what was made is released and nothing is
// left.
template <class Object, class Make, class Fill>
[[nodiscard]] binding::OwnedRef new_trailed(PyTypeObject* type, std::size_t extra, Make&& make,
                                            Fill&& fill) {
  static_assert(std::is_standard_layout_v<Object>);
  static_assert(alignof(Object) <= 8 && sizeof(Object) % 8 == 0);
  using Record = std::remove_cvref_t<decltype(std::declval<Object&>().record())>;
  extra = (extra + 7U) / 8U * 8U;
  void* memory = free_blocks<Object>.take(extra);
  if (memory == nullptr) {
    PyErr_NoMemory();
    throw binding::PythonErrorSet{};
  }
  auto& created = *static_cast<Object*>(memory);
  created.extra = extra;
  try {
    new (created.storage) Record(std::forward<Make>(make)());
  } catch (...) {
    free_blocks<Object>.give(memory, extra);
    throw;
  }
  try {
    std::forward<Fill>(fill)(created);
  } catch (...) {
    created.record().~Record();
    free_blocks<Object>.give(memory, extra);
    throw;
  }
  new (&created.borrows) binding::BorrowCounter();
  return binding::OwnedRef(PyObject_Init(static_cast<PyObject*>(memory), type));
}

template <class Object>
void dealloc_trailed(PyObject* object) noexcept {
  using Record = std::remove_cvref_t<decltype(std::declval<Object&>().record())>;
  static_assert(std::is_nothrow_destructible_v<Record>);
  PyTypeObject* type = Py_TYPE(object);
  auto& destroyed = trailed_of<Object>(object);
  destroyed.record().~Record();
  destroyed.borrows.~BorrowCounter();
  free_blocks<Object>.give(object, destroyed.extra);
  Py_DECREF(type);
}

// A read-only property: `read` makes a new Python object from the object.
template <class Object, auto read>
PyObject* trailed_getter(PyObject* self, void* /*closure*/) noexcept {
  return binding::enter([&] {
    auto& object = trailed_of<Object>(self);
    const binding::SharedHold hold(object.borrows);
    return read(std::as_const(object)).release();
  });
}

}  // namespace tavrel::tavrel_ext
