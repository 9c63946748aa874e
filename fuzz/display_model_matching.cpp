// The display-model list is shipped data or part of a downloaded catalog, and the key and name
// it is matched against come from whatever a display reports. Whatever the bytes, every matching
// operation answers without crashing and keeps its promises: a non-empty system name keeps a
// non-empty presentation name, data sheets come sorted with counts in 1...255, and a documented
// maximum is one of those counts.
//
// Input layout: flags, manufacturer (2 bytes), product (2 bytes), observed contacts, name length,
// the name, then the list's JSON. Flags: bit 0 a key is given; bit 1 the key is the catalog's
// (product % key count)-th key rather than the raw pair; bit 2 an observed maximum is given;
// bit 3 the controller's documented displays are given (else looked up in the built-in
// compatibility catalog); bit 4 the controller is known only by its model.
//
// The same bytes also drive display scoring and automatic resolution: each name byte becomes a
// display (identity from a pool of three or none, built-in flag, a catalog key or none, one of
// four frame shapes), and the documented displays name the catalog's first records with touch
// points taken from the observed-maximum byte. Scoring keeps display order with unique indices,
// sorted reasons and only the scores its rules can give; resolution answers within the topology.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "monitorrouting/MonitorAutoDetector.h"
#include "routing/DisplayModelCatalog.h"
#include "support/DisplayFixtures.h"

namespace {

using orvelo::DisplayModelCatalog;
using orvelo::DisplayModelKey;

void checkSheets(std::span<const DisplayModelCatalog::TouchSpecification> sheets) {
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (i > 0 && sheets[i - 1].source.text() > sheets[i].source.text()) __builtin_trap();
    const auto& counts = sheets[i].maximumContactCounts;
    for (std::size_t j = 0; j < counts.size(); ++j) {
      if (counts[j] < 1 || counts[j] > 255) __builtin_trap();
      if (j > 0 && counts[j - 1] >= counts[j]) __builtin_trap();
    }
  }
  if (const auto maximum = DisplayModelCatalog::documentedMaximum(sheets)) {
    if (*maximum < 1 || *maximum > 255) __builtin_trap();
  }
}

void exercise(const DisplayModelCatalog& catalog, std::optional<DisplayModelKey> key, const std::string& name,
              std::optional<std::int64_t> observed) {
  if (key) {
    const auto matched = catalog.match(*key);
    if (matched) {
      const auto& list = catalog.records().at(*key);
      if (std::find(list.begin(), list.end(), *matched) == list.end()) __builtin_trap();
    }
    (void)catalog.variantIdentityUnconfirmed(*key);
    (void)catalog.confirmedManufacturerNumber(*key);
    (void)catalog.namedModelForDeclarations(*key, name);
    for (const bool family : {false, true}) checkSheets(catalog.touchSpecifications(*key, family));
  }
  const auto shown = catalog.presentationName(key, name);
  if (!name.empty() && shown.empty()) __builtin_trap();

  if (const auto variant = catalog.catalogForNamedVariant(key, name)) {
    if (!key || variant->records().size() != 1 || variant->records().begin()->first != *key) __builtin_trap();
    for (const auto& record : variant->records().begin()->second) {
      if (!record.manufacturerModelNumber) __builtin_trap();
    }
  }
  if (const auto named = catalog.namedTouchscreenModel(key, name, observed)) {
    if (named->record.touchscreen == false) __builtin_trap();
    if (named->matchedManufacturerNumber && (!key || catalog.records().contains(*key))) __builtin_trap();
  }
  if (catalog.nonTouchEvidence(key, name) == DisplayModelCatalog::NonTouchEvidence::edidModel) {
    if (!key || catalog.match(*key)->touchscreen != false) __builtin_trap();
  }
  checkSheets(catalog.documentedSpecifications(key, name));
}

void checkCandidates(const std::vector<orvelo::MonitorCandidate>& candidates, std::size_t displayCount) {
  std::int64_t previous = -1;
  for (const auto& candidate : candidates) {
    if (candidate.snapshotIndex <= previous || candidate.snapshotIndex >= static_cast<std::int64_t>(displayCount)) {
      __builtin_trap();
    }
    previous = candidate.snapshotIndex;
    if (!std::ranges::is_sorted(candidate.reasons, orvelo::ReasonTextOrder{})) __builtin_trap();
    switch (candidate.score) {
      case -30: case -10: case 0: case 20: case 60: case 80: break;
      default: __builtin_trap();
    }
  }
}

