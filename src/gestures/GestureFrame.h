#pragma once
// One frame as the recognizer's states see it: contact id -> position in screen points, after
// mapping and palm rejection, kept in ascending id order. An empty frame means every finger has
// lifted.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "foundation/Geometry.h"

namespace orvelo {

// The arithmetic mean of the positions `position` gives for the elements of `range`; (0, 0) for an
// empty range. The one centroid of the recognizer.
template <class Range, class Position>
Point centroidOf(const Range& range, Position position) {
  Point sum;
  std::size_t count = 0;
  for (const auto& element : range) {
    sum += position(element);
    ++count;
  }
  if (count == 0) return {};
  const auto divisor = static_cast<double>(count);
  return {sum.x / divisor, sum.y / divisor};
}

class GestureFrame {
 public:
  using Entry = std::pair<std::uint8_t, Point>;
  // Contacts kept in the frame itself. Touchscreens report at most ten contacts at a time, so
  // frames are made, copied and stepped every report without touching the heap; a frame with
  // more contacts moves them all to a heap buffer.
  static constexpr std::size_t kInlineCapacity = 10;

  GestureFrame() = default;
  GestureFrame(std::initializer_list<Entry> entries) {
    for (const auto& [id, point] : entries) set(id, point);
  }
  // Copies take only the contacts in use: frames are copied several times per report.
  GestureFrame(const GestureFrame& other) : heap_(other.heap_), inlineSize_(other.inlineSize_), onHeap_(other.onHeap_) {
    std::copy_n(other.inline_.begin(), inlineSize_, inline_.begin());
  }
  GestureFrame& operator=(const GestureFrame& other) {
    if (this != &other) {
      heap_ = other.heap_;
      inlineSize_ = other.inlineSize_;
      onHeap_ = other.onHeap_;
      std::copy_n(other.inline_.begin(), inlineSize_, inline_.begin());
    }
    return *this;
  }
  // Moves take the heap buffer and copy only the inline contacts in use; the source is left empty.
  GestureFrame(GestureFrame&& other) noexcept
      : heap_(std::move(other.heap_)), inlineSize_(other.inlineSize_), onHeap_(other.onHeap_) {
    std::copy_n(other.inline_.begin(), inlineSize_, inline_.begin());
    other.clear();
  }
  GestureFrame& operator=(GestureFrame&& other) noexcept {
    if (this != &other) {
      heap_ = std::move(other.heap_);
      inlineSize_ = other.inlineSize_;
      onHeap_ = other.onHeap_;
      std::copy_n(other.inline_.begin(), inlineSize_, inline_.begin());
      other.clear();
    }
    return *this;
  }
  ~GestureFrame() = default;

  // Adds the contact, or moves it when the id is already present.
  void set(std::uint8_t id, Point point) {
    // Frames arrive in ascending id order, so a new contact usually goes after the last one: that
    // case stays small enough to be inlined where frames are built.
    if (!onHeap_ && inlineSize_ < kInlineCapacity && (inlineSize_ == 0 || inline_[inlineSize_ - 1].first < id)) {
      inline_[inlineSize_] = Entry{id, point};
      ++inlineSize_;
      return;
    }
    insertOrMove(id, point);
  }
  void erase(std::uint8_t id) {
    const std::size_t index = lowerBound(id);
    if (index == size() || data()[index].first != id) return;
    if (onHeap_) {
      heap_.erase(heap_.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
      std::copy(inline_.begin() + index + 1, inline_.begin() + inlineSize_, inline_.begin() + index);
      --inlineSize_;
    }
  }
  // Empties the frame; a heap buffer keeps its capacity for the next large frame.
  void clear() {
    inlineSize_ = 0;
    heap_.clear();
    onHeap_ = false;
  }

  const Point* find(std::uint8_t id) const {
    const std::size_t index = lowerBound(id);
    return index < size() && data()[index].first == id ? &data()[index].second : nullptr;
  }
  bool contains(std::uint8_t id) const { return find(id) != nullptr; }

  std::size_t size() const { return onHeap_ ? heap_.size() : inlineSize_; }
  bool empty() const { return size() == 0; }
  const Entry* begin() const { return data(); }
  const Entry* end() const { return data() + size(); }
  const Entry& front() const { return *data(); }

  // The positions in ascending id order.
  std::vector<Point> points() const {
    std::vector<Point> out;
    out.reserve(size());
    for (const auto& entry : *this) out.push_back(entry.second);
    return out;
  }

  // The mean position; (0, 0) for an empty frame.
  Point centroid() const {
    return centroidOf(*this, [](const Entry& entry) { return entry.second; });
  }

  // Whether both frames hold exactly the same contact ids.
  bool hasSameIDs(const GestureFrame& other) const {
    return std::equal(begin(), end(), other.begin(), other.end(),
                      [](const Entry& a, const Entry& b) { return a.first == b.first; });
  }

  friend bool operator==(const GestureFrame& a, const GestureFrame& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  void insertOrMove(std::uint8_t id, Point point) {
    const std::size_t index = lowerBound(id);
    if (index < size() && data()[index].first == id) {
      data()[index].second = point;
      return;
    }
    if (!onHeap_ && inlineSize_ < kInlineCapacity) {
      std::copy_backward(inline_.begin() + index, inline_.begin() + inlineSize_, inline_.begin() + inlineSize_ + 1);
      inline_[index] = Entry{id, point};
      ++inlineSize_;
      return;
    }
    if (!onHeap_) {
      heap_.assign(inline_.begin(), inline_.begin() + inlineSize_);
      inlineSize_ = 0;
      onHeap_ = true;
    }
    heap_.insert(heap_.begin() + static_cast<std::ptrdiff_t>(index), Entry{id, point});
  }

  const Entry* data() const { return onHeap_ ? heap_.data() : inline_.data(); }
  Entry* data() { return onHeap_ ? heap_.data() : inline_.data(); }
  std::size_t lowerBound(std::uint8_t id) const {
    const Entry* first = data();
    return static_cast<std::size_t>(
        std::lower_bound(first, first + size(), id,
                         [](const Entry& entry, std::uint8_t key) { return entry.first < key; }) -
        first);
  }

  // The entries in ascending id order: the first `inlineSize_` of `inline_`, or all of `heap_`
  // once the frame has outgrown `inline_` (until it is cleared).
  std::array<Entry, kInlineCapacity> inline_{};
  std::vector<Entry> heap_;
  std::size_t inlineSize_ = 0;
  bool onHeap_ = false;
};

}  // namespace orvelo
