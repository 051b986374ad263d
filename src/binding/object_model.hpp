#pragma once

// What the six classes share: an object that owns one native record by value next to its borrow
// counter, its allocation and deallocation, read-only properties that copy a field out under a
// shared hold, and heap-type creation. Every class is final (no Py_TPFLAGS_BASETYPE), has no
// instance dict and no weakref slot, and is named "builtins.X" so that its __module__ reads
// "builtins".

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "binding/boundary.hpp"
#include "binding/hold.hpp"
#include "binding/refs.hpp"

namespace tavrel::binding {

template <class Record>
struct Instance {
  PyObject_HEAD BorrowCounter borrows;
  Record record;
};

template <class Record>
[[nodiscard]] Instance<Record>& instance_of(Borrowed object) noexcept {
  return *reinterpret_cast<Instance<Record>*>(object);
}

// A new instance of `type` whose record is the result of `make()`, built in place. The object is
// initialised only once its record exists, so a failing `make` leaves nothing but raw memory to
// free.
template <class Record, class Make>
[[nodiscard]] OwnedRef emplace_instance(PyTypeObject* type, Make&& make) {
  void* memory = PyObject_Malloc(static_cast<std::size_t>(type->tp_basicsize));
  if (memory == nullptr) {
    PyErr_NoMemory();
    throw PythonErrorSet{};
  }
  auto& created = *static_cast<Instance<Record>*>(memory);
  try {
    new (&created.record) Record(std::forward<Make>(make)());
  } catch (...) {
    PyObject_Free(memory);
    throw;
  }
  new (&created.borrows) BorrowCounter();
  return OwnedRef(PyObject_Init(static_cast<PyObject*>(memory), type));
}

// A new instance of `type` that owns a copy of, or takes over, `record`.
template <class Record>
[[nodiscard]] OwnedRef new_instance(PyTypeObject* type, Record&& record) {
  using Stored = std::remove_cvref_t<Record>;
  return emplace_instance<Stored>(type, [&]() -> Stored { return std::forward<Record>(record); });
}

// Nothing here can raise into Python: destroying a record only frees memory, which the static
// assertion pins down, so there is nothing to report through the unraisable hook.
template <class Record>
void dealloc(PyObject* object) noexcept {
  static_assert(std::is_nothrow_destructible_v<Record>);
  PyTypeObject* type = Py_TYPE(object);
  auto& destroyed = instance_of<Record>(object);
  destroyed.record.~Record();
  destroyed.borrows.~BorrowCounter();
  type->tp_free(object);
  Py_DECREF(type);  // Instances of heap types hold a reference to their type.
}

// tp_alloc of every class, the same allocation as emplace_instance. Unlike the default it does not
// zero the memory: the counter and the record are constructed over it, and a game's record is
// kilobytes.
PyObject* allocate(PyTypeObject* type, Py_ssize_t items) noexcept;

// tp_new of the classes that only the system creates.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

// A read-only property: `read` turns the record's field into a new Python object.
template <class Record, auto read>
PyObject* getter(PyObject* self, void* /*closure*/) noexcept {
  return enter([&] {
    auto& object = instance_of<Record>(self);
    const SharedHold hold(object.borrows);
    return read(object.record).release();
  });
}

inline constexpr unsigned int type_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;

// Creates a type from its spec; callers keep it for the life of the process.
[[nodiscard]] PyTypeObject* create_type(PyType_Spec& spec);

// The type of a class that only the system creates: its record and read-only properties, nothing
// else. The interpreter copies what it keeps of a PyType_Spec, so this one may live on the stack.
template <class Record>
[[nodiscard]] PyTypeObject* create_record_type(const char* name, PyGetSetDef* properties) {
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
      {Py_tp_alloc, reinterpret_cast<void*>(allocate)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Record>)},
      {Py_tp_free, reinterpret_cast<void*>(PyObject_Free)},
      {Py_tp_getset, properties},
      {0, nullptr},
  };
  PyType_Spec spec = {
      .name = name,
      .basicsize = sizeof(Instance<Record>),
      .itemsize = 0,
      .flags = type_flags,
      .slots = slots,
  };
  return create_type(spec);
}

// --- Classes whose attributes are mostly member slots --------------------------------------------
//
// The interpreter serves a read of a member slot itself (its attribute cache goes straight to the
// slot), about 190 instructions less than a property, whose getter it must look up and call. So a
// class that is read on every step of a game keeps each attribute that is an object which never
// changes (a number, a text, another record) in a slot, made when the object is built; attributes
// that must return a new list each time stay properties over the record.

