// The coordinator's support package and diagnostic queries: where each system field comes from,
// the bindings in each routing mode, the login item's states, the setup check's fields, the
// display catalog in use, and the single-flight catalog refresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "coordinator/RoutedCoordinator.h"
#include "foundation/Base64.h"
#include "ports/EventOutputAvailability.h"
#include "support/DisplayFixtures.h"
#include "support/DisplayModelFixtures.h"
#include "support/ScriptedHttpClient.h"
#include "support/TestSigning.h"
#include "wizard/WizardFixtures.h"

namespace orvelo {
namespace {

using testsupport::Coordinator;
using testsupport::RoutedCoordinator;
using testsupport::screen;
using Access = HIDManagerTestAccess;
using LoginState = SupportDiagnosticPackage::LoginItemState;
using Binding = SupportDiagnosticPackage::Environment::Binding;

// Copies the text's bytes and appends a zero byte, so the simulated system info gets a
// zero-terminated buffer; "abc" becomes four bytes, the last one 0.
std::vector<std::uint8_t> raw(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Momentum is switched off in the stored experience before the manager is built, so the scroll
// boundary evidence can be seen to carry that setting. The permissions are flipped only after the
// first poll has run, which separates what the package reads at the call from what the output
// policy kept.
TEST(HIDManagerSupport, EverySystemFieldComesFromItsSource) {
  Coordinator c;
  c.sim.systemInfo->setMachineModel(raw("ThinkPad T14 Gen 3"));
  c.sim.systemInfo->setSystemBuild(raw("6.1.0-18-arm64"));
  c.sim.systemInfo->setSystemVersionText("Debian GNU/Linux 12 (bookworm)");
  c.sim.systemInfo->setArchitecture("aarch64");
  c.sim.permissions->setAccessibilityTrusted(true);
  c.sim.permissions->setInputMonitoringAccess(Permissions::InputAccess::denied);
  auto experience = c.settings->currentExperience();
  experience.momentum = false;
  c.settings->restoreExperience(experience);
  const auto manager = c.make(true);
  // Draining the main queue runs the first permission poll, which sees Accessibility trusted and
  // Input Monitoring denied; the output policy keeps that view.
  c.sim.mainQueue->runUntilIdle();
  // Granted later than the poll last looked: the package asks afresh, the policy keeps the poll's view.
  c.sim.permissions->setInputMonitoringAccess(Permissions::InputAccess::granted);
  c.sim.permissions->setAccessibilityTrusted(false);

  // The package is built after the flip, so its two permission getters give the new values while
  // outputPolicy still reports trusted.
  const auto package = manager->makeSupportPackage();
  EXPECT_FALSE(package.accessibilityGranted());
  EXPECT_TRUE(package.inputMonitoringGranted());
  EXPECT_EQ(package.outputPolicy, manager->supportOutputPolicy());
  EXPECT_TRUE(package.outputPolicy->runtimeAccessibilityTrusted);
  EXPECT_EQ(package.loginItemState, LoginState::notRegistered);
  EXPECT_EQ(package.gestureConfiguration.has_value(), true);
  ASSERT_TRUE(package.scrollContactBoundary.has_value());
  EXPECT_FALSE(package.scrollContactBoundary->appMomentumEnabled);
  EXPECT_TRUE(package.secondaryTap.has_value());
  EXPECT_TRUE(package.magnifyRouting.has_value());
  // No approval names this system build: no touch could be direct, so no probe was built.
  EXPECT_EQ(package.touchSurfaceProbe, std::nullopt);
  EXPECT_EQ(package.touchInteractionRuntime, manager->interactionRoutingEvidence());
  EXPECT_EQ(package.touchSelectionMenu, manager->selectionMenuEvidence());
  EXPECT_EQ(package.touchInteractionPreference,
            TouchInteractionPreferenceEvidence::of(c.settings->interactionPreference().get()));

  ASSERT_TRUE(package.environment.has_value());
  const auto& environment = *package.environment;
  EXPECT_EQ(environment.macModel, "ThinkPad T14 Gen 3");
  EXPECT_EQ(environment.operatingSystemBuild, "6.1.0-18-arm64");
  EXPECT_EQ(environment.operatingSystem, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(environment.architecture, "aarch64");  // the machine's, never an assumed one
  EXPECT_EQ(environment.displays.size(), 1u);
  EXPECT_TRUE(environment.bindings.empty());  // no touchscreen, routing off

  // Nothing of the setup check while none runs; an unreadable value is simply absent.
  EXPECT_EQ(package.touchCheckButtonSignal, std::nullopt);
  EXPECT_EQ(package.userReportedNoMultitouch, std::nullopt);
  EXPECT_EQ(package.displaySuggestion, std::nullopt);
  // Clearing the model and giving the build bytes that do not decode as text both leave those
  // fields absent, never empty strings; the second package's ID must also differ from the first
  // one's.
  c.sim.systemInfo->setMachineModel(std::nullopt);
  c.sim.systemInfo->setSystemBuild(raw("\xC3\x28"));
  const auto unreadable = manager->makeSupportPackage();
  EXPECT_EQ(unreadable.environment->macModel, std::nullopt);
  EXPECT_EQ(unreadable.environment->operatingSystemBuild, std::nullopt);
  EXPECT_NE(unreadable.packageID(), package.packageID());

  // With an approval for the running build, system input builds the contact probe, and the
  // package carries its evidence; without system input there is none, and the field stays absent.
  auto approved = c.parameters(true);
  approved.interactionRules = TouchInteractionRules::shipped().scoped("26A428");
  EXPECT_TRUE(HIDManager::make(approved, c.sim.services)->makeSupportPackage().touchSurfaceProbe.has_value());
  // Only usesSystemInput differs between the two managers, so the probe's absence rests on that
  // flag alone.
  approved.usesSystemInput = false;
  EXPECT_EQ(HIDManager::make(approved, c.sim.services)->makeSupportPackage().touchSurfaceProbe, std::nullopt);
}

// A store whose file is there but not in use is listed with the reason and what it does
// instead; a store using its file adds nothing.
TEST(HIDManagerSupport, StoresWhoseFileIsNotInUseAreListedWithTheirReason) {
  using Store = SupportDiagnosticPackage::StoreNotInUse;
  {
    // A fresh coordinator whose files are all usable lists no store at all.
    Coordinator healthy;
    EXPECT_TRUE(healthy.make(true)->makeSupportPackage().storesNotInUse.empty());
  }
  Coordinator c;
  // A folder where each file should be cannot be read, by anyone.
  for (const char* name : {"defaults.plist", "known_devices.json", "monitor_mappings.json"}) {
    // Each path then exists but is a directory, which is the case the package must list.
    std::filesystem::create_directory(c.folder / name);
  }
  // The settings, learned-device store and mapping store are reopened on the blocked paths before
  // make, so the manager built next uses the failing ones.
  c.settings = std::make_shared<TouchSettings>(KeyValueStore::openFile(c.folder / "defaults.plist"));
  c.store = LearnedDeviceStore::open(c.folder.path(), c.sim.mainQueue, c.sim.clock);
  c.mappings = MonitorMappingStore::create(c.folder.path());
  const auto stores = c.make(true)->makeSupportPackage().storesNotInUse;

  // The check is by position, so the order Settings, Display pairings, Learned devices is part of
  // the contract; two stores fall back to memory while display pairings are refused.
  const std::vector<std::pair<std::string, Store::Effect>> expected{{"Settings", Store::Effect::keptInMemory},
                                                                   {"Display pairings", Store::Effect::refused},
                                                                   {"Learned devices", Store::Effect::keptInMemory}};
  ASSERT_EQ(stores.size(), expected.size());
  for (std::size_t i = 0; i < stores.size(); ++i) {
    EXPECT_EQ(stores[i].store, expected[i].first);
    EXPECT_EQ(stores[i].effect, expected[i].second) << stores[i].store;
    EXPECT_NE(stores[i].reason.find("not a regular file"), std::string::npos) << stores[i].reason;
    // The reason must not contain the temporary folder's path.
    EXPECT_EQ(stores[i].reason.find(c.folder.path().string()), std::string::npos) << "names no path";
  }
}

// Each case uses a fresh coordinator. The four known statuses map one to one, and both a status
// value outside the enumeration (17) and a missing service give unknown. Reading the state must
// never register or unregister the item.
TEST(HIDManagerSupport, TheLoginItemIsReadByNameAndNeverChanged) {
  struct Case {
    std::optional<LoginItemService::Status> status;  // none: no login item service
    LoginState expected;
  };
  const std::vector<Case> cases = {
      {LoginItemService::Status::notRegistered, LoginState::notRegistered},
      {LoginItemService::Status::enabled, LoginState::enabled},
      {LoginItemService::Status::requiresApproval, LoginState::requiresApproval},
      {LoginItemService::Status::notFound, LoginState::notFound},
      {static_cast<LoginItemService::Status>(17), LoginState::unknown},  // a state this build does not know
      {std::nullopt, LoginState::unknown},
  };
  for (const auto& entry : cases) {
    // The trace shows the expected state as its integer value.
    SCOPED_TRACE(static_cast<int>(entry.expected));
    Coordinator c;
    if (entry.status) {
      c.sim.loginItems->setStatus(*entry.status);
    } else {
      c.sim.services.loginItems = nullptr;
    }
    EXPECT_EQ(c.make(false)->makeSupportPackage().loginItemState, entry.expected);
    // Reading the status must leave both register and unregister uncalled.
    EXPECT_EQ(c.sim.loginItems->registerCalls() + c.sim.loginItems->unregisterCalls(), 0);
  }
}

// With one screen and one touchscreen, source routing stays off, so the single binding comes from
// the shared target selection and the shared rotation.
TEST(HIDManagerSupport, ASharedBindingIsNumberedOnlyWhenItsSelectionNamesOneUsableDisplay) {
  RoutedCoordinator r({screen(1, 0, 1)});
  r.c.settings->touchRotation.set(90);
  // Connected and known to the device layer as an attachment, as a matched touchscreen would be.
  const auto device = r.connect();
  // Adding the attachment alone does not reach the manager; the capture-state callback is invoked
  // by hand so the manager sees a detected touchscreen and lists a binding.
  DeviceConnectionTestAccess::addAttachment(r.layer(), std::make_shared<DiscoveredTouchscreen>(device, 0));
  r.manager->deviceConnectionCaptureStateDidChange(r.layer());
  ASSERT_FALSE(r.manager->sourceRoutingEnabled());
  ASSERT_TRUE(r.manager->status().connection.hasDetectedTouchscreen);
  auto bindings = r.manager->makeSupportPackage().environment->bindings;
  ASSERT_EQ(bindings.size(), 1u);
  // Display numbers are one-based: stored index 0 is shown as 1.
  EXPECT_EQ(bindings[0].displayNumber, std::optional<std::int64_t>(1));  // the stored index 0
  EXPECT_EQ(bindings[0].touchRotation, 90);
  EXPECT_EQ(bindings[0].savedCalibration, r.c.settings->hasCalibration());
  EXPECT_FALSE(bindings[0].needsReconfirmation);

  // The same index-only selection while the display has no usable frame names no display.
  auto unusable = screen(1, 0, 1);
  // A zero-sized frame makes the topology's output geometry incomplete, so the index resolves to
  // no display, while the rotation stays 90 and no reconfirmation is asked.
  unusable.frame = Rect{0, 0, 0, 0};
  r.changeScreens({unusable});
  ASSERT_FALSE(r.manager->sourceRoutingEnabled());
  ASSERT_FALSE(r.topology().hasCompleteOutputGeometry());
  bindings = r.manager->makeSupportPackage().environment->bindings;
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].displayNumber, std::nullopt);
  EXPECT_EQ(bindings[0].touchRotation, 90);
  EXPECT_FALSE(bindings[0].needsReconfirmation);
}

// Two touchscreens turn source routing on, so each gets its own binding; only TS-2 is bound, to
// display 2 at 180 degrees. The package must list the same bindings, in the same order, as the
// published routing status.
TEST(HIDManagerSupport, PerTouchscreenBindingsAreListedWithTheirResolvedDisplays) {
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
  const auto a = r.connect("TS-1");
  const auto b = r.connect("TS-2");
  ASSERT_TRUE(r.manager->sourceRoutingEnabled());
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(b), testing::displayIdentity(2), 180));

