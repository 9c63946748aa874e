// The plain-text support report: one package that prints every section, compared with the text
// kept in tests/data, and a table of the small cases where a line appears, changes or vanishes.
//
// After an intended change of the format, rewrite the kept text and review its diff:
//   ORVELO_WRITE_SUPPORT_REPORT=1 build/dev/test_diagnostics --gtest_filter='SupportReportText.*'

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticFixtures.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Clock.h"

namespace orvelo {
namespace {

using Package = SupportDiagnosticPackage;
using Interface = Package::Interface;
using Environment = Package::Environment;
using testing::fixedUuid;

// Four fixed identifiers passed through fixedUuid, so interface titles and the companion's link to
// its touchscreen print the same text on every run. The touchscreen and the companion share
// kGroupID as their USB group.
constexpr const char* kTouchscreenID = "11111111-2222-4333-8444-555555555555";
constexpr const char* kCompanionID = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
constexpr const char* kRelatedID = "0F0F0F0F-1E1E-4D2D-8C3C-4B4B4B4B4B4B";
constexpr const char* kGroupID = "99999999-8888-4777-8666-555555555555";

// Builds a package with the fixed app version text and the two permission flags that
// EmptyPackageIsTheHeaderAlone expects as "Accessibility granted: true" and "Touchscreen access
// granted: false". A nullopt status prints "not attempted", while a set one prints as hex, for
// example 0 as 0x00000000 and -1 as 0xFFFFFFFF. The FakeClock keeps the captured-at line fixed, so
// only the package ID differs between runs.
Package packageWith(std::optional<std::int32_t> managerOpenStatus, std::vector<Interface> interfaces = {}) {
  const FakeClock clock;
  return Package::create("1.4 (212)", true, false, managerOpenStatus, std::move(interfaces), clock);
}

// Splits on newlines with getline. A final newline adds no empty entry, but a blank line inside
// the text does: "a", newline, newline, "b", newline gives a, an empty string, then b. The line
// count in BareRelatedInterfaceIsFourLines relies on this.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// ---- The package that prints everything ----

SecondaryTapEvidence secondaryTapEvidence() {
  // Holds two attempts. One has every counter and flag filled, and the other sets only its anchor,
  // so the kept report shows both a traced attempt line and a mostly unset one.
  SecondaryTapEvidence tap;
  tap.menuSubmissions = 3;
  SecondaryTapAttempt traced;
  traced.anchor = SecondaryTapAttempt::Anchor::completedPrimaryAction;
  traced.primaryPresses = 2;
  traced.dragUpdates = 14;
  traced.provisionalMoves = 1;
  traced.pointerRestorations = 1;
  traced.beganAtLastPrimaryAction = true;
  traced.cursorAlignedBeforeSubmission = true;
  // Set to false on purpose. Left unset, it prints "unobserved", as the secondary-tap case in the
  // table shows, so this line puts the set-false wording into the kept text.
  traced.nativePrimaryButtonDownBeforeSubmission = false;
  SecondaryTapAttempt bare;
  bare.anchor = SecondaryTapAttempt::Anchor::currentPointer;
  tap.recentAttempts = {traced, bare};
  return tap;
}

TouchSurfaceCollectionEvidence::HierarchyShape fileRowShape() {
  using Shape = TouchSurfaceCollectionEvidence::HierarchyShape;
  // Five roles, each with one subrole slot, and only the fourth slot holds a subrole. The last
  // role is the window, which agrees with the windowReached termination passed below.
  const std::vector<std::string> roles = {"AXTextField", "AXCell", "AXRow", "AXOutline", "AXWindow"};
  const std::vector<std::optional<std::string>> subroles = {std::nullopt, std::nullopt, std::nullopt, "AXSectionList",
                                                            std::nullopt};
  return Shape::make(roles, subroles, TouchSurfaceHierarchy::Termination::windowReached, false);
}

TouchSurfaceProbeEvidence surfaceProbeEvidence() {
  using Collection = TouchSurfaceCollectionEvidence;
  TouchSurfaceProbeEvidence probe;
  // A marker string. The main test requires it to appear nowhere in the rendered text, which shows
  // that the probe mode is never printed.
  probe.mode = "PROBE-MODE-NOT-PRINTED";
  probe.requests = 12;
  probe.completed = 9;
  probe.timedOut = 1;
  probe.discarded = 2;
  probe.busy = 0;
  probe.cacheHits = 4;
  probe.watchedContexts = 6;
  probe.windowInvalidations = 2;
  probe.surfaceInvalidations = 1;
  // One recent decision whose two behaviours differ, directObject and classic, with the
  // approvalRequired reason.
  probe.recentDecisions = {{TouchInteractionDecision::Behavior::directObject,
                            TouchInteractionDecision::Behavior::classic, TouchInteractionRegion::fileBrowserObject,
                            TouchInteractionDecision::Reason::approvalRequired}};
  probe.lastProbeStatus = TouchSurfaceObservation::Status::ready;
  // Mixes true and false capability flags with a settable value access, so the capability line in
  // the kept text shows both states.
  probe.lastTextCapabilities = TouchTextCapabilities{.selectedRange = true,
                                                     .multipleSelectedRanges = false,
                                                     .rangeAtPosition = true,
                                                     .boundsForRange = true,
                                                     .showMenu = false,
                                                     .valueAccess = TouchTextCapabilities::ValueAccess::settable};
  probe.lastMonitoring = TouchSurfaceMonitoringEvidence{.state = TouchSurfaceMonitoringEvidence::State::unsupported,
                                                        .failedStep = TouchSurfaceMonitoringEvidence::Step::moved};
  // Builds collection evidence from a step and an outcome alone. The hierarchy and every other
  // field stay at their defaults until set afterwards.
  const auto collection = [](Collection::Step step, Collection::Outcome outcome) {
    Collection evidence;
    evidence.step = step;
    evidence.outcome = outcome;
    return evidence;
  };
  // lastCollection is optional, so it is assigned first; only then does the -> on the next line
  // reach a held value.
  probe.lastCollection = collection(Collection::Step::completed, Collection::Outcome::collected);
  probe.lastCollection->hierarchy = fileRowShape();
  auto withShape = collection(Collection::Step::hierarchy, Collection::Outcome::hierarchyIncomplete);
  // A two-role shape with an empty subrole list and nullopt as the last argument, where
  // fileRowShape passes false. The kept text therefore covers a shape without subroles and with
  // that flag unset.
  withShape.hierarchy = Collection::HierarchyShape::make(std::vector<std::string>{"AXImage", "AXGroup"}, {},
                                                         TouchSurfaceHierarchy::Termination::parentUnavailable,
                                                         std::nullopt);
  // Two failures in this order: the hierarchy failure with its shape, then a hit-test failure that
  // carries no shape.
  probe.collectionFailures = {withShape, collection(Collection::Step::hitTest, Collection::Outcome::hitUnavailable)};
  return probe;
}

TouchInteractionRuntimeEvidence interactionRuntimeEvidence() {
  using Runtime = TouchInteractionRuntimeEvidence;
  using Decision = TouchInteractionDecision;
  Runtime runtime;
  // Three direct, one classic and one suppressed contact add up to the five contacts.
  runtime.contacts = 5;
  runtime.directContacts = 3;
  runtime.classicContacts = 1;
  runtime.suppressedContacts = 1;
  runtime.evaluationContacts = 2;
  runtime.externalInputCancellations = 1;
  // The slow-operation name is a marker that must stay absent from the text, as the hidden list in
  // the main test checks. The millisecond figure 61 also appears as the maximum.
  runtime.fileTiming = FileInteractionTimingEvidence{
      .inputFrames = 77, .slowOperations = 1, .maximumMilliseconds = 61, .recentSlow = {{"TIMING-NOT-PRINTED", 61}}};
  FileClickDecisionEvidence clicks;
  clicks.primaryClicks = 4;
  clicks.doubleClickCompletions = 1;
  clicks.pointerMovesWithinCompletedFile = 2;
  // The full recent list is not printed; a sample only there carries values seen nowhere else.
  FileClickDecisionEvidence::Sample single;
  single.count = 1;
  single.pressMilliseconds = 9191;
  single.systemDoubleClickMilliseconds = 9292;
  clicks.recent = {single};
  FileClickDecisionEvidence::Sample measured;
  measured.count = 2;
  measured.pressMilliseconds = 85;
  measured.previousReleaseGapMilliseconds = 140;
  measured.systemDoubleClickMilliseconds = 500;
  measured.nativeFileIdentityPresent = true;
  measured.anchorRehitVerified = true;
  FileClickDecisionEvidence::Sample unmeasured;
  unmeasured.count = 2;
  // One double-click sample has every timing and both identity checks set, and one has only its
  // count. Both filled and missing measurement fields therefore reach the kept text.
  clicks.recentDoubleClicks = {measured, unmeasured};
  runtime.fileClickDecisions = clicks;
  // A single scene route whose 2 verified direct contacts and 1 classic contact make up its 3
  // contacts.
  runtime.sceneRoutes = {{.surfaceProfile = TouchInteractionSurfaceProfile::finderIconView,
                          .contacts = 3,
                          .verifiedDirectContacts = 2,
                          .evaluationDirectContacts = 0,
                          .unattributedDirectContacts = 0,
                          .classicContacts = 1,
                          .suppressedContacts = 0}};
  // Sets every entry field used here. The unexamined entry below has only a sequence and the
  // classicWithoutEvidence decision, so the report shows one full entry and one bare entry.
  Runtime::Entry fileObject;
  fileObject.sequence = 4;
  fileObject.collectionStep = TouchSurfaceCollectionEvidence::Step::fileObjectGeometry;
  fileObject.hitRole = TouchSurfaceCollectionEvidence::HierarchyShape::Role::image;
  fileObject.listLabelFocused = true;
  fileObject.collectionOutcome = TouchSurfaceCollectionEvidence::Outcome::collected;
  fileObject.submittedFileClickCount = 2;
  fileObject.failedFileClickCount = 1;
  fileObject.decision = {Decision::Behavior::directObject, Decision::Behavior::directObject,
                         TouchInteractionRegion::fileBrowserObject, Decision::Reason::verifiedFileBrowser};
  fileObject.ruleSource = TouchInteractionRules::Source::verified;
  fileObject.surfaceProfile = TouchInteractionSurfaceProfile::finderIconView;
  Runtime::Entry unexamined;
  unexamined.sequence = 5;
  unexamined.decision = Decision::classicWithoutEvidence();
  runtime.recent = {fileObject, unexamined};
  return runtime;
}

// Two displays, neither with a usable frame, so a waiting line follows each, as the display case
// in the table explains. The first carries catalog and manufacturer evidence; the second has only
// non-touch evidence and a single specification link.
Environment environment() {
  using Display = Environment::Display;
  Environment environment;
  environment.operatingSystem = "Debian GNU/Linux 13";
  environment.architecture = "x86_64";
  environment.operatingSystemBuild = "6.12.12-amd64";

  Display touch;
  touch.manufacturerCode = 0x1A2B;
  touch.productCode = 0x0C;
  touch.hasUsableDisplayFrame = false;
  touch.catalogModel = "Acme Touch 24";
  touch.catalogModelHint = Display::ModelHint{"Acme Touch 24", Display::ModelHint::Basis::manufacturerNumber};
  touch.catalogEDIDSource = Url::parse("https://example.com/edid/t24");
  touch.catalogVariantIdentityUnconfirmed = true;
  touch.touchSpecificationMatchedByName = true;
  // Two specifications. The first has counts 10 and 20 plus an unspecified maximum; the second has
  // no counts, which the table's specification case expects to print without a suffix.
  touch.catalogTouchSpecifications = std::vector<DisplayModelCatalog::TouchSpecification>{
      {.source = *Url::parse("https://example.com/t24/a"),
       .maximumContactCounts = {10, 20},
       .includesUnspecifiedMaximum = true},
      {.source = *Url::parse("https://example.com/t24/b"), .maximumContactCounts = {}},
  };
  // Not printed beside the list above, which says more.
  touch.catalogTouchSpecification = Url::parse("https://example.com/t24/single");
  touch.manufacturerDeclaredMaximumContacts = 10;
  // Variant counts of 10 and 20 sit beside the declared maximum of 10, so both the declared and
  // the variant figures are printed.
  touch.manufacturerVariantMaximumContacts = std::vector<std::int64_t>{10, 20};
  touch.rotationDegrees = 90;
  touch.isBuiltin = false;

  Display plain;
  plain.hasUsableDisplayFrame = false;
  plain.catalogNonTouchEvidence = DisplayModelCatalog::NonTouchEvidence::displayName;
  plain.catalogTouchSpecification = Url::parse("https://example.com/p27/touch");

  environment.displays = {touch, plain};
  // The first binding names display 1 and has a saved calibration. The second has no display
  // number, which prints "display unavailable", as the binding case in the table shows.
  environment.bindings = {{.displayNumber = 1, .touchRotation = 90, .savedCalibration = true},
                          {.touchRotation = 0, .needsReconfirmation = true}};
  return environment;
}

// Builds one feature field from usage page, usage, bit position, width and logical range. Any
// other Field members keep their defaults.
HIDFeatureLayout::Field featureField(std::uint32_t page, std::uint32_t usage, std::int32_t bitOffset,
                                     std::int32_t bitWidth, std::int64_t minimum, std::int64_t maximum) {
  HIDFeatureLayout::Field field;
  field.usagePage = page;
  field.usage = usage;
  field.bitOffset = bitOffset;
  field.bitWidth = bitWidth;
  field.logicalMinimum = minimum;
  field.logicalMaximum = maximum;
  return field;
}

// Report 3 with a 2-byte payload. Its fields cover bits 0 to 7, 8 to 11 and 12 to 15, together
// exactly 16 bits, and the third has a minimum of -1, which puts a negative logical range into the
// kept text.
HIDFeatureLayout::Report modeFeatureLayout() {
  HIDFeatureLayout::Report report;
  report.id = 3;
  report.payloadLength = 2;
  report.fields = {featureField(0x0D, 0x52, 0, 8, 0, 10), featureField(0x0D, 0x54, 8, 4, 0, 15),
                   featureField(0x0D, 0x53, 12, 4, -1, 7)};
  return report;
}

Package::Input inputEvidence() {
  using Comparison = InputObservationSnapshot::DescriptorComparison;
  Package::Input input;
  input.state = InputObservationSnapshot::InputState::multipleContactsObserved;
  input.independentTouchVerified = true;
  input.maximumObservedContacts = 2;
  input.elementCallbacks = 480;
  input.frames = 40;
  input.staleInputRejected = 3;
  input.lastReportLength = 64;
  input.rejectedInput = true;
  input.usesWCHRawReports = true;
  input.companionPaired = true;
  input.companionOpenStatus = -536870174;  // 0xE00002E2
  // Given out of ID order. The table case expects report lines sorted by ascending ID, so report 1
  // prints before report 2 here.
  input.reports = {{2, 30}, {1, 10}};
  // The second hybrid report leaves its verification and selection unset, while the first sets
  // both, so the kept text shows both forms.
  input.hybridReports = std::vector<InputObservationSnapshot::HybridReport>{
      {.reportID = 4, .completedFrames = 12, .maximumActiveContacts = 2, .independentTouchVerified = true,
       .selectedForOutput = false},
      {.reportID = 5, .independentTouchVerified = std::nullopt, .selectedForOutput = std::nullopt},
  };
  Comparison comparison;
  comparison.state = Comparison::State::uniqueReport;
  comparison.verifiedReportIDs = {1};
  comparison.candidateReportIDs = std::vector<std::uint32_t>{1, 4};
  comparison.decodedReportIDs = std::vector<std::uint32_t>{1};
  comparison.endedWithCapture = true;
  // Set but empty, which is a different state from leaving the optional unset.
  comparison.idleAlternativeReportIDs = std::vector<std::uint32_t>{};
  comparison.coversAllTouchReports = false;
  comparison.uncoveredReportIDs = std::vector<std::uint32_t>{6};
  comparison.singleContactCorrelatedReportIDs = std::vector<std::uint32_t>{4};
  comparison.guidedSingleContactReportIDs = std::vector<std::uint32_t>{1, 4};
  comparison.reportIDsWithoutConfirmedRelease = std::vector<std::uint32_t>{4};
  // Selects report 1, the only verified ID. Report 4 is still a candidate and appears in the
  // single-contact, guided and unconfirmed-release lists.
  comparison.selectedReportID = 1;
  input.descriptorComparison = comparison;
  input.descriptorRoute = DescriptorRouteState::descriptorActive;
  ObservedFrameOrigins origins;
  // Records one origin, the descriptor report, with the flag true.
  origins.note(ObservedFrameOrigins::Origin::descriptorReport, true);
  input.observedFrameOrigins = origins;
  input.recognizedTouchActions = RecognizedTouchActions{
      .primaryTaps = 6, .doubleTapCompletions = 1, .contextMenus = 1, .twoFingerSecondaryTaps = 2, .dragStarts = 3};
  input.fourFingerSwipeRecognized = true;
  input.gestureOutputSubmissions = GestureOutputSubmissions{.scrollUpdates = 55, .zoomUpdates = 8};
  return input;
}

Interface touchscreenInterface() {
  // Starts from the filled fixture snapshot and adds the mode layout before converting, so the
  // feature layout is part of the touch evidence. Input is then replaced whole by inputEvidence.
  auto snapshot = testing::filledSnapshot();
  snapshot.featureLayouts = std::vector{modeFeatureLayout()};
  auto touch = Package::Touch::fromSnapshot(snapshot);
  touch.input = inputEvidence();

  Interface interface{.id = fixedUuid(kTouchscreenID),
                      .role = Interface::Role::touchscreen,
                      .state = Interface::State::captured,
                      .vendorID = 0x1B96,
                      .productID = 0x000F,
                      .openStatus = 0,
                      .firmwareVersion = 0x0210,
                      .modeWriteAttempted = true};
  interface.touch = touch;
  interface.releaseReason = CaptureReleaseReason::noUsableInput;
  interface.interruptedModeRecovery = ModeWriteJournal::Recovery::observationOnly;
  interface.usbGroupID = fixedUuid(kGroupID);
  interface.usbInterfaceNumber = 0;
  interface.primaryUsagePage = 0x0D;
  interface.primaryUsage = 0x04;
  interface.passiveTouchProgress = PassiveTouchProgress::waitingForLift;
  interface.descriptorConflictReportID = 4;
  interface.descriptorConflict = DescriptorConflict::activeContacts;
  interface.modeWriteOutcome = ModeWriteOutcome::readbackConfirmed;
  interface.modeRestoreOutcome = FeatureModePlan::RestoreOutcome::alreadyOriginal;
  // Every counter is non-zero and the incomplete flag is set, the opposite of the zero case in the
  // table, where the incomplete-frame and last-fragment lines are absent.
  interface.passiveDescriptorReport = PassiveDescriptorReport{.reportID = 1,
                                                              .decodedReports = 20,
                                                              .rejectedReports = 2,
                                                              .reportsWithContacts = 15,
                                                              .transportFailures = 1,
                                                              .interruptedFrames = 3,
                                                              .partialReports = 5,
                                                              .ignoredReports = 4,
                                                              .unorderedCallbacks = 1,
                                                              .incompleteAtLastCallback = true};
  interface.captureDeferredForDisplay = true;
  return interface;
}

Package everySectionPackage() {
  // The companion points at the touchscreen through relatedTouchscreenID and shares its vendor,
  // product and USB group, using interface number 1 against the touchscreen's 0.
  Interface companion{.id = fixedUuid(kCompanionID),
                      .relatedTouchscreenID = fixedUuid(kTouchscreenID),
                      .role = Interface::Role::companion,
                      .state = Interface::State::observing,
                      .vendorID = 0x1B96,
                      .productID = 0x000F,
                      .openStatus = -536870203,  // 0xE00002C5
                      .companionReports = 17};
  companion.usbGroupID = fixedUuid(kGroupID);
  companion.usbInterfaceNumber = 1;
  companion.primaryUsagePage = 0x01;
  companion.primaryUsage = 0x02;
  // A related interface with only an ID and a role. BareRelatedInterfaceIsFourLines prints this
  // bare form as four lines.
  Interface related{.id = fixedUuid(kRelatedID), .role = Interface::Role::relatedHID};

  // Interfaces are passed in the order touchscreen, companion, related.
  auto package = packageWith(-536870212, {touchscreenInterface(), companion, related});  // 0xE00002BC
  package.touchCheckOutcome = Package::TouchCheckOutcome::modeSubmissionFailed;
  package.loginItemState = Package::LoginItemState::requiresApproval;
  package.outputPolicy = Package::OutputPolicy{.runtimeAccessibilityTrusted = true,
                                               .gesturesEnabled = true,
                                               .paused = false,
                                               .inputMonitoringBlocked = false,
                                               .calibrationActive = false,
                                               .touchCheckActive = true,
                                               .captureAllowedByPolicy = true};
  Package::GestureConfiguration gestures;
  // Pinch and rotation are not set here. In the table case they are set as well, and there the
  // report says no action is disabled.
  gestures.tap = gestures.doubleTap = gestures.drag = gestures.scroll = gestures.twoFingerTap = true;
  gestures.twoFingerSwipe = gestures.fourFingerSwipe = gestures.edgeGestures = true;
  // Set explicitly to off. Left unset, it prints "unrecognized", as the table case shows.
  gestures.threeFingerMode = Package::GestureConfiguration::ThreeFingerMode::off;
  package.gestureConfiguration = gestures;
  package.scrollContactBoundary = ScrollContactBoundaryEvidence{.newContactSequences = 9,
                                                                .contactsAfterScroll = 2,
                                                                .mayBeginSubmissions = 2,
                                                                .cancellationSubmissions = 1,
                                                                .appMomentumEnabled = true};
  package.magnifyRouting = Package::MagnifyRoutingEvidence{.applicationCategory = "Browser",
                                                           .backend = "Keyboard Shortcuts",
                                                           .previewShortcuts = false,
                                                           .active = false,
                                                           .foregroundChangeCancellations = 1,
                                                           .lastCancelledCategory = "Photo",
                                                           .lastCancelledBackend = "Scroll Wheel (Universal)"};
  package.secondaryTap = secondaryTapEvidence();
  package.touchSurfaceProbe = surfaceProbeEvidence();
  package.touchInteractionRuntime = interactionRuntimeEvidence();
  package.touchInteractionPreference = TouchInteractionPreferenceEvidence{
      TouchInteractionPreference::Mode::classic, TouchInteractionPreference::State::unsupportedVersion};
  TouchSelectionMenuEvidence menu;
  menu.selectionEnds = 4;
  menu.checksStarted = 3;
  menu.menusSubmitted = 2;
  menu.evaluationSubmissions = 1;
  menu.recent = {{TouchSelectionMenuEvidence::Outcome::submitted, TouchInteractionRules::Source::evaluation},
                 {TouchSelectionMenuEvidence::Outcome::timedOut, TouchInteractionRules::Source::none}};
  package.touchSelectionMenu = menu;
  package.touchCheckRecovery = Package::TouchCheckRecovery::originalModeUnconfirmed;
  package.touchCheckButtonSignal = Package::ButtonSignal::released;
  package.userReportedNoMultitouch = true;
  package.missingTouchEvidence = Package::MissingTouchEvidence::hidActivityWithoutContact;
  package.touchListenerRefreshed = true;
  package.refreshedListenerMissingEvidence = Package::MissingTouchEvidence::staleHIDActivityOnly;
  package.alternateTouchParserTried = false;
  package.alternateTouchParserMissingEvidence = Package::MissingTouchEvidence::noHIDActivity;
  package.observedContactsForDisplaySelection = 2;
  package.displaySuggestion =
      Package::DisplaySuggestion{.displayNumber = 2,
                                 .basis = Package::DisplaySuggestion::Basis::documentedManufacturerNumber};
  package.environment = environment();
  return package;
}

constexpr const char* kPackageIDStandIn = "00000000-0000-0000-0000-000000000000";

TEST(SupportReportText, PackageWithEverySectionMatchesTheKeptReport) {
  const auto package = everySectionPackage();
  // Not const, because the random ID line is rewritten below before the comparison.
  auto text = package.renderText();

  // The package's identifier is random: check it where it belongs, then keep it out of the
  // comparison.
  const std::string idLine = "\nReport ID: " + package.packageID().toString() + "\n";
  // Stops the test when the line is missing, so the replace below never receives npos as a
  // position.
  ASSERT_NE(text.find(idLine), std::string::npos);
  text.replace(text.find(idLine), idLine.size(), std::string("\nReport ID: ") + kPackageIDStandIn + "\n");

  // The kept file lives under the directory given by the ORVELO_TEST_DATA macro.
  const std::string path = std::string(ORVELO_TEST_DATA) + "/support-report.txt";
  // Only the exact value 1 rewrites the file. The write comes before the read, so a rewrite run
  // compares the text with itself and passes; the change has to be judged from the file's diff.
  if (const char* write = std::getenv("ORVELO_WRITE_SUPPORT_REPORT"); write && std::string(write) == "1") {
    // The temporary stream is closed at the end of this statement, before the read below opens the
    // same file. Binary mode on both sides compares line endings byte for byte.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::ifstream file(path, std::ios::binary);
  // A missing or unreadable file stops the test here and names the path in the message.
  ASSERT_TRUE(file) << path;
  const std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, kept);

  // What the report must never carry, whatever the kept text says.
  for (const char* hidden : {"PROBE-MODE-NOT-PRINTED", "TIMING-NOT-PRINTED", "9191", "9292", "macOS", "Mac model"}) {
    // Checked against the rendered text, not the kept file, so rewriting the kept text can never
    // let one of these markers or sample values through.
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  }
}

// ---- The small cases ----

struct TextCase {
  const char* name;
  // Called once for each case, so every case renders a package built fresh.
  std::function<Package()> make;
  std::vector<std::string> expected;  // consecutive lines that must appear in this order
  std::vector<std::string> absent;    // texts that must appear nowhere
};

// Where `expected` starts as a run of consecutive lines of `lines`, or npos.
std::size_t findRun(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  // An empty expected list returns npos, so a case that lists no expected lines fails the check in
  // the loop below.
  if (expected.empty() || expected.size() > lines.size()) return std::string::npos;
  // Tries each start at which the whole run still fits. For lines a, b, c and expected b, c, start
  // 0 fails on a and start 1 matches, so 1 is returned.
  for (std::size_t start = 0; start + expected.size() <= lines.size(); ++start) {
    if (std::equal(expected.begin(), expected.end(), lines.begin() + static_cast<std::ptrdiff_t>(start))) {
      return start;
    }
  }
  return std::string::npos;
}

// One interface and no manager status, so the header reads "HID manager open status: not
// attempted".
Package withInterface(const Interface& interface) { return packageWith(std::nullopt, {interface}); }

// Only an ID and a role, so state and open status fall back to "discovered" and "not attempted",
// as the table cases show.
Interface relatedHID() { return Interface{.id = fixedUuid(kRelatedID), .role = Interface::Role::relatedHID}; }

// Starts from the fresh fixture snapshot rather than the filled one and lets the caller change the
// touch evidence. It then copies that evidence into a touchscreen interface with no other optional
// fields set.
Interface touchscreenWith(const std::function<void(Package::Touch&)>& change) {
  Package::Touch touch = Package::Touch::fromSnapshot(testing::freshSnapshot());
  change(touch);
  Interface interface{.id = fixedUuid(kTouchscreenID), .role = Interface::Role::touchscreen};
  interface.touch = touch;
  return interface;
}

// Starts from a default Input on each call, so only the fields the caller sets differ from
// defaults. Whatever input the snapshot carried is replaced.
Interface inputWith(const std::function<void(Package::Input&)>& change) {
  return touchscreenWith([&](Package::Touch& touch) {
    Package::Input input;
    change(input);
    touch.input = input;
  });
}

// Unlike environment(), this sets no build string; bindings default to none.
Package withDisplays(std::vector<Environment::Display> displays, std::vector<Environment::Binding> bindings = {}) {
  auto package = packageWith(std::nullopt);
  Environment environment;
  environment.operatingSystem = "Linux";
  environment.architecture = "aarch64";
  environment.displays = std::move(displays);
  environment.bindings = std::move(bindings);
  package.environment = environment;
  return package;
}

// A display whose frame is usable, which the display case in the table expects to print no waiting
// line.
Environment::Display usableDisplay() {
  Environment::Display display;
  display.hasUsableDisplayFrame = true;
  return display;
}

// The title line of a related interface, used as the first expected line of several cases.
const std::string kRelatedTitle = std::string("Related HID interface ") + kRelatedID;

TEST(SupportReportText, LinesAppearOnlyAsTheirFieldsAllow) {
  // Each case renders its own package. Its expected lines must appear back to back and in order,
  // and each absent text must match nowhere, even inside another line.
  const std::vector<TextCase> cases = {
      {"status of 0 prints eight zero digits", [] { return packageWith(0); },
       {"HID manager open status: 0x00000000", "Interfaces in this report: 0"}, {}},
      {"a negative status prints its bit pattern, never a sign", [] { return packageWith(-1); },
       {"HID manager open status: 0xFFFFFFFF"}, {"open status: -"}},
      {"nothing switched off",
       [] {
         auto package = packageWith(std::nullopt);
         Package::GestureConfiguration gestures;
         gestures.tap = gestures.doubleTap = gestures.drag = gestures.scroll = gestures.pinch = true;
         gestures.twoFingerTap = gestures.twoFingerSwipe = gestures.fourFingerSwipe = true;
         gestures.edgeGestures = gestures.rotation = true;
         package.gestureConfiguration = gestures;  // an unrecognized three-finger text switches nothing off
         return package;
       },
       {"Gesture actions disabled in settings: none", "Three-finger setting: unrecognized"}, {}},
      {"a cancelled zoom route needs both its fields",
       [] {
         // The last cancellation has a category but no backend, so the "Last foreground-cancelled"
         // part must be absent. The cancellation count stays at 0.
         auto package = packageWith(std::nullopt);
         package.magnifyRouting = Package::MagnifyRoutingEvidence{.applicationCategory = "Map",
                                                                  .backend = "Scroll Wheel (Universal)",
                                                                  .lastCancelledCategory = "Photo",
                                                                  .lastCancelledBackend = std::nullopt};
         return package;
       },
       {"Zoom routing: category Map, backend Scroll Wheel (Universal), Preview shortcuts false, active false, "
        "foreground-change cancellations 0. Routing does not prove receiving-app response."},
       {"Last foreground-cancelled"}},
      {"secondary-tap flags never read",
       [] {
         // One attempt with every field defaulted. The anchor reads mappedTouchFallback, the
         // counts read 0, the start flag reads "unknown" and the native button "unobserved", while
         // cursor alignment reads false.
         auto package = packageWith(std::nullopt);
         package.secondaryTap = SecondaryTapEvidence{.menuSubmissions = 1, .recentAttempts = {{}}};
         return package;
       },
       {"  Anchor: mappedTouchFallback; primary presses: 0; drag updates: 0; provisional moves: 0; restorations: 0; "
        "started at last primary action: unknown; cursor aligned before submission: false; native primary button "
        "down: unobserved."},
       {}},
      {"a probe with nothing optional prints its counts and contexts only",
       [] {
         // A default probe, so only the counts line and the contexts line print, and none of the
         // optional sections in the absent list.
         auto package = packageWith(std::nullopt);
         package.touchSurfaceProbe = TouchSurfaceProbeEvidence{};
         return package;
       },
       {"Touch surface probing (observation only): 0 requests; 0 completed; 0 timed out; 0 discarded; 0 busy; 0 "
        "cache suggestions. Suggestions do not enable new gestures or prove application behavior.",
        "  Monitored contexts: 0; window invalidations: 0; surface invalidations: 0. Notification support does not "
        "prove complete app coverage."},
       {"observationOnly", "Last probe status", "Collection", "Window monitoring"}},
      {"display waiting lines: the primary's own, then one per later display",
       [] {
         // Display 1 is the primary and has no usable frame, so it gets the primary waiting line.
         // Display 2 is usable and gets none, and display 3 gets the per-display line; each
         // waiting line follows its own display's line.
         return withDisplays({Environment::Display{}, usableDisplay(), Environment::Display{}});
       },
       {"Displays: 3",
        "Display 1 (unknown:unknown): unknown model, rotation unknown, built-in unknown",
        "Waiting for primary display geometry before mapping touch coordinates.",
        "Display 2 (unknown:unknown): unknown model, rotation unknown, built-in unknown",
        "Display 3 (unknown:unknown): unknown model, rotation unknown, built-in unknown",
        "Waiting for this display\u2019s geometry before mapping touch to it."},
       {}},
      {"a manufacturer touch specification without counts has no suffix and no omitted-count line",
       [] {
         auto display = usableDisplay();
         // A specification with no counts but with an unspecified maximum. The line ends at the
         // link with no suffix, and the omitted-maximum wording must be absent even though
         // includesUnspecifiedMaximum is true.
         display.catalogTouchSpecifications = std::vector<DisplayModelCatalog::TouchSpecification>{
             {.source = *Url::parse("https://example.com/s"),
              .maximumContactCounts = {},
              .variantIdentityUnconfirmed = false,
              .includesUnspecifiedMaximum = true}};
         // Set but empty, so the "Different published maximum contact counts:" line still prints,
         // with nothing after the colon.
         display.manufacturerVariantMaximumContacts = std::vector<std::int64_t>{};
         return withDisplays({display});
       },
       {"Manufacturer touch specification: https://example.com/s", "Different published maximum contact counts: "},
       {"omit the maximum", "published maximum:"}},
      {"a binding without a display",
       [] { return withDisplays({}, {{.touchRotation = 270}}); },
       {"Displays: 0", "Touch binding: display unavailable, rotation 270, saved calibration false, reconfirmation "
                       "needed false"},
       {}},
      {"vendor without product, usage page without usage",
       [] {
         // A vendor without a product and a usage page without a usage. The USB ID line and the
         // primary usage line each need both halves, so neither prints.
         auto interface = relatedHID();
         interface.vendorID = 0x1B96;
         interface.primaryUsagePage = 0x0D;
         return withInterface(interface);
       },
       {kRelatedTitle, "State: discovered", "Open status: not attempted"}, {"USB ID", "Primary HID usage"}},
      {"identifiers print four upper-case digits",
       [] {
         auto interface = relatedHID();
         // Each value is padded to four upper-case hex digits, for example 0xA as 000A and 0x1 as
         // 0001.
         interface.vendorID = 0xA;
         interface.productID = 0xBEEF;
         interface.primaryUsagePage = 0xFF00;
         interface.primaryUsage = 0x1;
         return withInterface(interface);
       },
       {"Open status: not attempted", "USB ID: 000A:BEEF", "Primary HID usage: FF00:0001"}, {}},
      {"passive counters at zero",
       [] {
         auto interface = relatedHID();
         // Only the report ID is set, so every count prints 0, and the incomplete-frame and
         // last-fragment lines stay out.
         interface.passiveDescriptorReport = PassiveDescriptorReport{.reportID = 7};
         return withInterface(interface);
       },
       {"Nonexclusive HID report 7: 0 decoded (0 with contacts), 0 rejected, 0 transport failures",
        "Report callbacks received by the passive listener: 0 (0 partial, 0 ignored by the decoder, 0 outside "
        "observation time or order)"},
       {"Incomplete touch frames", "The last accepted fragment"}},
      {"the passive total stops at the largest count",
       [] {
         auto interface = relatedHID();
         // kMax - 1 decoded reports plus 2 partial reports is one past the largest uint64_t. The
         // expected total stays at 18446744073709551615, where plain unsigned addition would wrap
         // to 0.
         constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
         interface.passiveDescriptorReport =
             PassiveDescriptorReport{.reportID = 1, .decodedReports = kMax - 1, .partialReports = 2};
         return withInterface(interface);
       },
       {"Report callbacks received by the passive listener: 18446744073709551615 (2 partial, 0 ignored by the "
        "decoder, 0 outside observation time or order)"},
       {}},
      {"a conflict report without its kind",
       [] {
         auto interface = relatedHID();
         // A report ID alone prints the line naming the report that interrupted capture. The
         // "Alternate report" wording must not appear.
         interface.descriptorConflictReportID = 3;
         return withInterface(interface);
       },
       {"Open status: not attempted", "Alternate descriptor report that interrupted capture: 3"}, {"Alternate report"}},
      {"a conflict kind without its report prints nothing",
       [] {
         auto interface = relatedHID();
         // A kind alone, with no report ID, adds no conflict line at all.
         interface.descriptorConflict = DescriptorConflict::invalidHybridFrame;
         return withInterface(interface);
       },
       {"Open status: not attempted"}, {"interrupted capture"}},
      {"a catalog plan without a revision",
       [] {
         return withInterface(touchscreenWith([](Package::Touch& touch) {
           // The third member is left empty, and the expected line shows revision 0.
           touch.touchParserCandidates = std::vector<DiagnosticSnapshot::TouchParserCandidate>{{2, "plan-9", {}}};
         }));
       },
       {"Touch parser candidate: report 2, catalog plan plan-9 revision 0"}, {}},
      {"a feature layout without mode fields",
       [] {
         return withInterface(touchscreenWith([](Package::Touch& touch) {
           HIDFeatureLayout::Report report;
           report.id = 6;
           report.payloadLength = 4;
           // Usage 0x52 sits on page 0x0D in modeFeatureLayout but on page 0x01 here, and 0x55 on
           // page 0x0D is not among the mode layout's usages. The case expects the layout header
           // but no ": bit " field lines.
           report.fields = {featureField(0x0D, 0x55, 0, 8, 0, 1), featureField(0x01, 0x52, 8, 8, 0, 1)};
           touch.featureLayouts = std::vector{report};
         }));
       },
       {"Feature report 6 layout: 4 bytes"}, {": bit "}},
      {"the companion line needs the raw route",
       [] {
         return withInterface(inputWith([](Package::Input& input) {
           // The companion is paired and has an open status, but the raw-report flag stays false,
           // so no companion line prints.
           input.companionPaired = true;
           input.companionOpenStatus = 0;
         }));
       },
       {"WCH raw input: false"}, {"Companion paired"}},
      {"input reports in ascending ID order",
       [] { return withInterface(inputWith([](Package::Input& input) { input.reports = {{2, 5}, {10, 7}, {1, 3}}; })); },
       {"Input report 1: 3 callbacks", "Input report 2: 5 callbacks", "Input report 10: 7 callbacks"}, {}},
      {"verified input beats a single contact",
       [] {
         return withInterface(inputWith([](Package::Input& input) {
           // Both verified and a maximum of one contact. The verified wording is expected and the
           // single-contact wording must be absent.
           input.independentTouchVerified = true;
           input.maximumObservedContacts = 1;
         }));
       },
       {"Input evidence: Independent multi-touch input verified. Display mapping and receiving-app response require "
        "separate confirmation."},
       {"One active contact observed"}},
      {"a single contact without verification",
       [] { return withInterface(inputWith([](Package::Input& input) { input.maximumObservedContacts = 1; })); },
       {"Input evidence: One active contact observed. The touchscreen\u2019s multi-touch capability remains "
        "unverified."},
       {}},
      {"a comparison that closed on one report without selecting it",
       [] {
         return withInterface(inputWith([](Package::Input& input) {
           InputObservationSnapshot::DescriptorComparison comparison;
           comparison.state = InputObservationSnapshot::DescriptorComparison::State::uniqueReport;
           // No selected report ID and full coverage. The expected lines are the comparison
           // summary and the ended-without-switching line, with no parser-switching text.
           comparison.coversAllTouchReports = true;
           comparison.uncoveredReportIDs = std::vector<std::uint32_t>{};
           input.descriptorComparison = comparison;
         }));
       },
       {"Descriptor comparison: uniqueReport, verified report IDs: []",
        "Descriptor comparison ended without switching input"},
       {"Automatic parser switching", "without a compatible parser"}},
      {"stores whose file is not in use come first, each with its reason and what it does instead",
       [] {
         // Three stores, each with a different effect. The expected lines follow the interface
         // count directly and keep this order.
         auto package = packageWith(std::nullopt);
         using Store = Package::StoreNotInUse;
         package.storesNotInUse = {
             {"Settings", "could not be read (could not open: Permission denied)", Store::Effect::keptInMemory},
             {"Display pairings", "the file cannot be read: could not open: Input/output error", Store::Effect::refused},
             {"Compatibility catalog", "is invalid (invalidPackage)", Store::Effect::builtInInForce},
         };
         return package;
       },
       {"Interfaces in this report: 0",
        "Settings file not in use: could not be read (could not open: Permission denied). The file is left as it is; "
        "changes are kept in memory for this session.",
        "Display pairings file not in use: the file cannot be read: could not open: Input/output error. The file is "
        "left as it is; changes are refused for this session.",
        "Compatibility catalog file not in use: is invalid (invalidPackage). The file is left as it is; the built-in "
        "catalog is in force."},
       {}},
  };

  // An ASSERT inside the loop ends the whole test at the first empty text, so any later cases do
  // not run.
  for (const auto& c : cases) {
    const auto text = c.make().renderText();
    ASSERT_FALSE(text.empty()) << c.name;
    // The rendered text must end with a newline, which linesOf then drops instead of producing an
    // empty last entry.
    EXPECT_EQ(text.back(), '\n') << c.name;
    const auto lines = linesOf(text);
    // On failure, the whole rendered text is printed after the case name.
    EXPECT_NE(findRun(lines, c.expected), std::string::npos) << c.name << "\n" << text;
    // Searched in the whole text, so a fragment counts as present when it sits inside any line.
    for (const auto& absent : c.absent) EXPECT_EQ(text.find(absent), std::string::npos) << c.name << ": " << absent;
  }
}

// With nothing set but the arguments passed to create, the text is exactly eight header lines and
// no section.
TEST(SupportReportText, EmptyPackageIsTheHeaderAlone) {
  const auto package = packageWith(std::nullopt);
  // The ID line is built from packageID, the same value the header prints, so the random
  // identifier cannot make this comparison fail.
  EXPECT_EQ(package.renderText(), "Orvelo Support Report\n"
                                  "Report ID: " + package.packageID().toString() + "\n"
                                  "Captured at: 2027-01-15T08:00:00Z\n"
                                  "App version: 1.4 (212)\n"
                                  "Accessibility granted: true\n"
                                  "Touchscreen access granted: false\n"
                                  "HID manager open status: not attempted\n"
                                  "Interfaces in this report: 0\n");
}

TEST(SupportReportText, BareRelatedInterfaceIsFourLines) {
  // A single bare related interface rendered after the header.
  const auto text = withInterface(relatedHID()).renderText();
  // The block starts with two newlines: the end of the header's last line, then the blank line
  // that separates the interface.
  const std::string block = std::string("\n\n") + kRelatedTitle + "\nState: discovered\nOpen status: not attempted\n";
  // Guards the substr below. With a shorter text, the start index would wrap to a huge value and
  // substr would throw.
  ASSERT_GE(text.size(), block.size());
  EXPECT_EQ(text.substr(text.size() - block.size()), block);
  // Eight header lines plus the blank line, the title, the state and the open status.
  EXPECT_EQ(linesOf(text).size(), 8u + 4u);
}

}  // namespace
}  // namespace orvelo