template <class Record, std::size_t Slots>
struct Slotted {
  static constexpr std::size_t slot_count = Slots;

  PyObject_HEAD PyObject* slots[Slots];
  BorrowCounter borrows;
  std::size_t extra;  // Bytes allocated behind the object.
  alignas(Record) std::byte storage[sizeof(Record)];

  [[nodiscard]] Record& record() noexcept {
    return *std::launder(reinterpret_cast<Record*>(storage));
  }
  [[nodiscard]] const Record& record() const noexcept {
    return *std::launder(reinterpret_cast<const Record*>(storage));
  }
};

template <class Object>
[[nodiscard]] Object& slotted_of(Borrowed object) noexcept {
  return *reinterpret_cast<Object*>(object);
}

// The member slot `index` of Object, read-only, as the interpreter reads it.
template <class Object>
[[nodiscard]] constexpr PyMemberDef slot_member(const char* name, std::size_t index) {
  return {name, Py_T_OBJECT_EX,
          static_cast<Py_ssize_t>(offsetof(Object, slots) + index * sizeof(PyObject*)), Py_READONLY,
          nullptr};
}

// The memory of dead objects of one class, kept for the next ones: a loop drops each observation
// and asks for the next right away, and taking a block from here costs a fraction of the
// allocator. Blocks are kept by size (the extra bytes, in steps of 8) and only a few of each.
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
// `fill(object)` sets every slot (and whatever it keeps in the extra bytes). If either throws,
// what was made is released and nothing is left.
template <class Object, class Make, class Fill>
[[nodiscard]] OwnedRef new_slotted(PyTypeObject* type, std::size_t extra, Make&& make,
                                   Fill&& fill) {
  static_assert(std::is_standard_layout_v<Object>);
  static_assert(alignof(Object) <= 8 && sizeof(Object) % 8 == 0);
  using Record = std::remove_cvref_t<decltype(std::declval<Object&>().record())>;
  extra = (extra + 7U) / 8U * 8U;
  void* memory = free_blocks<Object>.take(extra);
  if (memory == nullptr) {
    PyErr_NoMemory();
    throw PythonErrorSet{};
  }
  auto& created = *static_cast<Object*>(memory);
  std::fill(std::begin(created.slots), std::end(created.slots), nullptr);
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
    for (PyObject* slot : created.slots) {
      Py_XDECREF(slot);
    }
    created.record().~Record();
    free_blocks<Object>.give(memory, extra);
    throw;
  }
  new (&created.borrows) BorrowCounter();
  return OwnedRef(PyObject_Init(static_cast<PyObject*>(memory), type));
}

template <class Object>
void dealloc_slotted(PyObject* object) noexcept {
  using Record = std::remove_cvref_t<decltype(std::declval<Object&>().record())>;
  static_assert(std::is_nothrow_destructible_v<Record>);
  PyTypeObject* type = Py_TYPE(object);
  auto& destroyed = slotted_of<Object>(object);
  for (PyObject* slot : destroyed.slots) {
    Py_XDECREF(slot);
  }
  destroyed.record().~Record();
  destroyed.borrows.~BorrowCounter();
  free_blocks<Object>.give(object, destroyed.extra);
  Py_DECREF(type);
}

// A read-only property of a slotted class: `read` makes a new Python object from the object.
template <class Object, auto read>
PyObject* slotted_getter(PyObject* self, void* /*closure*/) noexcept {
  return enter([&] {
    auto& object = slotted_of<Object>(self);
    const SharedHold hold(object.borrows);
    return read(std::as_const(object)).release();
  });
}

// The type of a slotted class that only the system creates. `order` names every attribute, slots
// and properties together, in the order the class declares them; the type lists them in that order
// and refuses assignment to a slot with the same words as to a property without a setter.
[[nodiscard]] PyTypeObject* create_slotted_type(const char* name, std::size_t basicsize,
                                                destructor dealloc, PyMemberDef* members,
                                                PyGetSetDef* properties,
                                                std::span<const char* const> order);

// Creates the type once, on first need, and hands out the same object from then on.
template <PyTypeObject* (*make)()>
[[nodiscard]] PyTypeObject* cached_type() {
  static PyTypeObject* type = nullptr;
  if (type == nullptr) {
    type = make();
  }
  return type;
}

}  // namespace tavrel::binding
