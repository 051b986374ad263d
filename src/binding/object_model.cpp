#include "binding/object_model.hpp"

#include <algorithm>

namespace tavrel::binding {

PyObject* allocate(PyTypeObject* type, Py_ssize_t /*items*/) noexcept {
  void* memory = PyObject_Malloc(static_cast<std::size_t>(type->tp_basicsize));
  if (memory == nullptr) {
    return PyErr_NoMemory();
  }
  // Sets the type, takes the reference on it that the instance holds, and starts the count at one.
  return PyObject_Init(static_cast<PyObject*>(memory), type);
}

PyObject* no_constructor(PyTypeObject* /*type*/, PyObject* /*args*/,
                         PyObject* /*kwargs*/) noexcept {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

PyTypeObject* create_type(PyType_Spec& spec) {
  return reinterpret_cast<PyTypeObject*>(require(PyType_FromSpec(&spec)));
}

namespace {

// A property without a setter refuses assignment and deletion with this message, a read-only
// member slot with a shorter one; the slotted classes keep the property's words.
int set_attribute(PyObject* self, PyObject* name, PyObject* value) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  if (PyUnicode_Check(name)) {
    for (const PyMemberDef* member = type->tp_members; member->name != nullptr; ++member) {
      if (PyUnicode_CompareWithASCIIString(name, member->name) == 0) {
        PyErr_Format(PyExc_AttributeError, "attribute '%U' of '%.100s' objects is not writable",
                     name, type->tp_name);
        return -1;
      }
    }
  }
  return PyObject_GenericSetAttr(self, name, value);
}

// The interpreter adds a type's member slots to its dict before its properties; this puts every
// attribute back in the declared order, ahead of what followed them.
void order_attributes(PyTypeObject* type, std::span<const char* const> order) {
  const OwnedRef dict = require_new(PyType_GetDict(type));
  const OwnedRef keys = require_new(PyDict_Keys(dict.get()));
  const Py_ssize_t count = PyList_GET_SIZE(keys.get());
  const auto declared = [&](PyObject* key) {
    return std::any_of(order.begin(), order.end(), [&](const char* attribute) {
      return PyUnicode_CompareWithASCIIString(key, attribute) == 0;
    });
  };
  Py_ssize_t first = 0;
  while (first < count && !declared(PyList_GET_ITEM(keys.get(), first))) {
    ++first;
  }
  const auto move_to_end = [&](PyObject* key) {
    const OwnedRef value(Py_NewRef(require(PyDict_GetItemWithError(dict.get(), key))));
    require_status(PyDict_DelItem(dict.get(), key));
    require_status(PyDict_SetItem(dict.get(), key, value.get()));
  };
  for (const char* attribute : order) {
    const OwnedRef key = require_new(PyUnicode_InternFromString(attribute));
    move_to_end(key.get());
  }
  for (Py_ssize_t i = first; i < count; ++i) {
    PyObject* key = PyList_GET_ITEM(keys.get(), i);
    if (!declared(key)) {
      move_to_end(key);
    }
  }
  PyType_Modified(type);
}

}  // namespace

PyTypeObject* create_slotted_type(const char* name, std::size_t basicsize, destructor dealloc,
                                  PyMemberDef* members, PyGetSetDef* properties,
                                  std::span<const char* const> order) {
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
      {Py_tp_alloc, reinterpret_cast<void*>(allocate)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
      {Py_tp_free, reinterpret_cast<void*>(PyObject_Free)},
      {Py_tp_members, members},
      {Py_tp_getset, properties},
      {0, nullptr},
  };
  PyType_Spec spec = {
      .name = name,
      .basicsize = static_cast<int>(basicsize),
      .itemsize = 0,
      .flags = type_flags,
      .slots = slots,
  };
  PyTypeObject* type = create_type(spec);
  order_attributes(type, order);
  // Set after creation so that the type's dict gains no __setattr__ of its own.
  type->tp_setattro = set_attribute;
  return type;
}

}  // namespace tavrel::binding
