// tavrel_rl._core.BatchArray: made only by VectorEnv, and only ever seen through the numpy arrays
// that view it.

#include "tavrel_rl/batch_array.hpp"

#include <array>
#include <utility>

#include "binding/boundary.hpp"
#include "binding/object_model.hpp"

namespace tavrel::tavrel_rl_ext {

namespace {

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

}  // namespace tavrel::tavrel_rl_ext
