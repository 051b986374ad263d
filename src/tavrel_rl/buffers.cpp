#include "tavrel_rl/buffers.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "binding/arguments.hpp"
#include "binding/boundary.hpp"
#include "binding/object_model.hpp"

namespace tavrel::tavrel_rl_ext {

namespace {

// --- tavrel_rl._core.BatchArray: made only by VectorEnv, and only ever seen through the numpy
// arrays that view it.

struct Record {
  std::shared_ptr<const void> owner;
  const void* data;
  ElementType element;
  int ndim;
  Py_ssize_t itemsize;
  std::array<Py_ssize_t, 2> shape;
  std::array<Py_ssize_t, 2> strides;
  std::array<char, 2> format;  // The element's code and a terminating zero.
};

Py_ssize_t size_of(ElementType element) {
  switch (element) {
    case ElementType::Float32:
      return sizeof(float);
    case ElementType::Float64:
      return sizeof(double);
    case ElementType::Bool:
      return 1;
    case ElementType::Int64:
    case ElementType::UInt64:
      return 8;
  }
  return 1;
}

int get_buffer(PyObject* self, Py_buffer* view, int flags) noexcept {
  return binding::enter([&] {
    const Record& array = binding::instance_of<Record>(self).record;
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
      // The env alone writes here; a caller who wants to change the values copies them.
      binding::raise(PyExc_BufferError, "the arrays of a VectorEnv are read-only");
    }
    Py_ssize_t length = array.itemsize;
    for (int axis = 0; axis < array.ndim; ++axis) {
      length *= array.shape[static_cast<std::size_t>(axis)];
    }
    // The buffer protocol's fields are not const; nothing writes through them, as readonly says.
    view->buf = const_cast<void*>(array.data);
    view->obj = Py_NewRef(self);
    view->len = length;
    view->readonly = 1;
    view->itemsize = array.itemsize;
    view->format =
        (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? const_cast<char*>(array.format.data()) : nullptr;
    view->ndim = array.ndim;
    view->shape =
        (flags & PyBUF_ND) == PyBUF_ND ? const_cast<Py_ssize_t*>(array.shape.data()) : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES
                        ? const_cast<Py_ssize_t*>(array.strides.data())
                        : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    return 0;
  });
}

const PyType_Slot more_slots[] = {
    {Py_bf_getbuffer, reinterpret_cast<void*>(get_buffer)},
};

PyTypeObject* make_type() {
  return binding::create_class({.name = "tavrel_rl._core.BatchArray",
                                .basicsize = sizeof(binding::Instance<Record>),
                                .dealloc = binding::dealloc<Record>,
                                .doc = "The memory behind one output array of a VectorEnv.",
                                .more = more_slots});
}

// One element of an integer buffer, of any width and signedness; nullopt above the int64 range.
template <class T>
std::optional<std::int64_t> read_element(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
    if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
  }
  return static_cast<std::int64_t>(value);
}

// The reader for a buffer format, or null when it is not an integer of this machine's byte order.
IntegerArray::Reader integer_reader(const char* format, Py_ssize_t itemsize) {
  if (format == nullptr) {
    return nullptr;  // Unsigned bytes, but a caller who passes bytes means no actions.
  }
  const char order = *format;
  if (order == '@' || order == '=' || order == '<' || order == '>' || order == '!') {
    const bool little = order == '<' || ((order == '@' || order == '=') &&
                                         std::endian::native == std::endian::little);
    if (little != (std::endian::native == std::endian::little)) {
      return nullptr;
    }
    ++format;
  }
  if (format[0] == '\0' || format[1] != '\0') {
    return nullptr;
  }
  const bool is_signed = std::strchr("bhilqn", format[0]) != nullptr;
  if (!is_signed && std::strchr("BHILQN", format[0]) == nullptr) {
    return nullptr;
  }
  switch (itemsize) {
    case 1:
      return is_signed ? read_element<std::int8_t> : read_element<std::uint8_t>;
    case 2:
      return is_signed ? read_element<std::int16_t> : read_element<std::uint16_t>;
    case 4:
      return is_signed ? read_element<std::int32_t> : read_element<std::uint32_t>;
    case 8:
      return is_signed ? read_element<std::int64_t> : read_element<std::uint64_t>;
    default:
      return nullptr;
  }
}

}  // namespace

