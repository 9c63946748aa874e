/*
 * Resolves a raw display topology by grouping displays by reported UUID and handling each group in
 * turn. For each group it loads the stored confirmed model once, and withdraws the identity from
 * every carrier when none shows that model. Otherwise it picks one carrier to keep the identity
 * and checks that carrier's model against the one first observed. Each resolution replaces the
 * runtime-ID record used to pick among carriers of a shared UUID next time. It caches the raw and
 * resolved topologies so that unchanged input returns at once, and rememberConfirmedDisplay writes
 * only for a display of that cached resolution.
 */
#include "routing/DisplayIdentityContinuity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/Crypto.h"

namespace orvelo {
namespace {

constexpr std::string_view kPreferencePrefix = "confirmedTouchDisplayModel.";

// A stored element as an unsigned 32-bit value: an integer, or a real with a whole value, in
// range. Booleans, texts and everything else are not numbers here.
std::optional<std::uint32_t> storedField(const PlistValue& value) {
  if (const auto* integer = value.getIf<std::int64_t>()) {
    // in_range turns away negatives and anything above 4294967295, so -1 or 4294967296 give none.
    if (std::in_range<std::uint32_t>(*integer)) return static_cast<std::uint32_t>(*integer);
    return std::nullopt;
  }
  if (const auto* real = value.getIf<double>()) {
    // 3.0 passes as 3, while 3.5, NaN, infinity and -0.5 fail; -0.0 passes both tests and gives 0.
    if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= 0 &&
        *real <= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
      return static_cast<std::uint32_t>(*real);
    }
  }
  return std::nullopt;
}

// A product of 0 counts as no model at all, just as storedModel refuses a zero product.
bool hasUsableModel(const DisplayInfo& display) { return display.modelKey && display.modelKey->product != 0; }

using Carriers = std::vector<std::size_t>;

// Carriers per identity, in topology order; groups in order of first appearance.
struct CarrierGroups {
  std::vector<std::pair<DisplayIdentity, Carriers>> groups;
  // Counts every display's runtime ID, including displays without an identity, so uniqueness holds
  // across the whole topology.
  std::unordered_map<std::uint32_t, std::size_t> runtimeIDCount;

  explicit CarrierGroups(const std::vector<DisplayInfo>& displays) {
    for (std::size_t i = 0; i < displays.size(); ++i) {
      const DisplayInfo& display = displays[i];
      if (display.runtimeID) ++runtimeIDCount[*display.runtimeID];
      if (!display.identity) continue;
      // Groups are kept in first-appearance order, which fixes the order in which resolve handles
      // identities.
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const auto& g) { return g.first == *display.identity; });
      if (group == groups.end()) {
        groups.emplace_back(*display.identity, Carriers{i});
      } else {
        group->second.push_back(i);
      }
    }
  }

  bool uniqueRuntimeID(const std::optional<std::uint32_t>& id) const {
    // ID 0 is never unique, so it is never recorded in continuousRuntimeIDs.
    if (!id || *id == 0) return false;
    const auto found = runtimeIDCount.find(*id);
    return found != runtimeIDCount.end() && found->second == 1;
  }
};

// Reads the model the identity was confirmed for, once per identity and process.
void loadConfirmedModel(DisplayIdentityContinuity& continuity, const DisplayIdentity& identity) {
  // insert(...).second is false once an identity has been checked, so the defaults are read at
  // most once per identity even when nothing was stored there; without defaults nothing is marked
  // checked.
  if (!continuity.defaults || !continuity.checkedBindings.insert(identity).second) return;
  if (const auto stored = continuity.defaults->object(DisplayIdentityContinuity::preferenceKey(identity))) {
    if (const auto model = DisplayIdentityContinuity::storedModel(*stored)) {
      continuity.confirmedModels[identity] = *model;
      // Seeding observedModels with the stored model makes it, not the first model seen this
      // session, the reference for the observed-model check.
      continuity.observedModels[identity] = *model;
    }
  }
}

// No carrier shows the model the identity was confirmed for: the identity is withdrawn from all.
bool missesConfirmedModel(DisplayIdentityContinuity& continuity, const DisplayIdentity& identity,
                          const Carriers& carriers, const std::vector<DisplayInfo>& displays) {
  const auto confirmed = continuity.confirmedModels.find(identity);
  if (confirmed == continuity.confirmedModels.end()) return false;
  bool shown = false;
  bool anotherModel = false;
  for (const std::size_t i : carriers) {
    // A carrier with no model key never equals the confirmed model.
    if (displays[i].modelKey == confirmed->second) shown = true;
    if (hasUsableModel(displays[i])) anotherModel = true;
  }
  if (shown) return false;
  // Without a model of its own a carrier proves nothing against the UUID; it only cannot be
  // trusted with it.
  if (anotherModel) continuity.sharedIdentities.insert(identity);
  // The identity is withdrawn only for this resolution when it is not marked shared: a later
  // topology whose carrier shows the confirmed model gets it back.
  return true;
}

