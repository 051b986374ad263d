#include "binding/convert.hpp"

namespace tavrel::binding {

bool clear_if_ordinary() noexcept {
  if (PyErr_ExceptionMatches(PyExc_Exception) == 0 ||
      PyErr_ExceptionMatches(PyExc_MemoryError) != 0 ||
      PyErr_ExceptionMatches(PyExc_RecursionError) != 0) {
    return false;
  }
  PyErr_Clear();
  return true;
}

OwnedRef type_name_of(Borrowed object) {
  // The attribute is looked up through the metaclass, which may run Python code; keep the type
  // alive even if that code drops the last other reference to `object`.
  const OwnedRef type(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(object))));
  OwnedRef name(PyObject_GetAttrString(type.get(), "__qualname__"));
  if (name && PyUnicode_Check(name.get())) {
    return name;
  }
  if (!name && !clear_if_ordinary()) {
    throw PythonErrorSet{};
  }
  return require_new(PyUnicode_FromString("<failed to extract type name>"));
}

void raise_cannot_convert(Borrowed object, const char* target) {
  const OwnedRef name = type_name_of(object);
  raise_format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name.get(), target);
}

std::string ItemCount::text() const {
  return counted ? std::to_string(count) : "at least " + std::to_string(count);
}

std::uint64_t to_u64_slow(Borrowed object) {
  const OwnedRef index = require_new(PyNumber_Index(object));
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    throw PythonErrorSet{};
  }
  return value;
}

}  // namespace tavrel::binding
