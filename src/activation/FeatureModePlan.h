#pragma once
// Device Mode write plans: from a controller's parsed feature reports and the current content of
// its Device Mode report, a short ordered list of writes that each change the Device Mode field
// (Digitizer page, usage 0x52: 0 mouse, 1 single-input, 2 multi-input) and nothing else. Each plan
// carries the report as read and the report to write, both in wire form, so that a write can be
// read back and undone. Pure functions; nothing here touches a device.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "activation/ActivationCandidate.h"
#include "decoding/HIDFeatureLayout.h"
#include "foundation/Result.h"

namespace orvelo {

struct FeatureModePlan {
  // How restoring a plan's original report ended. Stored by its text.
  enum class RestoreOutcome {
    alreadyOriginal,      // the report read before restoring already was the original
    restored,             // it was the updated report; the original was written and read back
    unsafeCurrentReport,  // unreadable, or neither original nor updated: nothing was written
    unconfirmed,          // the original was written but the read after it failed or differs
  };

  // The current wire form of a feature report, or nothing when it cannot be had.
  using ReadReport = std::function<std::optional<std::vector<std::uint8_t>>(std::uint8_t reportID)>;

  ActivationCandidate candidate;             // report ID, payload without the ID byte, source
  std::vector<std::uint8_t> originalWireReport;  // as read when the plan was built
  std::vector<std::uint8_t> updatedWireReport;   // the candidate in wire form; same length as the original

  // At most two plans, in trial order: the profile's candidate, the learned one, the descriptor's
  // value 2, each kept only when it writes 2 (or 3, when the field allows it) into the current
  // report and no earlier plan writes the same payload. Empty unless there is exactly one usable
  // Device Mode field, its report reads back in the right form, and the controller is in mode 0 or 1.
  static std::vector<FeatureModePlan> candidates(std::span<const HIDFeatureLayout::Report> reports,
                                                 const std::optional<ActivationCandidate>& preferred,
                                                 const std::optional<ActivationCandidate>& learned,
                                                 const ReadReport& read);

  // Whether a learned activation already writes multi-input mode into this controller's one
  // Device Mode report, so that the controller may be captured without watching it first.
  static bool canConsiderLegacyCandidate(const ActivationCandidate& candidate,
                                         std::span<const HIDFeatureLayout::Report> reports);

  // `hasScopedSuccess`: this very plan succeeded before in the attachment's current scope.
  bool canStartWithoutObservedTouch(bool hasScopedSuccess) const;
  bool canWaitForNaturalTouch(std::int64_t maximumObservedContacts, bool hasScopedSuccess) const;

  friend bool operator==(const FeatureModePlan&, const FeatureModePlan&) = default;
};

// Whether two plans make the same write: report ID, payload, original and updated wire report.
// Where the candidate came from does not count (a learned and a descriptor plan may coincide).
inline bool writesSameReport(const FeatureModePlan& a, const FeatureModePlan& b) {
  return a.candidate.reportID == b.candidate.reportID && a.candidate.payload == b.candidate.payload &&
         a.originalWireReport == b.originalWireReport && a.updatedWireReport == b.updatedWireReport;
}

// Whether the restore ended with the original report confirmed on the device.
constexpr bool originalConfirmed(FeatureModePlan::RestoreOutcome outcome) {
  switch (outcome) {
    case FeatureModePlan::RestoreOutcome::alreadyOriginal:
    case FeatureModePlan::RestoreOutcome::restored:
      return true;
    case FeatureModePlan::RestoreOutcome::unsafeCurrentReport:
    case FeatureModePlan::RestoreOutcome::unconfirmed:
      return false;
  }
  return false;
}

template <>
struct EnumText<FeatureModePlan::RestoreOutcome> {
  using O = FeatureModePlan::RestoreOutcome;
  static constexpr std::array<std::pair<O, std::string_view>, 4> entries{{
      {O::alreadyOriginal, "alreadyOriginal"},
      {O::restored, "restored"},
      {O::unsafeCurrentReport, "unsafeCurrentReport"},
      {O::unconfirmed, "unconfirmed"},
  }};
};

}  // namespace orvelo