  const auto bindings = r.manager->makeSupportPackage().environment->bindings;
  const auto published = r.manager->status().routing.bindings;
  ASSERT_EQ(bindings.size(), published.size());
  ASSERT_EQ(bindings.size(), 2u);
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    SCOPED_TRACE(i);
    // No order is assumed: each entry is matched to TS-2 by its token, and the other one has no
    // display and rotation 0.
    const bool bound = published[i].id == r.token(b);
    EXPECT_EQ(bindings[i].displayNumber, bound ? std::optional<std::int64_t>(2) : std::nullopt);
    EXPECT_EQ(bindings[i].touchRotation, published[i].rotation);
    EXPECT_EQ(bindings[i].touchRotation, bound ? 180 : 0);
    EXPECT_EQ(bindings[i].savedCalibration, published[i].hasSavedCalibration);
    EXPECT_EQ(bindings[i].needsReconfirmation, published[i].needsReconfirmation);
  }
  (void)a;
}

// The display carries the vendor and product numbers of the fixture key. A single touchscreen
// whose connection has its own catalog names the display from that catalog; once a second one also
// has a catalog, the bundled catalog, or none, names it instead.
TEST(HIDManagerSupport, DisplaysAreNamedByTheSoleTouchscreensCatalogElseTheBuiltInOne) {
  const auto key = testing::modelKey("ZZZ0014");
  auto display = screen(1, 0, 1);
  display.vendorNumber = key.manufacturer;
  display.modelNumber = key.product;
  RoutedCoordinator r({display});
  // Installs the fixture catalog on the device's own connection in the layer.
  const auto ownCatalog = [&](const std::shared_ptr<SimHidDevice>& device) {
    DeviceConnectionTestAccess::connection(r.layer(), device->key())->displayModelCatalog =
        testing::displayModelFixture();
  };
  ownCatalog(r.connect("TS-1"));
  EXPECT_EQ(r.manager->makeSupportPackage().environment->displays.at(0).catalogModel, "Acme Zeta 15");

  ownCatalog(r.connect("TS-2"));
  // The bundled catalog may be empty; expected is then made with a null catalog, so it follows
  // whatever Display::make gives without one.
  const auto& bundled = DisplayModelCatalog::bundled();
  const auto expected = SupportDiagnosticPackage::Environment::Display::make(r.topology().displays().at(0),
                                                                             bundled ? &*bundled : nullptr);
  EXPECT_EQ(r.manager->makeSupportPackage().environment->displays.at(0).catalogModel, expected.catalogModel);
  // Keeps the test meaningful: the fallback name must differ from the fixture's.
  EXPECT_NE(expected.catalogModel, std::optional<std::string>("Acme Zeta 15"));
}

