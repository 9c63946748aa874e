// The passive listener's proofs of a touch: tip switches and the mouse-mode button on the element
// path, the listened input report on the report path, the hand-over to capture (also inside a
// capture selection) and the timed Device Mode re-reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "connection/CaptureRig.h"
#include "connection/HybridFeedFixture.h"
#include "foundation/Crypto.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using testsupport::CaptureRig;
using testsupport::touchscreenScript;
using testsupport::twoFingerScreen;
using Access = DeviceConnectionTestAccess;
using Progress = SupportDiagnosticPackage::PassiveTouchProgress;

// Element values sent straight to the listener, timed relative to the start of listening.
struct ElementDriver {
  CaptureRig& rig;
  std::shared_ptr<SimHidDevice> device;

  std::uint64_t since() const { return *rig.record(*device)->passiveSince; }
  void value(std::uint32_t cookie, std::int64_t integer, std::int64_t ticksAfterStart = 1) {
    // Looks the element up by cookie in the device's element tree; a missing cookie fails the
    // assertion and returns from this helper only, so the caller's later checks still run.
    const auto* element = testsupport::elementOf(*device, cookie);
    ASSERT_NE(element, nullptr);
    // The timestamp is the start of listening plus ticksAfterStart, so the default 1 lands just
    // after the start, and -1 lands one tick before it, as in a finger already down when listening
    // began.
    Access::passiveValue(*rig.layer, device->key(),
                         HidInputValue{element, integer, since() + static_cast<std::uint64_t>(ticksAfterStart)});
  }
};

TEST(PassiveListener, ElementValuesProveATouchOnlyByAPressAndTheLiftOfEverythingPressed) {
  // tip1 and tip2 pick the first and second Tip Switch cookie, and button picks the single Button
  // 1 cookie.
  enum Element { tip1, tip2, button };
  struct Step {
    Element element;
    std::int64_t value;
    std::int64_t ticksAfterStart = 1;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Progress progress;
  };
  // Only a press followed by the lift of every pressed element reaches completedContact. A press
  // dated before the start leaves the later lift with nothing to end, so progress stops at
  // inputSeen. A repeated press on one tip still needs just one lift. A value of 2 is not a lift,
  // so the contact stays open.
  const std::vector<Case> cases{
      {"a finger already down at start", {{tip1, 1, -1}, {tip1, 0}}, Progress::inputSeen},
      {"two tips, one lifted", {{tip1, 1}, {tip2, 1}, {tip1, 0}}, Progress::waitingForLift},
      {"two tips, both lifted", {{tip1, 1}, {tip2, 1}, {tip1, 0}, {tip2, 0}}, Progress::completedContact},
      {"a repeated press", {{tip1, 1}, {tip1, 1}, {tip1, 0}}, Progress::completedContact},
      {"the mouse-mode button", {{button, 1}, {button, 0}}, Progress::completedContact},
      {"a value that is neither 0 nor 1", {{tip1, 1}, {tip1, 2}}, Progress::waitingForLift},
  };
  for (const auto& c : cases) {
    // A fresh rig per case keeps one case's progress and connection from leaking into the next.
    CaptureRig rig;
    const auto device = rig.plug(touchscreenScript(fixtures::TouchScreenWithMouse{}.descriptor()));
    const auto record = rig.record(*device);
    ASSERT_TRUE(rig.listening(*device)) << c.name;
    const auto tips = testsupport::cookiesOf(*device, hid::kPageDigitizer, hid::kUsageTipSwitch);
    const auto buttons = testsupport::cookiesOf(*device, hid::kPageButton, 1);
    ASSERT_EQ(tips.size(), 2u);
    ASSERT_EQ(buttons.size(), 1u);
    // The listener itself must have found the same Button 1 cookie that this test looks up, or the
    // button case would drive an element the listener ignores.
    EXPECT_EQ(record->passiveButtonCookie, buttons.front()) << c.name;

    ElementDriver driver{rig, device};
    for (const auto& step : c.steps) {
      const std::uint32_t cookie = step.element == button ? buttons.front() : tips.at(step.element == tip1 ? 0 : 1);
      driver.value(cookie, step.value, step.ticksAfterStart);
    }
    // Progress is read before the main queue runs: the proof is recorded synchronously, while the
    // hand-over to capture is queued.
    EXPECT_EQ(record->passiveTouchProgress, c.progress) << c.name;
    rig.h.mainQueue->runUntilIdle();
    // Only a completed contact may hand the device over to capture; every other progress must
    // leave it unconnected after the queue drains.
    EXPECT_EQ(rig.connected(*device), c.progress == Progress::completedContact) << c.name;
  }
}

