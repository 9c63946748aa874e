// The settings file is the user's, and a damaged, hand-edited or hostile one is read at every
// start: any property list, every key of any kind and value. Loaded into the settings, it must
// give usable settings (calibration only when it holds together, the preset texts known) without
// crashing, and survive the settings' own writes back (a reset, a calibration stored).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/KeyValueStore.h"
#include "foundation/PropertyList.h"
#include "settings/TouchSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  const auto decoded = decodePropertyList(std::span(data, size));
  if (!decoded) return 0;
  const auto* root = decoded->getIf<PlistDictionary>();
  if (root == nullptr) return 0;
  auto store = KeyValueStore::inMemory();
  std::vector<std::pair<std::string, PlistValue>> entries(root->begin(), root->end());
  if (!store.setValues(std::move(entries))) return 0;

  TouchSettings settings(store);
  if (settings.hasCalibration()) {
    for (const auto* corner : {&settings.calibrationTopLeft, &settings.calibrationTopRight, &settings.calibrationBottomLeft,
                               &settings.calibrationBottomRight}) {
      const std::vector<double>& values = corner->get();
      if (values.size() != 4 || !std::isfinite(values[0]) || !std::isfinite(values[1])) __builtin_trap();
    }
  }
  (void)settings.matchingExperiencePreset();
  (void)settings.experienceRecord().get();
  (void)settings.targetState().get();
  (void)settings.interactionPreference().get();

  settings.resetToDefaults();
  settings.saveCalibration({{0, 0, 0, 0}, {100, 0, 100, 0}, {0, 100, 0, 100}, {100, 100, 100, 100}});
  if (!settings.hasCalibration()) __builtin_trap();
  return 0;
}
