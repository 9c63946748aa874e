/*
 * Builds Device Mode write plans from parsed feature reports. modeLayout picks the single usable
 * Device Mode field, and candidates reads that report through the caller's ReadReport, infers the
 * current mode by trial patching, and filters the profile, learned and descriptor candidates into
 * plans. The remaining functions judge a learned candidate or a built plan without reading
 * anything.
 */
#include "activation/FeatureModePlan.h"

#include <algorithm>

#include "activation/FeatureFieldPatch.h"
#include "decoding/HidUsages.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Report = HIDFeatureLayout::Report;
using Source = ActivationCandidate::Source;

constexpr std::int64_t kMultiInput = 2;
// The highest mode value plans consider; values above it are vendor modes never written.
constexpr std::int64_t kHighestPlannedMode = 3;

// Points into the caller's span of reports, so it is valid only while that span is.
struct ModeLayout {
  const Report* report = nullptr;
  FeatureFieldPatch::Field field;
};

bool isUsage(const HIDFeatureLayout::Field& field, std::uint32_t usage) {
  return field.usagePage == hid::kPageDigitizer && field.usage == usage;
}

// The one report and the one Device Mode field plans may write, or nothing when the descriptor
// leaves any doubt which field that is.
std::optional<ModeLayout> modeLayout(std::span<const Report> reports) {
  // A second report carrying a Device Mode field makes the choice ambiguous, so nothing is
  // returned.
  const Report* modeReport = nullptr;
  for (const auto& report : reports) {
    const bool hasMode = std::any_of(report.fields.begin(), report.fields.end(),
                                     [](const auto& f) { return isUsage(f, hid::kUsageDeviceMode); });
    if (!hasMode) continue;
    if (modeReport != nullptr) return std::nullopt;
    modeReport = &report;
  }
  if (modeReport == nullptr) return std::nullopt;

  // Within the chosen report, a repeated Device Mode or Device Identifier field also gives
  // nothing.
  const HIDFeatureLayout::Field* mode = nullptr;
  const HIDFeatureLayout::Field* identifier = nullptr;
  for (const auto& field : modeReport->fields) {
    if (isUsage(field, hid::kUsageDeviceMode)) {
      if (mode != nullptr) return std::nullopt;
      mode = &field;
    } else if (isUsage(field, hid::kUsageDeviceIdentifier)) {
      if (identifier != nullptr) return std::nullopt;
      identifier = &field;
    }
  }
  // mode is always set here, since the report was chosen for having a Device Mode field. The field
  // must be flagged configurationApplication and stableAbsolute, and its range must start at 0 and
  // reach at least 2 so that multi-input is writable.
  if (!mode->configurationApplication || !mode->stableAbsolute || mode->logicalMinimum != 0 ||
      mode->logicalMaximum <= 1) {
    return std::nullopt;
  }
  // An identifier field is optional, but when present it must match the mode field's
  // configurationApplication flag and be stableAbsolute.
  if (identifier != nullptr &&
      (identifier->configurationApplication != mode->configurationApplication || !identifier->stableAbsolute)) {
    return std::nullopt;
  }
  return ModeLayout{modeReport, {.bitOffset = mode->bitOffset,
                                 .bitWidth = mode->bitWidth,
                                 .logicalMinimum = 0,
                                 .logicalMaximum = mode->logicalMaximum}};
}

std::optional<Bytes> patch(const ModeLayout& layout, std::int64_t value, std::span<const std::uint8_t> payload) {
  auto patched = FeatureFieldPatch::apply(value, layout.field, layout.report->payloadLength, payload);
  if (!patched) return std::nullopt;
  return std::move(*patched);
}

}  // namespace

