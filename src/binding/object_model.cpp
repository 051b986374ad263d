#include "binding/object_model.hpp"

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

PyTypeObject* create_record_type(const char* name, std::size_t basicsize, destructor dealloc,
                                 PyGetSetDef* properties) {
  // The interpreter copies what it keeps of a PyType_Spec, so this one may live on the stack.
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
      {Py_tp_alloc, reinterpret_cast<void*>(allocate)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
      {Py_tp_free, reinterpret_cast<void*>(PyObject_Free)},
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
  return create_type(spec);
}

}  // namespace tavrel::binding
