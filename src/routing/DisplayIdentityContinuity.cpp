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
    if (std::in_range<std::uint32_t>(*integer)) return static_cast<std::uint32_t>(*integer);
    return std::nullopt;
  }
  if (const auto* real = value.getIf<double>()) {
    if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= 0 &&
        *real <= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
      return static_cast<std::uint32_t>(*real);
    }
  }
  return std::nullopt;
}

bool hasUsableModel(const DisplayInfo& display) { return display.modelKey && display.modelKey->product != 0; }

}  // namespace

std::string DisplayIdentityContinuity::preferenceKey(const DisplayIdentity& identity) {
  std::string key(kPreferencePrefix);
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
  if (lastRaw && *lastRaw == raw) return lastResolved;

  const auto& displays = raw.displays();
  // Carriers per identity, in topology order; groups in order of first appearance.
  std::vector<std::pair<DisplayIdentity, std::vector<std::size_t>>> groups;
  std::unordered_map<std::uint32_t, std::size_t> runtimeIDCount;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const DisplayInfo& display = displays[i];
    if (display.runtimeID) ++runtimeIDCount[*display.runtimeID];
    if (!display.identity) continue;
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == *display.identity; });
    if (group == groups.end()) {
      groups.emplace_back(*display.identity, std::vector<std::size_t>{i});
    } else {
      group->second.push_back(i);
    }
  }
  const auto uniqueRuntimeID = [&](const std::optional<std::uint32_t>& id) {
    return id && *id != 0 && runtimeIDCount[*id] == 1;
  };

  std::vector<DisplayInfo> result = displays;
  std::unordered_map<DisplayIdentity, std::uint32_t> next;
  for (const auto& [identity, carriers] : groups) {
    if (carriers.size() > 1) sharedIdentities.insert(identity);

    if (defaults && checkedBindings.insert(identity).second) {
      if (const auto stored = defaults->object(preferenceKey(identity))) {
        if (const auto model = storedModel(*stored)) {
          confirmedModels[identity] = *model;
          observedModels[identity] = *model;
        }
      }
    }

    if (const auto confirmed = confirmedModels.find(identity); confirmed != confirmedModels.end()) {
      bool shown = false;
      bool anotherModel = false;
      for (const std::size_t i : carriers) {
        if (displays[i].modelKey == confirmed->second) shown = true;
        if (hasUsableModel(displays[i])) anotherModel = true;
      }
      if (!shown) {
        // Without a model of its own a carrier proves nothing against the UUID; it only cannot
        // be trusted with it.
        if (anotherModel) sharedIdentities.insert(identity);
        for (const std::size_t i : carriers) result[i].identity = std::nullopt;
        continue;
      }
    }

    std::optional<std::size_t> chosen = carriers.front();
    if (sharedIdentities.contains(identity)) {
      chosen = std::nullopt;
      if (const auto last = continuousRuntimeIDs.find(identity);
          last != continuousRuntimeIDs.end() && uniqueRuntimeID(last->second)) {
        for (const std::size_t i : carriers) {
          if (displays[i].runtimeID == last->second) {
            chosen = i;
            break;
          }
        }
      }
    }
    bool trusted = chosen.has_value();
    if (trusted) {
      const DisplayInfo& carrier = displays[*chosen];
      if (hasUsableModel(carrier)) {
        const auto [observed, inserted] = observedModels.try_emplace(identity, *carrier.modelKey);
        if (!inserted && observed->second != *carrier.modelKey) trusted = false;
      }
      if (trusted && uniqueRuntimeID(carrier.runtimeID)) next[identity] = *carrier.runtimeID;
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
  if (confirmedModels.contains(identity)) return;
  if (!hasUsableModel(display)) return;
  const auto observed = observedModels.find(identity);
  if (observed == observedModels.end() || observed->second != *display.modelKey) return;
  if (sharedIdentities.contains(identity)) return;
  const auto& current = lastResolved.displays();
  if (std::find(current.begin(), current.end(), display) == current.end()) return;
  const DisplayModelKey model = *display.modelKey;
  (void)defaults->set(preferenceKey(identity), PlistArray{PlistValue(model.manufacturer), PlistValue(model.product)});
  confirmedModels[identity] = model;
}

}  // namespace orvelo