std::vector<FeatureModePlan> FeatureModePlan::candidates(std::span<const Report> reports,
                                                         const std::optional<ActivationCandidate>& preferred,
                                                         const std::optional<ActivationCandidate>& learned,
                                                         const ReadReport& read) {
  const auto layout = modeLayout(reports);
  if (!layout || !read) return {};
  const std::uint8_t reportID = layout->report->id;
  const std::int64_t payloadLength = layout->report->payloadLength;
  const auto current = read(reportID);
  if (!current) return {};

  // The read must be this report in wire form: its ID byte first unless it is report 0.
  std::span<const std::uint8_t> payload;
  if (reportID != 0) {
    // For report 5 with a 3-byte payload, the read must be 4 bytes beginning with 0x05, and the
    // payload is the last 3.
    if (static_cast<std::int64_t>(current->size()) != payloadLength + 1 || current->front() != reportID) return {};
    payload = std::span<const std::uint8_t>(*current).subspan(1);
  } else {
    if (static_cast<std::int64_t>(current->size()) != payloadLength) return {};
    payload = *current;
  }

  // Only a controller in mouse or single-input mode gets plans: one already in mode 2 or 3 needs
  // none, and one holding a larger, unknown value is left as it is.
  const std::int64_t highest = std::min(layout->field.logicalMaximum, kHighestPlannedMode);
  std::optional<std::int64_t> currentMode;
  // Finds the value the field holds by writing each value in turn and keeping the first one that
  // leaves the payload unchanged. A field holding 1 changes under 0 and matches under 1, while a
  // field holding a value above highest matches none.
  for (std::int64_t v = 0; v <= highest && !currentMode; ++v) {
    const auto patched = patch(*layout, v, payload);
    if (patched && std::equal(patched->begin(), patched->end(), payload.begin(), payload.end())) currentMode = v;
  }
  if (!currentMode || *currentMode > 1) return {};

  const auto descriptorPayload = patch(*layout, kMultiInput, payload);
  // These are the payloads a plan may write: mode 2 only when the field's maximum is 2, and modes
  // 2 and 3 when it is 3 or more.
  std::vector<Bytes> allowed;
  for (std::int64_t v = kMultiInput; v <= highest; ++v) {
    if (auto patched = patch(*layout, v, payload)) allowed.push_back(std::move(*patched));
  }

  std::vector<ActivationCandidate> ordered;
  if (preferred && preferred->source == Source::knownProfile) ordered.push_back(*preferred);
  // A learned candidate is used only when it equals the current payload with 2 written in. It
  // therefore coincides with the descriptor candidate, which the repeat check below drops, so
  // there are at most two plans.
  if (learned && learned->source == Source::learned && descriptorPayload && learned->payload == *descriptorPayload) {
    ordered.push_back(*learned);
  }
  if (descriptorPayload) ordered.push_back({reportID, *descriptorPayload, Source::descriptorField});

  std::vector<FeatureModePlan> plans;
  for (auto& candidate : ordered) {
    // Each candidate must target this report and write an allowed payload. A profile candidate for
    // another report, or one that changes other bits, is dropped.
    if (candidate.reportID != reportID) continue;
    if (std::find(allowed.begin(), allowed.end(), candidate.payload) == allowed.end()) continue;
    const bool repeated = std::any_of(plans.begin(), plans.end(),
                                      [&](const auto& plan) { return plan.candidate.payload == candidate.payload; });
    if (repeated) continue;
    Bytes updated = candidate.wireReport();
    plans.push_back({std::move(candidate), *current, std::move(updated)});
  }
  return plans;
}

bool FeatureModePlan::canConsiderLegacyCandidate(const ActivationCandidate& candidate,
                                                 std::span<const Report> reports) {
  const auto layout = modeLayout(reports);
  // Only a learned candidate for the single Device Mode report, with a payload of that report's
  // length, qualifies. It passes when writing 2 into its own payload changes nothing, that is,
  // when it already holds multi-input mode.
  if (!layout || layout->report->id != candidate.reportID || candidate.source != Source::learned) return false;
  if (layout->report->payloadLength != static_cast<std::int64_t>(candidate.payload.size())) return false;
  const auto patched = patch(*layout, kMultiInput, candidate.payload);
  return patched && *patched == candidate.payload;
}

bool FeatureModePlan::canStartWithoutObservedTouch(bool hasScopedSuccess) const {
  switch (candidate.source) {
    case Source::knownProfile:
    case Source::learned:
      return true;
    case Source::descriptorField:
      return hasScopedSuccess;
    case Source::genericPattern:
    case Source::learnedVID:
      return false;
  }
  return false;
}

bool FeatureModePlan::canWaitForNaturalTouch(std::int64_t maximumObservedContacts, bool hasScopedSuccess) const {
  // Only a controller that has reported no contacts at all may be waited on; any other count,
  // negative included, answers false.
  if (maximumObservedContacts != 0) return false;
  switch (candidate.source) {
    case Source::knownProfile:
      return true;
    case Source::descriptorField:
    case Source::learned:
      return hasScopedSuccess;
    case Source::genericPattern:
    case Source::learnedVID:
      return false;
  }
  return false;
}

}  // namespace orvelo
