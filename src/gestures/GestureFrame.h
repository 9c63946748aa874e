#pragma once
// One frame as the recognizer's states see it: contact id -> position in screen points, after
// mapping and palm rejection, kept in ascending id order. An empty frame means every finger has
// lifted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "foundation/Geometry.h"

namespace orvelo {

class GestureFrame {
 public:
  using Entry = std::pair<std::uint8_t, Point>;

  GestureFrame() = default;
  GestureFrame(std::initializer_list<Entry> entries) {
    for (const auto& [id, point] : entries) set(id, point);
  }

  // Adds the contact, or moves it when the id is already present.
  void set(std::uint8_t id, Point point) {
    auto it = lowerBound(id);
    if (it != entries_.end() && it->first == id) {
      it->second = point;
    } else {
      entries_.insert(it, Entry{id, point});
    }
  }
  void erase(std::uint8_t id) {
    auto it = lowerBound(id);
    if (it != entries_.end() && it->first == id) entries_.erase(it);
  }
  void clear() { entries_.clear(); }

  const Point* find(std::uint8_t id) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& entry, std::uint8_t key) { return entry.first < key; });
    return it != entries_.end() && it->first == id ? &it->second : nullptr;
  }
  bool contains(std::uint8_t id) const { return find(id) != nullptr; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  const Entry& front() const { return entries_.front(); }

  // The positions in ascending id order.
  std::vector<Point> points() const {
    std::vector<Point> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.second);
    return out;
  }

  // The mean position; (0, 0) for an empty frame.
  Point centroid() const {
    if (entries_.empty()) return {};
    Point sum;
    for (const auto& entry : entries_) sum += entry.second;
    const auto count = static_cast<double>(entries_.size());
    return {sum.x / count, sum.y / count};
  }

  // Whether both frames hold exactly the same contact ids.
  bool hasSameIDs(const GestureFrame& other) const {
    return std::equal(entries_.begin(), entries_.end(), other.entries_.begin(), other.entries_.end(),
                      [](const Entry& a, const Entry& b) { return a.first == b.first; });
  }

  friend bool operator==(const GestureFrame&, const GestureFrame&) = default;

 private:
  std::vector<Entry>::iterator lowerBound(std::uint8_t id) {
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Entry& entry, std::uint8_t key) { return entry.first < key; });
  }

  std::vector<Entry> entries_;
};

}  // namespace orvelo
