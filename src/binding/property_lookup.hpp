#pragma once

// Attribute lookup for classes read on every step of a loop. A getset property is never
// specialised by the interpreter: each read walks the generic path (the type's method cache, the
// descriptor's data check, its type check) before it reaches the getter. A name in compiled code is
// interned, so comparing its pointer with the interned names of the class's properties finds the
// getter directly; any other name, or an equal text that is not the interned one, takes the generic
// path, whose answer it would have been anyway: instances have no dict and the classes are final
// and immutable, so nothing can shadow a property.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>

#include <iterator>

#include "binding/boundary.hpp"

namespace tavrel::binding {

// What create_class needs to install a lookup: the slot, and what must run once before it.
struct PropertyLookup {
  getattrofunc getattro = nullptr;
  void (*prepare)() = nullptr;
};

// `properties` is the class's table, ending in its null entry.
template <auto& properties>
class QuickProperties {
 public:
  static PyObject* getattro(PyObject* self, PyObject* name) noexcept {
    for (std::size_t index = 0; index < count; ++index) {
      if (names[index] == name) {
        const PyGetSetDef& property = properties[index];
        return property.get(self, property.closure);
      }
    }
    return PyObject_GenericGetAttr(self, name);
  }

  // The interned names are kept for the life of the process, as the type is.
  static void prepare() {
    for (std::size_t index = 0; index < count; ++index) {
      if (names[index] == nullptr) {
        names[index] = require(PyUnicode_InternFromString(properties[index].name));
      }
    }
  }

 private:
  static constexpr std::size_t count = std::size(properties) - 1;

  static inline std::array<PyObject*, count> names{};
};

template <auto& properties>
inline constexpr PropertyLookup property_lookup{QuickProperties<properties>::getattro,
                                                QuickProperties<properties>::prepare};

}  // namespace tavrel::binding
