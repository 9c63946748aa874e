#pragma once
// A set of contact identifiers (0...255) as 256 bits: copying, testing and inserting never
// allocate, which keeps per-report bookkeeping off the heap.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace orvelo {

class ReportContactIDs {
 public:
  bool contains(std::uint8_t id) const { return (words_[id >> 6] >> (id & 63)) & 1u; }
  // False when the identifier was already present.
  bool insert(std::uint8_t id) {
    const std::uint64_t bit = std::uint64_t{1} << (id & 63);
    auto& word = words_[id >> 6];
    if (word & bit) return false;
    word |= bit;
    return true;
  }
  void erase(std::uint8_t id) { words_[id >> 6] &= ~(std::uint64_t{1} << (id & 63)); }
  void insertAll(const ReportContactIDs& other) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
  }
  void clear() { words_ = {}; }
  bool empty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto w : words_) n += static_cast<std::size_t>(std::popcount(w));
    return n;
  }
  bool isSubsetOf(const ReportContactIDs& other) const {
    for (std::size_t i = 0; i < words_.size(); ++i) {
      if (words_[i] & ~other.words_[i]) return false;
    }
    return true;
  }
  // Calls visit(id) for each identifier, ascending.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
        visit(static_cast<std::uint8_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
      }
    }
  }
  friend bool operator==(const ReportContactIDs&, const ReportContactIDs&) = default;

 private:
  std::array<std::uint64_t, 4> words_{};
};

}  // namespace orvelo
