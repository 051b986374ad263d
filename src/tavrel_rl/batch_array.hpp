#pragma once

// The output arrays of a VectorEnv as Python sees them: read-only objects with the buffer protocol
// over memory the batch writes, which numpy views without a copy. Each keeps the batch's outputs
// alive, so a view stays valid after its env is gone.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <memory>

#include "binding/refs.hpp"

namespace tavrel::tavrel_rl_ext {

// Element types, by the struct-module code that the buffer reports.
enum class ElementType : char {
  Float32 = 'f',
  Float64 = 'd',
  Bool = '?',  // One byte, 0 or 1.
  Int64 = 'q',
  UInt64 = 'Q',
};

// A new array object over `rows` x `columns` elements at `data` (one dimension when `columns` is
// 0); `owner` keeps the memory alive.
[[nodiscard]] binding::OwnedRef new_batch_array(std::shared_ptr<const void> owner, const void* data,
                                                ElementType element, std::size_t rows,
                                                std::size_t columns);

}  // namespace tavrel::tavrel_rl_ext