binding::OwnedRef new_batch_array(std::shared_ptr<const void> owner, const void* data,
                                  ElementType element, std::size_t rows, std::size_t columns) {
  const Py_ssize_t itemsize = size_of(element);
  const auto row_count = static_cast<Py_ssize_t>(rows);
  const auto column_count = static_cast<Py_ssize_t>(columns);
  Record record{std::move(owner),
                data,
                element,
                columns == 0 ? 1 : 2,
                itemsize,
                {row_count, column_count},
                {columns == 0 ? itemsize : itemsize * column_count, itemsize},
                {static_cast<char>(element), '\0'}};
  return binding::new_instance(binding::cached_type<make_type>(), std::move(record));
}

FloatBuffer::FloatBuffer(binding::Borrowed object, std::size_t count, const char* name) {
  if (PyObject_GetBuffer(object, &view_, PyBUF_WRITABLE | PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) < 0) {
    binding::name_argument(name, binding::Naming::Refusals);
    throw binding::PythonErrorSet{};
  }
  const std::string_view format = view_.format == nullptr ? "B" : view_.format;
  const bool float32 =
      view_.itemsize == 4 && (format == "f" || format == "@f" || format == "=f" ||
                              (format == "<f" && std::endian::native == std::endian::little));
  if (!float32 || static_cast<std::size_t>(view_.len) != count * sizeof(float)) {
    PyBuffer_Release(&view_);
    binding::raise_format(PyExc_ValueError,
                          "%s must be a writable, contiguous buffer of %zu float32 values", name,
                          count);
  }
}

// The repeat of a one-float array, which costs neither a call of the array type nor a temporary
// bytes object.
binding::OwnedRef new_float_array(std::size_t count) {
  static PyObject* one_float = nullptr;  // array('f', [0.0]), kept for the life of the process.
  if (one_float == nullptr) {
    const binding::OwnedRef module = binding::require_new(PyImport_ImportModule("array"));
    const binding::OwnedRef type =
        binding::require_new(PyObject_GetAttrString(module.get(), "array"));
    one_float = binding::require(PyObject_CallFunction(type.get(), "s[f]", "f", 0.0));
  }
  return binding::require_new(PySequence_Repeat(one_float, static_cast<Py_ssize_t>(count)));
}

IntegerArray::IntegerArray(binding::Borrowed object, const char* name) {
  if (PyObject_CheckBuffer(object) == 0 || PyBytes_Check(object) || PyByteArray_Check(object)) {
    binding::raise_format(PyExc_TypeError,
                          "%s must be an integer array such as a numpy array of int64, not '%s'",
                          name, Py_TYPE(object)->tp_name);
  }
  binding::require_status(PyObject_GetBuffer(object, &view_, PyBUF_STRIDED_RO | PyBUF_FORMAT));
  reader_ = integer_reader(view_.format, view_.itemsize);
  if (reader_ == nullptr) {
    const std::string format = view_.format == nullptr ? "B" : view_.format;
    PyBuffer_Release(&view_);
    binding::raise_format(PyExc_TypeError,
                          "%s must hold integers in this machine's byte order, not elements of "
                          "format '%s'",
                          name, format.c_str());
  }
}

std::string IntegerArray::shape_text() const {
  std::string text = "(";
  for (int axis = 0; axis < view_.ndim; ++axis) {
    text += std::to_string(view_.shape[axis]);
    text += axis + 1 < view_.ndim || view_.ndim == 1 ? "," : "";
  }
  return text + ")";
}

}  // namespace tavrel::tavrel_rl_ext
