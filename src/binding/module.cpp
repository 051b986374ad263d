#include "binding/module.hpp"

#include "binding/boundary.hpp"

namespace tavrel::binding {

void ModuleClaim::release(void* module) noexcept {
  auto* expected = static_cast<PyObject*>(module);
  live_.compare_exchange_strong(expected, nullptr);
}

ModuleBuilder::ModuleBuilder(PyModuleDef& definition, ModuleClaim& claim) {
  // Readies the importing thread, usually the only one that calls in, to raise MemoryError rather
  // than abort when memory runs out.
  prepare_exceptions();
  // Python 3.12 runs the initialisation in the importing sub-interpreter and refuses the module
  // only afterwards.
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    raise_format(PyExc_ImportError, "%s can only be used in the main interpreter",
                 definition.m_name);
  }
  module_ = require_new(PyModule_Create(&definition));
  PyObject* unclaimed = nullptr;
  if (!claim.live_.compare_exchange_strong(unclaimed, module_.get())) {
    raise_format(PyExc_ImportError, "%s can only be initialised once per interpreter process",
                 definition.m_name);
  }
  all_ = require_new(PyList_New(0));
  require_status(PyModule_AddObjectRef(module_.get(), "__all__", all_.get()));
}

void ModuleBuilder::list(const char* name) {
  const OwnedRef text = require_new(PyUnicode_FromString(name));
  require_status(PyList_Append(all_.get(), text.get()));
}

void ModuleBuilder::add(const char* name, PyObject* value) {
  list(name);
  require_status(PyModule_AddObjectRef(module_.get(), name, value));
}

void ModuleBuilder::add_types(std::span<const TypeEntry> types) {
  for (const TypeEntry& entry : types) {
    add(entry.name, reinterpret_cast<PyObject*>(entry.type()));
  }
}

void ModuleBuilder::add_functions(std::span<const FunctionTable> tables) {
  // Bound to no module object: a function that held the module would make a cycle, and a module
  // discarded by the interpreter would then live until a collection, keeping its claim.
  const OwnedRef module_name = require_new(PyModule_GetNameObject(module_.get()));
  for (const FunctionTable table : tables) {
    for (PyMethodDef* function = table(); function->ml_name != nullptr; ++function) {
      const OwnedRef made = require_new(PyCFunction_NewEx(function, nullptr, module_name.get()));
      add(function->ml_name, made.get());
    }
  }
}

}  // namespace tavrel::binding