// The carrier that keeps the identity: the first one, or for a shared identity the one that
// still has the last resolution's unique runtime ID.
std::optional<std::size_t> chosenCarrier(const DisplayIdentityContinuity& continuity, const DisplayIdentity& identity,
                                         const Carriers& carriers, const std::vector<DisplayInfo>& displays,
                                         const CarrierGroups& groups) {
  // An identity that was never shared keeps its first carrier, which is the only carrier when
  // there is one.
  if (!continuity.sharedIdentities.contains(identity)) return carriers.front();
  const auto last = continuity.continuousRuntimeIDs.find(identity);
  // A shared identity is kept only if the last resolution recorded a runtime ID for it and exactly
  // one display now carries that ID. For example, with carriers holding IDs 5 and 7 and a recorded
  // 7, the carrier with 7 is chosen.
  if (last == continuity.continuousRuntimeIDs.end() || !groups.uniqueRuntimeID(last->second)) return std::nullopt;
  for (const std::size_t i : carriers) {
    if (displays[i].runtimeID == last->second) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string DisplayIdentityContinuity::preferenceKey(const DisplayIdentity& identity) {
  std::string key(kPreferencePrefix);
  // Hashing the canonical upper-case text maps every spelling of one UUID to the same key.
  key += sha256Hex(identity.uuidString());
  return key;
}

std::optional<DisplayModelKey> DisplayIdentityContinuity::storedModel(const PlistValue& value) {
  const auto* array = value.getIf<PlistArray>();
  if (array == nullptr || array->size() != 2) return std::nullopt;
  const auto manufacturer = storedField((*array)[0]);
  const auto product = storedField((*array)[1]);
  if (!manufacturer || !product || *product == 0) return std::nullopt;
  return DisplayModelKey::make(*manufacturer, *product);
}

DisplayTopology DisplayIdentityContinuity::resolve(const DisplayTopology& raw) {
  // The early return also leaves continuousRuntimeIDs untouched.
  if (lastRaw && *lastRaw == raw) return lastResolved;

  const auto& displays = raw.displays();
  const CarrierGroups groups(displays);
  std::vector<DisplayInfo> result = displays;
  std::unordered_map<DisplayIdentity, std::uint32_t> next;
  for (const auto& [identity, carriers] : groups.groups) {
    // Being on two displays at once marks the identity shared for good, so from then on even a
    // lone carrier needs the runtime-ID record to keep it.
    if (carriers.size() > 1) sharedIdentities.insert(identity);
    loadConfirmedModel(*this, identity);
    if (missesConfirmedModel(*this, identity, carriers, displays)) {
      // No runtime ID is recorded for a withdrawn identity, so if it is shared, the next
      // resolution cannot keep it either.
      for (const std::size_t i : carriers) result[i].identity = std::nullopt;
      continue;
    }

    const std::optional<std::size_t> chosen = chosenCarrier(*this, identity, carriers, displays, groups);
    bool trusted = chosen.has_value();
    if (trusted) {
      const DisplayInfo& carrier = displays[*chosen];
      if (hasUsableModel(carrier)) {
        const auto [observed, inserted] = observedModels.try_emplace(identity, *carrier.modelKey);
        // The first trusted carrier fixes the observed model; a later carrier of another model
        // loses trust and marks the identity shared.
        if (!inserted && observed->second != *carrier.modelKey) trusted = false;
      }
      // next replaces the whole record, so an identity absent from this topology loses its runtime
      // ID.
      if (trusted && groups.uniqueRuntimeID(carrier.runtimeID)) next[identity] = *carrier.runtimeID;
    }
    if (!trusted) {
      sharedIdentities.insert(identity);
      // Several carriers keep the UUID: the topology's own queries treat them as ambiguous.
      if (carriers.size() == 1) result[carriers.front()].identity = std::nullopt;
    }
  }

  continuousRuntimeIDs = std::move(next);
  lastRaw = raw;
  lastResolved = DisplayTopology(std::move(result));
  return lastResolved;
}

void DisplayIdentityContinuity::rememberConfirmedDisplay(const DisplayInfo& display) {
  if (!defaults || !display.identity) return;
  const DisplayIdentity& identity = *display.identity;
  // A model counts as confirmed once per process, including one read from defaults, so a later
  // confirmation of another model is ignored.
  if (confirmedModels.contains(identity)) return;
  if (!hasUsableModel(display)) return;
  const auto observed = observedModels.find(identity);
  if (observed == observedModels.end() || observed->second != *display.modelKey) return;
  if (sharedIdentities.contains(identity)) return;
  const auto& current = lastResolved.displays();
  // Whole-value equality means a display from an older topology, or one with any field changed, is
  // ignored.
  if (std::find(current.begin(), current.end(), display) == current.end()) return;
  const DisplayModelKey model = *display.modelKey;
  (void)defaults->set(preferenceKey(identity), PlistArray{PlistValue(model.manufacturer), PlistValue(model.product)});
  confirmedModels[identity] = model;
}

}  // namespace orvelo
