#include "binding/boundary.hpp"

namespace tavrel::binding {

namespace {

constexpr const char* internal_failure_doc =
    "Raised when native code called from Python fails internally.\n"
    "\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so that it normally\n"
    "propagates all the way up and ends the interpreter.";

constexpr std::string_view generic_failure_message =
    "tavrel's native code failed without a message";

[[noreturn]] void stop_unhandled() {
  Py_FatalError("an internal failure was not handled at the boundary to Python");
}

// For a step of building InternalFailure that failed: what it raised (a MemoryError, in practice)
// tells the caller more than a stopped process would. Only a failure that left nothing to raise
// cannot be reported.
void report_instead_or_stop() {
  if (PyErr_Occurred() == nullptr) {
    stop_unhandled();
  }
}

}  // namespace

void throw_python_error() {
  if (PyErr_Occurred() == nullptr) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  throw PythonErrorSet{};
}

void raise(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw PythonErrorSet{};
}

void raise_format(PyObject* type, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  PyErr_FormatV(type, format, arguments);
  va_end(arguments);
  throw PythonErrorSet{};
}

void set_internal_failure(std::string_view message) noexcept {
  // Created on first need and kept for the life of the process, like the type objects. Not a module
  // attribute: callers meet it only through an exception they catch.
  static PyObject* internal_failure = nullptr;
  if (internal_failure == nullptr) {
    internal_failure = PyErr_NewExceptionWithDoc(
        "tavrel_runtime.InternalFailure", internal_failure_doc, PyExc_BaseException, nullptr);
    if (internal_failure == nullptr) {
      report_instead_or_stop();
      return;
    }
  }
  if (message.empty()) {
    message = generic_failure_message;
  }
  const OwnedRef text(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) {
    report_instead_or_stop();
    return;
  }
  const OwnedRef exception(PyObject_CallOneArg(internal_failure, text.get()));
  if (!exception) {
    report_instead_or_stop();
    return;
  }
  PyErr_SetObject(internal_failure, exception.get());
}

}  // namespace tavrel::binding