void exerciseScoring(const DisplayModelCatalog& catalog, std::uint8_t flags, std::uint32_t product,
                     std::optional<std::int64_t> observed, const std::string& spec) {
  using namespace orvelo;
  std::vector<DisplayModelKey> keys;
  for (const auto& [key, records] : catalog.records()) keys.push_back(key);
  static constexpr double kShapes[4][2] = {{1920, 1080}, {1920, 1200}, {1080, 1920}, {1280, 1024}};
  std::vector<DisplayInfo> displays;
  for (std::size_t i = 0; i < spec.size() && i < 8; ++i) {
    const auto b = static_cast<std::uint8_t>(spec[i]);
    std::optional<DisplayIdentity> identity;
    if (b & 3) identity = testing::displayIdentity(b & 3);
    const unsigned builtinBits = (b >> 2) & 3;
    const std::optional<bool> builtin = builtinBits == 0 ? std::optional<bool>() : std::optional<bool>(builtinBits == 1);
    std::optional<DisplayModelKey> key;
    if (((b >> 4) & 1) && !keys.empty()) key = keys[(product + i) % keys.size()];
    const auto& shape = kShapes[b >> 6];
    displays.emplace_back(Rect(static_cast<double>(i) * 4000, 0, shape[0], shape[1]), identity, spec,
                          static_cast<std::uint32_t>(i + 1), builtin, 0,
                          key, std::string(spec.substr(0, b & 7)));
  }
  const DisplayTopology topology(std::move(displays));

  std::vector<CompatibilityHint::Display> documented;
  for (const auto& [key, records] : catalog.records()) {
    if (documented.size() == 3) break;
    const auto& record = records.front();
    documented.push_back({record.brand, record.model, {"ev"},
                          {{record.manufacturerModelNumber, observed.value_or(2) % 12, "ev"}}});
  }
  const MonitorAutoDetector::DocumentedDisplays given =
      (flags & 8) ? MonitorAutoDetector::DocumentedDisplays(documented) : std::nullopt;
  const bool modelOnly = flags & 16;
  const TouchscreenFingerprint fingerprint{
      InstanceKey{modelOnly ? InstanceKeyTier::modelOnly : InstanceKeyTier::serialNumber, 0x1234, 0x5678,
                  modelOnly ? "" : "SN"},
      TouchscreenModel(0x1234, 0x5678, 32767, 18431, 10)};

  checkCandidates(MonitorAutoDetector::scoreDisplays(topology, &fingerprint, modelOnly, given, &catalog, observed),
                  topology.displays().size());
  const auto resolution =
      MonitorAutoDetector::resolve(DetectionTrigger::automatic, topology, &fingerprint, flags >> 5, nullptr,
                                   TargetState::unowned({}), &catalog, given);
  const auto count = static_cast<std::int64_t>(topology.displays().size());
  if (const auto* selected = std::get_if<MonitorAutoResolution::Selected>(&resolution.value)) {
    if (selected->candidate.snapshotIndex < 0 || selected->candidate.snapshotIndex >= count) __builtin_trap();
  } else if (const auto* ambiguous = std::get_if<MonitorAutoResolution::Ambiguous>(&resolution.value)) {
    if (ambiguous->candidates.empty()) __builtin_trap();
    for (const auto& candidate : ambiguous->candidates) {
      if (candidate.snapshotIndex < 0 || candidate.snapshotIndex >= count) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 7;
  if (size < kHeader) return 0;
  const std::uint8_t flags = data[0];
  const std::uint32_t manufacturer = (std::uint32_t{data[1]} << 8) | data[2];
  const std::uint32_t product = (std::uint32_t{data[3]} << 8) | data[4];
  const std::optional<std::int64_t> observed = (flags & 4) ? std::optional<std::int64_t>(data[5]) : std::nullopt;
  const std::size_t nameLength = std::min<std::size_t>(data[6], size - kHeader);
  const std::string name(reinterpret_cast<const char*>(data + kHeader), nameLength);
  const std::span<const std::uint8_t> list(data + kHeader + nameLength, size - kHeader - nameLength);

  const auto catalog = DisplayModelCatalog::fromBuiltInList(list);
  if (!catalog) return 0;
  std::optional<DisplayModelKey> key;
  if ((flags & 1) && (flags & 2) && !catalog->records().empty()) {
    key = std::next(catalog->records().begin(), static_cast<std::ptrdiff_t>(product % catalog->records().size()))->first;
  } else if (flags & 1) {
    key = DisplayModelKey::make(manufacturer, product);
  }
  exercise(*catalog, key, name, observed);
  exerciseScoring(*catalog, flags, product, observed, name);
  return 0;
}
