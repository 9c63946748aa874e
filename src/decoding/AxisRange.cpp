/*
 * Chooses one axis range among a descriptor's candidate declarations and writes a range as JSON.
 * resolve narrows the candidates to a pool, notes whether the pool disagrees, then keeps the top
 * entry under ranksHigher.
 */
#include "decoding/AxisRange.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace orvelo {
namespace {

// True when `next` ranks above `best` in the widest-span policy.
bool ranksHigher(const AxisRange& next, const AxisRange& best) {
  if (next.isValid() != best.isValid()) return next.isValid();
  // For example {0, 32767} beats {0, 4095} on span alone.
  if (next.isValid() && next.span() != best.span()) return next.span() > best.span();
  if (next.logicalMin != best.logicalMin) return next.logicalMin < best.logicalMin;
  return next.logicalMax > best.logicalMax;
}

}  // namespace

std::optional<AxisRange::Resolution> AxisRange::resolve(std::span<const Candidate> candidates) {
  if (candidates.empty()) return std::nullopt;

  std::vector<AxisRange> pool;
  for (const auto& c : candidates) {
    if (c.inPreferredScope) pool.push_back(c.range);
  }
  // No candidate lies in a preferred scope, so every candidate competes.
  if (pool.empty()) {
    for (const auto& c : candidates) pool.push_back(c.range);
  }

  bool disagreement = false;
  for (const auto& r : pool) {
    if (r != pool.front()) {
      disagreement = true;
      break;
    }
  }

  bool anyValid = false;
  for (const auto& r : pool) anyValid = anyValid || r.isValid();

  std::optional<AxisRange> best;
  for (const auto& r : pool) {
    // Invalid ranges compete only when the pool has no valid one.
    if (anyValid && !r.isValid()) continue;
    if (!best || ranksHigher(r, *best)) best = r;
  }
  // best is set, since the pool holds at least one range here.
  return Resolution{*best, disagreement};
}

void to_json(nlohmann::json& json, const AxisRange& range) {
  json = nlohmann::json{{"logicalMin", range.logicalMin}, {"logicalMax", range.logicalMax}};
}

}  // namespace orvelo
