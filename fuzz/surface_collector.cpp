// The surface collector reads another application's accessibility tree and the window list, all
// of it outside input: roles and subroles of any text, parents that loop or run long, elements of
// other processes, frames with NaN, infinities and huge values, errors on any read, refused
// registrations, window lists that contradict themselves, and selections whose ranges overflow.
// Whatever they hold, a collection must return a request with an observation, keep at most 16
// roles in its evidence, stop reading at its deadline, and hand out a validity only with its
// monitoring in place.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/FuzzInput.h"
#include "support/SurfaceWorldFixtures.h"

namespace {

using orvelo::AccessibilityRange;
using orvelo::AccessibilityValue;
using orvelo::AXError;
using orvelo::Point;
using orvelo::Rect;
using orvelo::testing::SurfaceWorld;
using Node = orvelo::SimAccessibility::NodeID;

// Caps the targetable node list: mutation case 0 stops adding elements once 40 ids are known,
// which also bounds how often node() can pick a fresh one.
constexpr std::size_t kMaxNodes = 40;
// At most 48 mutations run per input, and fewer when the reader's bytes are used up first.
constexpr int kMaxOperations = 48;

constexpr const char* kRoles[] = {"AXApplication", "AXWindow",   "AXScrollArea", "AXSplitGroup", "AXGroup",
                                  "AXList",        "AXOutline",  "AXRow",        "AXCell",       "AXStaticText",
                                  "AXTextField",   "AXTextArea", "AXImage",      "AXButton",     "AXPage",
                                  "AXToolbar",     "AXSlider",   "AXMenu",       "AXMenuItem",   "AXLayoutArea",
                                  "AXLayoutItem",  "AXComboBox", "AXTabGroup",   "AXUnknown"};
constexpr const char* kSubroles[] = {"AXSectionList", "AXCollectionList", "AXSharedDocumentContainer", "AXUnknown",
                                     "AXTextArea"};
constexpr const char* kAttributes[] = {"AXRole",     "AXParent", "AXSubrole",           "AXPosition",
                                       "AXSize",     "AXFocused", "AXWindow",           "AXSelectedTextRange",
                                       "AXSelectedTextRanges"};
constexpr const char* kNotifications[] = {"AXFocusedWindowChanged", "AXFocusedUIElementChanged", "AXLayoutChanged",
                                          "AXMainWindowChanged",    "AXWindowCreated",           "AXSheetCreated",
                                          "AXApplicationHidden",    "AXApplicationDeactivated",  "AXMoved",
                                          "AXResized",              "AXUIElementDestroyed",      "AXSelectedTextChanged"};
constexpr const char* kApplications[] = {"com.apple.finder", "com.apple.Preview", "org.example.editor"};
// Besides the three fixture pids, elements, windows, observers and the seed may be given 0, -1 or
// 999, so ownership can disagree with the fixtures.
constexpr std::int32_t kPids[] = {SurfaceWorld::kFinderPID, SurfaceWorld::kPreviewPID, SurfaceWorld::kEditorPID, 0,
                                  -1, 999};

// pick reduces one byte modulo the array length. For example, byte 200 over the six pids gives
// index 2 (kEditorPID), so every choice costs exactly one byte.
template <typename T, std::size_t N>
const T& pick(orvelo::fuzzing::ByteReader& in, const T (&items)[N]) {
  return items[in.byte() % N];
}

// Six of the twelve choices are edge values; the other six read a u16 and map it onto -100…1899.
// For example, 2050 gives 2050 % 2000 - 100 = -50.
double number(orvelo::fuzzing::ByteReader& in) {
  switch (in.byte() % 12) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      return 1e300;
    case 4:
      return -0.0;
    case 5:
      return std::numeric_limits<double>::max();
    default:
      return static_cast<double>(in.u16() % 2000) - 100;
  }
}

