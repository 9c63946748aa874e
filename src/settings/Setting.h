#pragma once
// One published setting of the settings store: a value that observers see change, written back
// to its user-defaults key by the owner after every write.

#include <functional>
#include <utility>

#include "foundation/Published.h"

namespace orvelo {

template <class T>
class Setting {
 public:
  // Called after the new value is stored and delivered, with the previous and the new value.
  using WriteBack = std::function<void(const T& previous, const T& current)>;

  Setting(T initial, Signal<>& ownerWillChange, WriteBack writeBack)
      : value_(std::move(initial)), ownerWillChange_(ownerWillChange), writeBack_(std::move(writeBack)) {}
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

  const T& get() const { return value_.get(); }

  // Announces the change on the owner, stores and publishes the value, then writes it back.
  // Every write is written back, even one that repeats the current value.
  void set(T value) {
    T previous = value_.get();
    ownerWillChange_.emit();
    value_.set(std::move(value));
    writeBack_(previous, value_.get());
  }

  // As set(), without the write-back: for an owner that persists several settings together.
  void setWithoutWriteBack(T value) {
    ownerWillChange_.emit();
    value_.set(std::move(value));
  }

  // A read followed by a write.
  template <class F>
  void modify(F&& change) {
    T value = get();
    change(value);
    set(std::move(value));
  }

  Subscription subscribe(std::function<void(const T&)> handler) { return value_.subscribe(std::move(handler)); }

 private:
  Published<T> value_;
  Signal<>& ownerWillChange_;
  WriteBack writeBack_;
};

}  // namespace orvelo