// The wizard is run to its trial and put into the manager together with a released button signal,
// without starting a real setup check.
TEST(HIDManagerSupport, TheSetupCheckAddsItsSignalsButNeverAFalseReport) {
  Coordinator c;
  const auto manager = c.make(false);
  const Uuid written = Uuid::random();
  auto wizard = wizardtest::runToTrial(wizardtest::TrialStart::modeFirst, Uuid::random());
  Access::setWizard(*manager, wizard);
  Access::setWizardLastButtonSignal(*manager, SupportDiagnosticPackage::ButtonSignal::released);

  auto package = manager->makeSupportPackage();
  // Not having reported yet gives an absent value, never false.
  EXPECT_EQ(package.userReportedNoMultitouch, std::nullopt);  // absent, not false
  EXPECT_EQ(package.touchCheckButtonSignal, SupportDiagnosticPackage::ButtonSignal::released);
  // The check's outcome fields are the check's to set.
  EXPECT_EQ(package.touchCheckOutcome, std::nullopt);

  // A submitted candidate, one contact and a lift under the same written ID, in time order 10.0,
  // 10.2, 10.3, then the user's report; only after that does the package carry true.
  wizard->candidateSubmitted(ActivationSendResult::submitted(), written, 10.0);
  wizard->observe(wizardtest::one(1000), written, 10.2);
  wizard->observe(wizardtest::up(), written, 10.3);
  wizard->reportNoMultitouch();
  ASSERT_TRUE(wizard->userReportedNoMultitouch());
  EXPECT_EQ(manager->makeSupportPackage().userReportedNoMultitouch, std::optional(true));
}

