#pragma once

// Every object carries a borrow counter beside its record. Calls run under the interpreter lock and
// never release it, so the counter guards only against re-entry: Python code that runs while a
// call on the same object is still inside native code.

#include <cstddef>
#include <limits>

#include "binding/boundary.hpp"

namespace tavrel::binding {

class BorrowCounter {
 public:
  BorrowCounter() = default;
  BorrowCounter(const BorrowCounter&) = delete;
  BorrowCounter& operator=(const BorrowCounter&) = delete;

  // For a process forked while a thread that it does not have held the object: that hold will
  // never be given back.
  void forget_holds() { count_ = 0; }

 private:
  friend class SharedHold;
  friend class ExclusiveHold;

  static constexpr std::size_t exclusive = std::numeric_limits<std::size_t>::max();

  std::size_t count_ = 0;  // 0 free, n shared holds, or `exclusive`.
};

// Readers: any number at once, none while the exclusive hold is taken.
class SharedHold {
 public:
  explicit SharedHold(BorrowCounter& counter) : counter_(counter) {
    if (counter_.count_ == BorrowCounter::exclusive) [[unlikely]] {
      raise(PyExc_RuntimeError, "Already mutably borrowed");
    }
    ++counter_.count_;
  }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  ~SharedHold() { --counter_.count_; }

 private:
  BorrowCounter& counter_;
};

// The one writer: only while nobody else holds the object.
class ExclusiveHold {
 public:
  explicit ExclusiveHold(BorrowCounter& counter) : counter_(counter) {
    if (counter_.count_ != 0) [[unlikely]] {
      raise(PyExc_RuntimeError, "Already borrowed");
    }
    counter_.count_ = BorrowCounter::exclusive;
  }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  ~ExclusiveHold() { counter_.count_ = 0; }

 private:
  BorrowCounter& counter_;
};

}  // namespace tavrel::binding
