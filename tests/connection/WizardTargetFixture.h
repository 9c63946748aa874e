#pragma once
// The setup wizard's target on the mode history harness: a captured, idle touchscreen whose
// report 3 reads 03 00 00, with its Device Mode plan (from the descriptor or from a reviewed
// profile) and candidate sequence, made the target by asking for the wizard's candidates.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceSetupCheck.h"
#include "connection/ModeWriteFixture.h"

namespace orvelo::testsupport {

enum class WizardProfile {
  none,       // the plan comes from the descriptor's Device Mode field
  bound,      // a reviewed profile bound to this descriptor supplies the plan
  unbound,    // the same profile without a descriptor hash
};

// `buttonReport`: the report of the mouse-mode button the profile tells to watch.
inline void writeReviewedProfile(const std::filesystem::path& folder, const std::optional<std::string>& descriptorHash,
                                 std::optional<int> buttonReport = std::nullopt) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "reviewed.json")
      << R"({"schemaVersion": 2, "id": "reviewed", "name": "Reviewed touchscreen",)"
      << R"( "matchers": [{"vid": "0x1234", "pid": "0x5678"}],)"
      << R"( "quirks": {"featureReportActivation": [{"reportID": 3, "bytes": "02 00", "reportType": "feature")"
      << (descriptorHash ? R"(, "descriptorHash": ")" + *descriptorHash + "\"" : std::string())
      << (buttonReport ? R"(, "passiveButtonReportID": )" + std::to_string(*buttonReport) : std::string()) << "}]}}";
}

// The same report with the Device Mode field set to 3 instead of 2: a second, distinct plan.
inline FeatureModePlan alternativeTo(const FeatureModePlan& first) {
  FeatureModePlan plan = first;
  plan.candidate = ActivationCandidate{ModeHistoryHarness::kModeReport, {0x03, 0x00}, ActivationCandidate::Source::descriptorField};
  plan.updatedWireReport = {ModeHistoryHarness::kModeReport, 0x03, 0x00};
  return plan;
}

// The wizard's target: a captured, idle touchscreen whose report 3 reads 03 00 00, with its first
// Device Mode plan and candidate sequence, made the target by asking for the wizard's candidates.
struct WizardTarget {
  ModeHistoryHarness h;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<SimHidDevice> device;
  std::shared_ptr<InputStreamObservation> observation;
  std::vector<std::uint8_t> report;  // the offered candidate, report ID first

  // `plans`: how many distinct plans the sequence holds (the descriptor's, then value 3).
  // `descriptor`: the controller's own instead of the harness's; `buttonReport`: as the profile's.
  explicit WizardTarget(WizardProfile profile = WizardProfile::none, int plans = 1,
                        std::optional<std::vector<std::uint8_t>> descriptor = std::nullopt,
                        std::optional<int> buttonReport = std::nullopt) {
    if (descriptor) {
      h.descriptor = std::move(*descriptor);
      h.descriptorHash = sha256Hex(h.descriptor);
    }
    if (profile != WizardProfile::none) {
      writeReviewedProfile(h.folder.path() / "profiles",
                           profile == WizardProfile::bound ? std::optional(h.descriptorHash) : std::nullopt,
                           buttonReport);
      h.profiles = std::make_shared<DeviceProfileStore>(h.folder.path() / "profiles", std::nullopt);
    }
    // Nothing is captured or tried on plugging: the test captures by hand.
    DeviceConnectionTestAccess::setCaptureAllowed(h.layer(), false);
    device = h.plug();
    layer().setDelegate(delegate);
    if (profile == WizardProfile::none) {
      h.plan(device);
    } else {
      const auto layouts = HIDFeatureLayout::parse(h.descriptor, HIDFeatureLayout::kFeatureTag);
      const std::vector<FeatureReportProbe::ReportInfo> reports{{.reportID = ModeHistoryHarness::kModeReport,
                                                                 .currentValue = ModeHistoryHarness::kOriginal}};
      const ActivationCandidate exact{ModeHistoryHarness::kModeReport, {0x02, 0x00}, ActivationCandidate::Source::knownProfile};
      DeviceConnectionTestAccess::planDeviceModes(layer(), h.record(device), *device, h.descriptorHash, *layouts,
                                                  reports, exact, std::nullopt, h.fingerprintOf(*device), std::nullopt);
    }
    if (plans == 2) {
      const auto first = record().modePlan.value();
      record().modeSequence = ModeCandidateSequence(record().modeSequence->scope(), {first, alternativeTo(first)});
    }
    observation = h.connect(device);
    DeviceConnectionTestAccess::setCaptureAllowed(layer(), true);
    record().captureLease = TouchCaptureLease::capturedAt(h.clock->uptime());
    const auto offered = layer().setupCheck().wizardCandidates();
    EXPECT_EQ(offered.size(), 1u);
    if (!offered.empty()) report = offered.front().wireReport();
  }

  DeviceConnection& layer() { return h.layer(); }
  HIDDeviceKey key() const { return device->key(); }
  DiscoveredTouchscreen& record() { return *h.record(device); }
  const std::vector<std::string>& log() { return h.activationLog(device); }

  // Writes the offered candidate and lets the wizard's trial start observing it.
  void writeAndObserve() {
    ASSERT_EQ(layer().setupCheck().applyWizardActivation(report), ActivationSendResult::submitted());
    AdaptationTrial trial;
    ASSERT_TRUE(trial.begin(*layer().setupCheck().wizardInputEpoch(), h.clock->uptime()));
    layer().setupCheck().recordWizardModeTrial(trial);
    ASSERT_EQ(record().modeSequence->phase(), ModeCandidateSequence::Phase::observing);
  }

  // The user said nothing happened; the next mode is prepared when there is one.
  std::optional<ModeCandidateSequence::Continuation> noResponse() {
    layer().setupCheck().recordWizardModeNoResponse();
    return layer().setupCheck().prepareNextWizardModeAfterNoResponse();
  }

  // One frame decoded from a raw report of the current epoch, as the report path hands it over.
  void rawFrame(const TouchFrame& points) {
    record().serialRawFrameEpoch = observation->inputEpoch().generation();
    DeviceConnectionTestAccess::onTouchFrame(layer(), points, key(), ObservedFrameOrigins::Origin::descriptorReport);
    record().serialRawFrameEpoch.reset();
  }
};

}  // namespace orvelo::testsupport