// Reports still waiting when a listening window opens (on a node another reader kept open) or
// opens again after a wake were sent before it: they prove no touch.
TEST(PassiveListener, ReportsQueuedBeforeAListeningWindowStartsProveNothing) {
  struct Case {
    const char* name;
    bool wake;
  };
  for (const auto& c : {Case{"listening starts", false}, Case{"listening starts again after a wake", true}}) {
    CaptureRig rig;
    const auto device = rig.plug(touchscreenScript(twoFingerScreen().descriptor()));
    const auto record = rig.record(*device);
    ASSERT_TRUE(rig.listening(*device)) << c.name;
    // Without a wake, a shared open keeps the node open while listening stops, so the press and
    // lift below sit waiting on it when listening starts again.
    if (!c.wake) {
      ASSERT_EQ(device->open(HidOpenMode::shared), HidStatus::success);
      Access::stopListening(*rig.layer, record);
    }
    const auto screen = twoFingerScreen();
    // Press and lift are both sent before the window reopens, so a listener that counted them
    // would see a full contact.
    device->sendReport(screen.report({{.tip = true, .contactId = 1, .x = 100, .y = 100}}, 1));
    device->sendReport(screen.report({{.tip = false, .contactId = 1, .x = 100, .y = 100}}, 0));
    if (c.wake) {
      rig.layer->reactivateAll();
    } else {
      Access::startListening(*rig.layer, record);
    }
    rig.h.mainQueue->runUntilIdle();
    EXPECT_NE(record->passiveTouchProgress, Progress::completedContact) << c.name;
    EXPECT_FALSE(rig.connected(*device)) << c.name;
    // The same tap made after the window opened does prove a touch, so the rejection above came
    // from the reports' timing, not from the device.
    rig.tap(*device);
    EXPECT_TRUE(rig.connected(*device)) << c.name << ": a touch after the start counts";
  }
}

// A controller whose element tree has no Tip Switch: a single-slot hybrid touch report (report 1)
// and a mouse application (report 2) whose Button 1 is the mouse-mode button. Only its reports
// show touches, and only the button proves one on the element path.
SimHidDevice::Script hybridScreenWithMouseButton() {
  // Builds a mouse application on report 2: one Button 1 bit plus seven constant padding bits, one
  // byte in all.
  HidDescriptorBuilder mouse;
  mouse.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageMouse).collection(hid::kApplication);
  mouse.reportId(2);
  mouse.usage(hid::kUsagePointer).collection(hid::kPhysical);
  mouse.usagePage(hid::kPageButton).usageMinimum(1).usageMaximum(1).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  mouse.bits(7, 1).input(hid::kConstant);
  mouse.endCollection();
  mouse.endCollection();
  // The mouse collection is appended after the hybrid touch descriptor, so report 1 stays the
  // touch report and report 2 the mouse.
  auto descriptor = testsupport::hybridDescriptor();
  const auto tail = mouse.bytes();
  descriptor.insert(descriptor.end(), tail.begin(), tail.end());
  auto script = touchscreenScript(descriptor);
  std::vector<HIDElement> kept;
  // A device built without its two other arguments serves only to parse the descriptor into
  // elements.
  const SimHidDevice unplugged(script, nullptr, nullptr);
  for (const auto& element : unplugged.elements()) {
    // Every Digitizer Tip Switch is dropped from the element tree, so the element path can prove a
    // touch through the button alone.
    if (!(element.usagePage == hid::kPageDigitizer && element.usage == hid::kUsageTipSwitch)) kept.push_back(element);
  }
  script.elements = std::move(kept);
  return script;
}

