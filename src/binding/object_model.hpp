#pragma once

// What the classes of both extensions share: an object that owns one native record by value next
// to its borrow counter, its allocation and deallocation, read-only properties that make a new
// object from the record under a shared hold, and heap-type creation. Every class is final (no
// Py_TPFLAGS_BASETYPE) and has no instance dict and no weakref slot.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "binding/boundary.hpp"
#include "binding/hold.hpp"
#include "binding/property_lookup.hpp"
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

// A read-only property: `read` turns the record's field into a new Python object. `prepare`, if
// given, sees the object first, before the hold is taken.
template <class Record, auto read, void (*prepare)(Instance<Record>&) = nullptr>
PyObject* getter(PyObject* self, void* /*closure*/) noexcept {
  return enter([&] {
    auto& object = instance_of<Record>(self);
    if constexpr (prepare != nullptr) {
      prepare(object);
    }
    const SharedHold hold(object.borrows);
    return read(object.record).release();
  });
}

// A C function of any of the signatures that a PyMethodDef's flags name, as the table stores it.
template <class Function>
PyCFunction as_method(Function function) {
  // The interpreter calls through the pointer type that the method's flags name.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

inline constexpr unsigned int type_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;

// Everything a class is made from; what is left null it does not have. Without `construct`, calling
// the class raises TypeError "No constructor defined".
struct ClassSpec {
  const char* name;
  std::size_t basicsize;
  destructor dealloc;
  const char* doc = nullptr;
  newfunc construct = nullptr;
  vectorcallfunc vectorcall = nullptr;  // Calls of the class, skipping tp_new's tuple and dict.
  PyMethodDef* methods = nullptr;
  PyGetSetDef* properties = nullptr;
  PropertyLookup lookup = {};  // property_lookup<properties> for a class read on every step.
  std::span<const PyType_Slot> more = {};  // Any other slots (repr, comparison, buffer, ...).
};

// Creates the type; callers keep it for the life of the process.
[[nodiscard]] PyTypeObject* create_class(const ClassSpec& spec);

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
