#include "lib/object_model.hpp"

namespace tavrel::lib {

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

}  // namespace tavrel::lib