// A touch proven by the mouse-mode button hands over the listened report's descriptor when the
// report's hybrid observation has proven a release of its own, so the capture keeps that proof.
TEST(PassiveListener, AHybridReleaseProvenWhileListeningIsKeptByTheCapture) {
  using testsupport::HybridFeed;
  struct Case {
    const char* name;
    std::function<void(HybridFeed&)> feed;
    bool kept;
  };
  const std::vector<Case> cases{
      {"one finger swept and lifted", [](HybridFeed& f) { f.verifiedSingleRelease(); }, true},
      {"two independent fingers lifted", [](HybridFeed& f) { f.verifiedPairRelease(); }, true},
      {"nothing proven", [](HybridFeed&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    const auto device = rig.plug(hybridScreenWithMouseButton());
    const auto record = rig.record(*device);
    ASSERT_TRUE(rig.listening(*device));
    // The button cookie and a hybrid descriptor input must both exist before the observation is
    // swapped in, or the check below would test nothing.
    ASSERT_TRUE(record->passiveButtonCookie);
    ASSERT_TRUE(record->passiveDescriptorInput && record->passiveDescriptorInput->hybrid);
    HybridFeed feed;
    c.feed(feed);
    // Replaces the listener's hybrid observation with the one the feed built, which holds a proven
    // release in the two kept cases and nothing in the last one.
    record->passiveDescriptorInput->hybrid = feed.observation;

    ElementDriver driver{rig, device};
    driver.value(*record->passiveButtonCookie, 1);
    // The release comes one tick after the press, so the pair forms a full contact on the button.
    driver.value(*record->passiveButtonCookie, 0, 2);
    rig.h.mainQueue->runUntilIdle();
    ASSERT_TRUE(rig.connected(*device));
    const auto snapshot = rig.layer->liveDiagnosticSnapshot(device->key());
    ASSERT_TRUE(snapshot);
    const auto& log = snapshot->activationLog;
    // The retention log line must appear exactly when the observation held a proven release.
    EXPECT_EQ(std::find(log.begin(), log.end(), "Verified passive hybrid touch retained across exclusive capture") !=
                  log.end(),
              c.kept);
  }
}

// Listening on the report path too: a capture that ended for a lost display, with no display to
// return to, is proven by its decoded reports.
std::shared_ptr<DiscoveredTouchscreen> listenToReports(CaptureRig& rig, const SimHidDevice& device) {
  const auto record = rig.record(device);
  // Listening is stopped and restarted so that startListening sees the targetUnavailable release
  // reason and sets up listening on the report path.
  Access::stopListening(*rig.layer, record);
  record->lastReleaseReason = CaptureReleaseReason::targetUnavailable;
  Access::startListening(*rig.layer, record);
  // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; callers
  // then read passiveDescriptorReport directly.
  EXPECT_NE(record->passiveDescriptorInput, nullptr);
  return record;
}

// Wraps bytes as a successful input report whose length is always the byte count.
HidInputReport inputReport(std::uint32_t reportID, const std::vector<std::uint8_t>& bytes, std::uint64_t timestamp) {
  return HidInputReport{.result = HidStatus::success, .type = HidReportType::input, .reportID = reportID,
                        .bytes = bytes, .length = bytes.size(), .timestamp = timestamp};
}

TEST(PassiveListener, AReportIsDecodedAtItsPayloadLengthOrOneMoreOnlyWithAReportID) {
  struct Case {
    const char* name;
    std::uint8_t reportId;
    int extraBytes;      // beyond the payload (a numbered report's ID byte counts as one)
    bool withIdByte;     // the report ID leads the bytes
    bool decoded;
  };
  // A numbered report is accepted at the payload length or one byte more, the extra byte being its
  // ID. An unnumbered report is accepted only at the payload length. So with payload P, P and P+1
  // pass for report 1 and P+2 is rejected, while for report 0 only P passes.
  const std::vector<Case> cases{
      {"numbered, ID byte first", 1, 1, true, true},
      {"numbered, payload alone", 1, 0, false, true},
      {"numbered, two bytes over", 1, 2, true, false},
      {"unnumbered, payload alone", 0, 0, false, true},
      {"unnumbered, one byte over", 0, 1, false, false},
  };
  for (const auto& c : cases) {
    const fixtures::MultiFingerTouchScreen screen{.fingers = 2, .reportId = c.reportId, .featureReportId = std::nullopt};
    CaptureRig rig;
    const auto device = rig.plug(touchscreenScript(screen.descriptor()));
    const auto record = listenToReports(rig, *device);
    ASSERT_EQ(record->passiveDescriptorReport->reportID, c.reportId) << c.name;

    // An empty contact list gives a report with every finger lifted, and for a numbered report the
    // ID byte comes first.
    auto bytes = screen.report({}, 0);  // all lifted
    if (c.reportId != 0 && !c.withIdByte) bytes.erase(bytes.begin());
    const auto wanted = static_cast<std::size_t>(screen.payloadLength() + c.extraBytes);
    // Pads with zero bytes, or truncates, to payload length plus the extra. For "numbered, two
    // bytes over" the ID byte is kept and the length becomes P+2.
    bytes.resize(wanted, 0);
    Access::passiveReport(*rig.layer, device->key(), inputReport(c.reportId, bytes, *record->passiveSince + 1));
    EXPECT_EQ(record->passiveDescriptorReport->decodedReports, c.decoded ? 1u : 0u) << c.name;
    EXPECT_EQ(record->passiveDescriptorReport->rejectedReports, c.decoded ? 0u : 1u) << c.name;
  }
}

TEST(PassiveListener, ReportsOutOfOrderAreCountedAndOtherwiseIgnored) {
  const auto screen = twoFingerScreen();
  CaptureRig rig;
  const auto device = rig.plug(touchscreenScript(screen.descriptor()));
  const auto record = listenToReports(rig, *device);
  const auto since = *record->passiveSince;
  const auto down = screen.report({{.tip = true, .contactId = 1, .x = 10, .y = 10}}, 1);
  const auto up = screen.report({{.tip = false, .contactId = 1, .x = 10, .y = 10}}, 0);
  const auto send = [&](const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
    Access::passiveReport(*rig.layer, device->key(), inputReport(1, bytes, at));
  };

  // A timestamp before the start of listening proves nothing and leaves progress at
  // waitingForInput.
  send(down, since - 1);  // before listening began
  EXPECT_EQ(record->passiveTouchProgress, Progress::waitingForInput);
  send(down, since + 10);
  EXPECT_EQ(record->passiveTouchProgress, Progress::waitingForLift);
  // A timestamp equal to the last accepted one counts as out of order, just as an older one does.
  send(up, since + 10);  // not newer than the last one
  send(up, since + 9);
  // Three unordered callbacks: the one dated before the start, the repeat at +10 and the older one
  // at +9.
  EXPECT_EQ(record->passiveDescriptorReport->unorderedCallbacks, 3u);
  EXPECT_EQ(record->passiveTouchProgress, Progress::waitingForLift);

  // Only a report strictly newer than +10 may lift the finger and complete the contact.
  send(up, since + 11);
  EXPECT_EQ(record->passiveTouchProgress, Progress::completedContact);
  rig.h.mainQueue->runUntilIdle();
  EXPECT_TRUE(rig.connected(*device));
}

TEST(PassiveListener, InACaptureSelectionOnlyATouchOnOneScreenAloneWins) {
  CaptureRig rig;
  const auto a = rig.plug(touchscreenScript(twoFingerScreen().descriptor()));
  const auto b = rig.plug(touchscreenScript(twoFingerScreen().descriptor(), 0x1111, 0x2222));
  auto& selection = Access::captureSelection(*rig.layer);
  // An empty selection is created and both attachments are named as candidates, so touches on
  // either are judged against each other.
  selection.emplace();
  selection->candidates = {rig.record(*a)->attachmentID, rig.record(*b)->attachmentID};
  ElementDriver onA{rig, a};
  ElementDriver onB{rig, b};
  const auto tipA = testsupport::cookiesOf(*a, hid::kPageDigitizer, hid::kUsageTipSwitch).front();
  const auto tipB = testsupport::cookiesOf(*b, hid::kPageDigitizer, hid::kUsageTipSwitch).front();

  onA.value(tipA, 1);
  onB.value(tipB, 1);
  onA.value(tipA, 0, 2);
  rig.h.mainQueue->runUntilIdle();
  // A finishes its contact while B's finger is still down, so A cannot win on its own.
  EXPECT_FALSE(rig.connected(*a));  // B still has a finger down
  EXPECT_EQ(rig.record(*a)->passiveTouchProgress, Progress::completedContact);
  onB.value(tipB, 0, 2);
  rig.h.mainQueue->runUntilIdle();
  EXPECT_FALSE(rig.connected(*a));
  EXPECT_FALSE(rig.connected(*b));
  // The two contacts overlapped, so neither screen wins and nothing is recorded as touched.
  EXPECT_TRUE(selection->touched.empty());

  // Ticks 3 and 4 come after every earlier value, so this new contact, made on A alone, wins the
  // selection.
  onA.value(tipA, 1, 3);
  onA.value(tipA, 0, 4);
  rig.h.mainQueue->runUntilIdle();
  EXPECT_TRUE(rig.connected(*a));
  EXPECT_FALSE(rig.connected(*b));
  EXPECT_TRUE(selection->claimed);
}

TEST(PassiveListener, AnUnreadableModeIsReadAgainAfterOneTwoAndFourSecondsThenNoMore) {
  CaptureRig rig;
  const auto descriptor = twoFingerScreen().descriptor();
  auto script = touchscreenScript(descriptor);
  script.registryEntry = 77;
  const auto device = rig.plug(std::move(script));
  const auto record = rig.record(*device);
  // Listening is stopped so the journal entry and its recovery are in place before listening
  // starts again.
  Access::stopListening(*rig.layer, record);
  // A mode write record survives from an earlier run, and this controller answers no feature
  // read: the recovery waits on a read-back.
  const std::vector<std::uint8_t> original{0x03, 0x00, 0x00};
  // Reserves a journal entry holding the original mode bytes for this attachment, which makes the
  // reconcile below look for an interrupted mode write.
  ASSERT_TRUE(Access::modeWriteJournal(*rig.layer)
                  .reserve(0x1234, 0x5678, 3, original, std::nullopt,
                           Access::modeJournalAttachment(*rig.layer, *record, sha256Hex(descriptor)), std::nullopt)
                  .has_value());
  Access::reconcileInterruptedMode(*rig.layer, *record, sha256Hex(descriptor));
  Access::startListening(*rig.layer, record);
  // With no feature read answered, the recovery ends at readbackUnavailable, which is what starts
  // the timed re-reads.
  ASSERT_EQ(record->interruptedModeRecovery, ModeWriteJournal::Recovery::readbackUnavailable);
  ASSERT_TRUE(rig.listening(*device));

  CaptureLogSink logs;
  const auto retryLines = [&] {
    std::vector<std::string> lines;
    for (const auto& r : logs.records()) {
      if (r.message.starts_with("Passive mode readback retry")) lines.push_back(r.message);
    }
    return lines;
  };
  // Retries fire at 1 s, then 2 s and 4 s after the previous one, at 1, 3 and 7 seconds in all.
  // The test steps to 0.99 (none), 1.0 (first), 2.99 (still one), 3.0 (second) and 7.0 (third),
  // then adds 60 seconds to show that no fourth retry follows.
  rig.advance(0.99);
  EXPECT_TRUE(retryLines().empty());
  rig.advance(0.01);
  EXPECT_EQ(retryLines(), (std::vector<std::string>{"Passive mode readback retry 1 of 3"}));
  rig.advance(1.99);
  EXPECT_EQ(retryLines().size(), 1u);
  rig.advance(0.01);
  rig.advance(4);
  rig.advance(60);
  EXPECT_EQ(retryLines(), (std::vector<std::string>{"Passive mode readback retry 1 of 3",
                                                    "Passive mode readback retry 2 of 3",
                                                    "Passive mode readback retry 3 of 3"}));
  // Failed re-reads leave the device listening and never connect it.
  EXPECT_TRUE(rig.listening(*device));
  EXPECT_FALSE(rig.connected(*device));
}

}  // namespace
}  // namespace orvelo
