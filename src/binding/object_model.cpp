#include "binding/object_model.hpp"

#include <vector>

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

PyTypeObject* create_class(const ClassSpec& spec) {
  // The interpreter copies what it keeps of the slots and of the PyType_Spec made from them, so
  // both may live on the stack.
  std::vector<PyType_Slot> slots = {
      {Py_tp_new,
       reinterpret_cast<void*>(spec.construct != nullptr ? spec.construct : no_constructor)},
      {Py_tp_alloc, reinterpret_cast<void*>(allocate)},
      {Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)},
      {Py_tp_free, reinterpret_cast<void*>(PyObject_Free)},
  };
  if (spec.doc != nullptr) {
    slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  }
  if (spec.methods != nullptr) {
    slots.push_back({Py_tp_methods, spec.methods});
  }
  if (spec.properties != nullptr) {
    slots.push_back({Py_tp_getset, spec.properties});
  }
  if (spec.lookup.getattro != nullptr) {
    spec.lookup.prepare();
    slots.push_back({Py_tp_getattro, reinterpret_cast<void*>(spec.lookup.getattro)});
  }
  slots.insert(slots.end(), spec.more.begin(), spec.more.end());
  slots.push_back({0, nullptr});
  PyType_Spec type_spec = {
      .name = spec.name,
      .basicsize = static_cast<int>(spec.basicsize),
      .itemsize = 0,
      .flags = type_flags,
      .slots = slots.data(),
  };
  auto* type = reinterpret_cast<PyTypeObject*>(require(PyType_FromSpec(&type_spec)));
  if (spec.vectorcall != nullptr) {
    type->tp_vectorcall = spec.vectorcall;
  }
  return type;
}

}  // namespace tavrel::binding
