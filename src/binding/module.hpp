#pragma once

// The making of an extension module. Its type objects are made once per process and shared, so an
// extension lives in the main interpreter only, and only one module object of it lives at a time:
// a re-import is refused rather than given types it does not own. A sub-interpreter is refused
// before anything process-wide is touched, so its attempt never locks the main interpreter out.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <span>

#include "binding/refs.hpp"

namespace tavrel::binding {

// Which module object of an extension is alive, if any. The claim ends with the module object:
// Python 3.13 runs an extension's initialisation in the main interpreter on behalf of a
// sub-interpreter's import, then discards the module and refuses the import, and neither that
// attempt nor an initialisation that failed half-way may keep the claim.
class ModuleClaim {
 public:
  // For the definition's m_free.
  void release(void* module) noexcept;

 private:
  friend class ModuleBuilder;
  std::atomic<PyObject*> live_{nullptr};
};

struct TypeEntry {
  const char* name;
  PyTypeObject* (*type)();
};

// The definition of an extension's module; `release` must release the extension's claim.
inline PyModuleDef module_definition(const char* name, const char* doc, freefunc release) {
  return PyModuleDef{
      .m_base = PyModuleDef_HEAD_INIT,
      .m_name = name,
      .m_doc = doc,
      // No per-module state. Not -1: a re-import then runs the initialisation again instead of
      // silently copying the first module's attributes, and is refused.
      .m_size = 0,
      .m_methods = nullptr,
      .m_slots = nullptr,
      .m_traverse = nullptr,
      .m_clear = nullptr,
      .m_free = release,
  };
}

// A module-level function table, null-terminated.
using FunctionTable = PyMethodDef* (*)();

// Builds the module of `definition` (whose m_free must release `claim`); every public name is
// added in order and listed in __all__.
class ModuleBuilder {
 public:
  ModuleBuilder(PyModuleDef& definition, ModuleClaim& claim);

  void add(const char* name, PyObject* value);
  void add_types(std::span<const TypeEntry> types);
  void add_functions(std::span<const FunctionTable> tables);
  [[nodiscard]] PyObject* release() noexcept { return module_.release(); }

 private:
  void list(const char* name);

  OwnedRef module_;
  OwnedRef all_;
};

}  // namespace tavrel::binding