// Each field comes from its own number() draw in x, y, width, height order, so negative, NaN or
// infinite sizes can mix with ordinary origins.
Rect rect(orvelo::fuzzing::ByteReader& in) {
  const double x = number(in);
  const double y = number(in);
  const double width = number(in);
  const double height = number(in);
  return Rect(x, y, width, height);
}

// Three times in four this returns a listed role name; otherwise it returns 0 to 15 raw bytes,
// which may be empty or not valid text.
std::string text(orvelo::fuzzing::ByteReader& in) {
  if (in.byte() % 4 != 0) return pick(in, kRoles);
  const auto bytes = in.bytes(in.byte() % 16);
  return std::string(bytes.begin(), bytes.end());
}

AXError error(orvelo::fuzzing::ByteReader& in) {
  constexpr AXError kErrors[] = {AXError::noValue,         AXError::attributeUnsupported, AXError::cannotComplete,
                                 AXError::apiDisabled,     AXError::invalidUIElement,     AXError::failure,
                                 AXError::notImplemented,  AXError::notificationUnsupported,
                                 AXError::notificationAlreadyRegistered, AXError::success};
  // One time in eight, any 16-bit value read as signed becomes the error. For example, u16 65535
  // yields -1.
  if (in.byte() % 8 == 0) return static_cast<AXError>(static_cast<std::int16_t>(in.u16()));
  return pick(in, kErrors);
}

// Location and length are both full wide values, so their sum can overflow.
AccessibilityRange range(orvelo::fuzzing::ByteReader& in) { return AccessibilityRange{in.wide(), in.wide()}; }

// Holds the simulated world, the ids the mutations may target, the seed each collection starts
// from, and the per-read cost that the deadline check allows as slack.
struct Fuzzed {
  SurfaceWorld world;
  std::vector<Node> nodes;
  orvelo::TouchSurfaceProbeSeed seed;
  double readCost = 0;

  // Build must leave nodes non-empty, since the byte is taken modulo its size.
  Node node(orvelo::fuzzing::ByteReader& in) { return nodes[in.byte() % nodes.size()]; }

  void build(orvelo::fuzzing::ByteReader& in) {
    // Takes every id from first through last inclusive, so a fixture's whole run of elements
    // becomes targetable.
    auto keep = [&](Node first, Node last) {
      for (Node n = first; n <= last; ++n) nodes.push_back(n);
    };
    switch (in.byte() % 6) {
      case 0: {
        nodes.push_back(world.application(SurfaceWorld::kEditorPID, "1.0", "1"));
        seed = SurfaceWorld::seedFor("org.example.editor", SurfaceWorld::kEditorPID, Point{100, 100}, world.display);
        break;
      }
      case 1: {
        const auto doc = world.document();
        keep(doc.app, doc.text);
        seed = doc.seed;
        break;
      }
      case 2: {
        const auto editor = world.buttonInDocument();
        keep(editor.app, editor.button);
        seed = editor.seed;
        break;
      }
      case 3: {
        const auto view = world.finderIconView();
        keep(view.browser.app, view.name);
        seed = view.seed;
        break;
      }
      case 4: {
        const auto view = world.finderListView();
        keep(view.browser.app, view.text);
        seed = view.seed;
        break;
      }
      case 5: {
        const auto desktop = world.finderDesktop();
        keep(desktop.app, desktop.image);
        seed = desktop.seed;
        break;
      }
    }
    // readCost is 0, 0.005, 0.01 or 0.015; the same value widens the deadline tolerance in
    // collectAndCheck.
    readCost = (in.byte() % 4) * 0.005;
    world.ax->setReadCost(readCost);
  }