// Before any device connects there is no diagnostic and the report lists no devices. Once one
// connects, the manager's diagnostic is the layer's stored one with two permission lines appended,
// read at the moment of each call.
TEST(HIDManagerSupport, DiagnosticQueriesAppendThePermissionsReadAtTheCall) {
  RoutedCoordinator r({screen(1, 0, 1)});
  EXPECT_EQ(r.manager->latestDiagnostic(), std::nullopt);
  EXPECT_TRUE(r.manager->diagnosticReport().devices.empty());
  r.connect();
  const auto stored = r.layer().latestDiagnostic();
  ASSERT_TRUE(stored.has_value());

  // Denied Input Monitoring appears as "Touchscreen access preflight: false", while Accessibility
  // stays trusted and gives true.
  r.c.sim.permissions->setInputMonitoringAccess(Permissions::InputAccess::denied);
  auto latest = r.manager->latestDiagnostic();
  ASSERT_TRUE(latest.has_value());
  auto expectedLines = stored->inputDiagnostics;
  expectedLines.push_back("Accessibility trusted: true");
  expectedLines.push_back("Touchscreen access preflight: false");
  EXPECT_EQ(latest->inputDiagnostics, expectedLines);

  auto report = r.manager->diagnosticReport();
  // The report holds one entry for each diagnostic snapshot in the layer.
  EXPECT_EQ(report.devices.size(), r.layer().diagnosticSnapshots().size());
  EXPECT_TRUE(report.accessibilityGranted);
  EXPECT_FALSE(report.inputMonitoringGranted);
  // Flipping both permissions and asking again shows the report reads them at each call.
  r.c.sim.permissions->setAccessibilityTrusted(false);
  r.c.sim.permissions->setInputMonitoringAccess(Permissions::InputAccess::granted);
  report = r.manager->diagnosticReport();
  EXPECT_FALSE(report.accessibilityGranted);
  EXPECT_TRUE(report.inputMonitoringGranted);
}

