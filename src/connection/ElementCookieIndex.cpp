/*
 * Merges the per-cookie slot and comparison-field maps once, then answers find from one of two
 * layouts: a vector indexed by cookie or a sorted vector of cookie-entry pairs. The constructor
 * fills only one of them, and find tries dense_ first.
 */
#include "connection/ElementCookieIndex.h"

#include <algorithm>
#include <map>

namespace orvelo {
namespace {

// A dense table may spend this many unused entries per used one, plus a small floor, before the
// sorted form is cheaper in memory.
constexpr std::size_t kDenseSlackFactor = 4;
constexpr std::size_t kDenseSlackFloor = 64;

}  // namespace

ElementCookieIndex::ElementCookieIndex(const std::unordered_map<std::uint32_t, std::uint8_t>& slots,
                                       const std::unordered_map<std::uint32_t, ParserComparison::Field>& comparisonFields)
    : hasSlots_(!slots.empty()) {
  // std::map merges both maps by cookie and keeps entries ascending, which the span computation
  // and the sparse binary search rely on.
  std::map<std::uint32_t, Entry> byCookie;
  for (const auto& [cookie, slot] : slots) byCookie[cookie].slot = slot;
  for (const auto& [cookie, field] : comparisonFields) byCookie[cookie].comparisonField = field;
  std::vector<std::pair<std::uint32_t, Entry>> entries(byCookie.begin(), byCookie.end());
  if (entries.empty()) return;
  const std::size_t span = std::size_t{entries.back().first} + 1;
  // Cookies 2, 5 and 300 give span 301, above 4*3+64=76, so the sorted form is kept. A largest
  // cookie of 70 would give span 71 and go dense.
  if (span <= kDenseSlackFactor * entries.size() + kDenseSlackFloor) {
    dense_.resize(span);
    for (const auto& [cookie, entry] : entries) dense_[cookie] = entry;
  } else {
    sparse_ = std::move(entries);
  }
}

const ElementCookieIndex::Entry* ElementCookieIndex::find(std::uint32_t cookie) const {
  if (!dense_.empty()) {
    if (cookie >= dense_.size()) return nullptr;
    const Entry& entry = dense_[cookie];
    // Gaps in the dense table are default entries with neither part set, and they answer null like
    // an unknown cookie.
    return entry.slot || entry.comparisonField ? &entry : nullptr;
  }
  const auto at = std::lower_bound(sparse_.begin(), sparse_.end(), cookie,
                                   [](const auto& e, std::uint32_t c) { return e.first < c; });
  return at != sparse_.end() && at->first == cookie ? &at->second : nullptr;
}

}  // namespace orvelo