  void mutate(orvelo::fuzzing::ByteReader& in) {
    auto& ax = *world.ax;
    // Each case reads its own bytes in a fixed order, so what one mutation consumes decides every
    // later choice.
    switch (in.byte() % 16) {
      case 0:
        if (nodes.size() < kMaxNodes) {
          // One new element in four has no parent.
          const std::optional<Node> parent =
              in.byte() % 4 == 0 ? std::nullopt : std::optional<Node>(node(in));
          const std::int32_t pid = pick(in, kPids);
          const Node added = ax.add(pid, parent);
          // The role comes from text(), so it may be arbitrary bytes; a subrole from kSubroles is
          // attached half the time.
          ax.setRole(added, text(in), in.byte() % 2 ? std::optional<std::string>(pick(in, kSubroles)) : std::nullopt);
          if (in.byte() % 2) ax.setFrame(added, rect(in));
          nodes.push_back(added);
        }
        break;
      case 1:  // any parent, loops included
        // The new parent may be the node itself or one of its descendants, which forms loops.
        ax.set(node(in), "AXParent", ax.element(node(in)));
        break;
      case 2:
        ax.setError(node(in), pick(in, kAttributes), error(in));
        break;
      case 3:
        ax.setMultipleReadError(node(in), in.byte() % 2 ? std::optional<AXError>(error(in)) : std::nullopt);
        break;
      case 4:
        ax.destroy(node(in));
        break;
      case 5:
        ax.setRefusesTimeout(node(in));
        break;
      case 6:
        // Keeps at most eight windows; setWindows is handed the whole accumulated list each time.
        if (world.windows.size() < 8) {
          const std::int64_t number = in.wide();
          const std::int32_t pid = pick(in, kPids);
          const Rect bounds = in.byte() % 2 ? world.display : rect(in);
          const std::int64_t layer =
              in.byte() % 2 ? orvelo::SimAccessibility::kDesktopIconLevel : std::int64_t{in.byte() % 3};
          // The last field is 1.0 three times in four; otherwise number0 makes it 0.0 half the
          // time or any number() value.
          world.windows.push_back({number, pid, bounds, layer, in.byte() % 4 == 0 ? number0(in) : 1.0});
          ax.setWindows(world.windows);
        }
        break;
      case 7: {
        const std::int32_t pid = pick(in, kPids);
        if (in.byte() % 3 == 0) {
          ax.setApplicationVersion(pid, std::nullopt);
        } else {
          ax.setApplicationVersion(pid, orvelo::Accessibility::ApplicationVersion{text(in), text(in)});
        }
        break;
      }
      case 8:
        ax.setObserverError(pick(in, kPids), in.byte() % 2 ? std::optional<AXError>(error(in)) : std::nullopt);
        break;
      case 9:
        ax.setNotificationError(node(in), pick(in, kNotifications), error(in));
        break;
      case 10: {
        std::vector<AccessibilityValue> selections;
        // One to three selection ranges make up the sequence.
        const int count = 1 + in.byte() % 3;
        for (int i = 0; i < count; ++i) selections.emplace_back(range(in));
        ax.setSequence(node(in), "AXSelectedTextRange", std::move(selections));
        break;
      }
      case 11: {
        const Node target = node(in);
        // One answer in four carries a fuzzed error instead of success.
        const orvelo::Accessibility::Read answer{in.byte() % 4 == 0 ? error(in) : AXError::success,
                                                 AccessibilityValue(range(in))};
        switch (in.byte() % 4) {
          case 0:
            // Keyed at the seed position as it stands now; a later case-12 mutation can move the
            // seed away from it.
            ax.setParameterized(target, "AXRangeForPosition", seed.position, answer);
            break;
          case 1:
            ax.setParameterized(target, "AXRangeForIndex", in.wide(), answer);
            break;
          case 2:
            ax.setParameterized(target, "AXBoundsForRange", range(in),
                                orvelo::Accessibility::Read{AXError::success, AccessibilityValue(rect(in))});
            break;
          case 3:
            ax.setParameterized(target, "AXLineForIndex", in.wide(),
                                orvelo::Accessibility::Read{AXError::success, AccessibilityValue(in.wide())});
            break;
        }
        break;
      }
      case 12:
        // Moves the seed's position, target bounds or anchor, or swaps the application id or pid
        // it claims.
        switch (in.byte() % 5) {
          case 0:
            seed.position = Point{number(in), number(in)};
            break;
          case 1:
            seed.targetBounds = rect(in);
            break;
          case 2:
            seed.fileClickAnchor = Point{number(in), number(in)};
            break;
          case 3:
            seed.application.id = pick(in, kApplications);
            break;
          case 4:
            seed.application.pid = pick(in, kPids);
            break;
        }
        break;
      case 13:
        if (in.byte() % 2) {
          // When trust is set, it is set false one time in four.
          ax.setTrusted(in.byte() % 4 != 0);
        } else {
          ax.setHitError(in.byte() % 2 ? std::optional<AXError>(error(in)) : std::nullopt);
        }
        break;
      case 14:
        // One time in eight, the node's frame is removed entirely.
        ax.setFrame(node(in), in.byte() % 8 == 0 ? std::nullopt : std::optional<Rect>(rect(in)));
        break;
      case 15:
        ax.setRole(node(in), text(in), in.byte() % 2 ? std::optional<std::string>(pick(in, kSubroles)) : std::nullopt);
        break;
    }
  }