// An output that is down for as long as the test says, with its reason.
class SupportTestDownOutput final : public EventOutput, public EventOutputAvailability {
 public:
  // Absent means available; any value is the reason reported, and through canCreate it refuses
  // every event type.
  std::optional<std::string> reason;
  std::optional<std::string> unavailableReason() const override { return reason; }
  // Posting, warping and the state queries do nothing or report unknown; only availability matters
  // here.
  void post(const SynthEvent&) override {}
  void postIntent(const DesktopIntent&) override {}
  void warp(Point) override {}
  std::optional<Point> cursorPosition() const override { return std::nullopt; }
  std::optional<bool> primaryButtonDown() const override { return std::nullopt; }
  EventFlags modifierFlags() const override { return 0; }

 protected:
  bool canCreate(SynthEvent::Type) override { return !reason; }
};

// The latest diagnostic says why event output is unavailable while it is, and nothing once back.
TEST(HIDManagerSupport, AnUnavailableEventOutputSaysWhyInTheLatestDiagnostic) {
  // The output is put in the services and the manager is rebuilt from them, so the new manager
  // uses it; the queue is drained before the device connects.
  const auto output = std::make_shared<SupportTestDownOutput>();
  RoutedCoordinator r({screen(1, 0, 1)});
  r.c.sim.services.eventOutput = output;
  r.manager = HIDManager::make(r.c.parameters(true), r.c.sim.services);
  r.c.sim.mainQueue->runUntilIdle();
  r.connect();
  // Set after connecting, so only the diagnostics read from here on see it.
  output->reason = "the uinput device failed (Input/output error); recreating it";
  auto latest = r.manager->latestDiagnostic();
  ASSERT_TRUE(latest.has_value());
  // Keeps the last three lines, or all of them when there are fewer; the unavailable line sits
  // between the two permission lines.
  const auto tail = [](const std::vector<std::string>& lines) {
    return std::vector<std::string>(lines.end() - std::min<std::size_t>(lines.size(), 3), lines.end());
  };
  EXPECT_EQ(tail(latest->inputDiagnostics),
            (std::vector<std::string>{"Accessibility trusted: true",
                                      "Event output unavailable: the uinput device failed (Input/output error); "
                                      "recreating it",
                                      "Touchscreen access preflight: true"}));
  output->reason.reset();
  latest = r.manager->latestDiagnostic();
  ASSERT_TRUE(latest.has_value());
  // With the reason cleared the unavailable line is gone, so the middle one of the last three is
  // now the Accessibility line.
  EXPECT_EQ(tail(latest->inputDiagnostics)[1], "Accessibility trusted: true");
}

// The app info supplies a catalog URL, the base64 public key of a freshly generated signing key
// and a build version, and the HTTP client is a scripted one. Two refreshes in a row must queue
// exactly one download.
TEST(HIDManagerSupport, ASecondCatalogRefreshWhileOneRunsStartsNothing) {
  Coordinator c;
  const auto key = testsupport::TestSigningKey::generate();
  c.sim.services.http = std::make_shared<testsupport::ScriptedHttpClient>();
  c.sim.services.appInfo = std::make_shared<AppInfo>(
      AppInfo::Values{{std::string(AppInfo::kCatalogURLKey), "https://catalog.example.com/catalog.json"},
                      {std::string(AppInfo::kCatalogPublicKeyKey), base64Encode(key.publicKeyBytes())},
                      {std::string(AppInfo::kBuildVersionKey), "27"}});
  const auto manager = c.make(false);

  manager->refreshCompatibilityCatalog();
  manager->refreshCompatibilityCatalog();
  EXPECT_EQ(c.sim.downloadQueue->pendingCount(), 1u);

  // Once the first ends (here without a catalog), a new one may start.
  c.sim.downloadQueue->runAll();
  c.sim.mainQueue->runUntilIdle();
  manager->refreshCompatibilityCatalog();
  EXPECT_EQ(c.sim.downloadQueue->pendingCount(), 1u);
}

}  // namespace
}  // namespace orvelo