  static double number0(orvelo::fuzzing::ByteReader& in) { return in.byte() % 2 ? 0.0 : number(in); }

  void collectAndCheck(bool checkingSelection) {
    const double started = world.clock->uptime();
    // The deadline is taken from the simulated clock before collecting, so it counts only this
    // collection's reads.
    const double deadline = started + orvelo::AXTouchSurfaceCollector::kCollectionBudget;
    const auto request = world.collect(seed, checkingSelection);
    if (!request.observation) __builtin_trap();
    const auto& observation = *request.observation;
    if (!observation.collection) __builtin_trap();
    if (const auto& shape = observation.collection->hierarchy) {
      if (shape->roles.size() > orvelo::TouchSurfaceCollectionEvidence::HierarchyShape::kMaxRoles) __builtin_trap();
      // Subroles run parallel to roles, one entry per role.
      if (shape->subroles.size() != shape->roles.size()) __builtin_trap();
    }
    // No read starts at or after the deadline: at most the one in progress runs over.
    if (world.clock->uptime() > deadline + readCost + 1e-9) __builtin_trap();
    // A validity without ready monitoring, or a monitored selection menu without an anchor, is a
    // broken promise whatever the tree held.
    if (observation.validity && !observation.validity->monitoringReady()) __builtin_trap();
    if (observation.selectionMenuMonitored && !observation.selectionMenuAnchor) __builtin_trap();
    // Whatever the input, the request must be output-authorized and must carry neither
    // forceClassic nor an approval.
    if (!request.outputAuthorized || request.forceClassic || request.approval) __builtin_trap();
    // Drains work the collection queued on the main queue before the next collection or the
    // teardown notifications.
    world.mainQueue->runUntilIdle();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvelo::fuzzing::ByteReader in{std::span<const std::uint8_t>(data, size)};
  Fuzzed fuzzed;
  // Build reads the scenario byte and the read-cost byte first; all later bytes drive mutations.
  fuzzed.build(in);
  for (int step = 0; step < kMaxOperations && !in.rest.empty(); ++step) fuzzed.mutate(in);

  // Collects twice over the same mutated world, first without and then with selection checking, so
  // the second collection runs after whatever the first left registered.
  fuzzed.collectAndCheck(false);
  fuzzed.collectAndCheck(true);
  // Changes arriving for whatever was monitored, then the observations let go.
  for (const Node node : fuzzed.nodes) fuzzed.world.ax->notify(node, "AXUIElementDestroyed");
  // Runs the callbacks that the destroy notifications scheduled, while the world and its
  // observations are still alive.
  fuzzed.world.mainQueue->runUntilIdle();
  return 0;
}
