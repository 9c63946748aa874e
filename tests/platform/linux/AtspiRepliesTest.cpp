// The AT-SPI port against applications that answer badly: wrong reply types, oversized strings
// and lists, no answer at all, objects and applications that are gone, and no bus. The
// applications here are bus clients of the test's own on a private message bus, answering each
// call from a script.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiElement.h"
#include "platform/linux/AtspiEventHub.h"
#include "platform/linux/AtspiRoles.h"
#include "support/DbusDaemon.h"
#include "support/PollingMainQueue.h"

namespace orvelo {
namespace {

using testing::DbusDaemon;

constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kButton = "/org/a11y/atspi/accessible/1";

// One client on the bus answering calls from a script: (path, "Interface.Member") → a function
// that replies. Properties.Get is scripted as "Interface.Property". Unscripted calls answer
// UnknownObject, as toolkits do for an object or method they do not know. Processes its
// connection on a thread of its own until destroyed.
class ScriptedAtspiPeer {
 public:
  using Reply = std::function<int(sd_bus_message* call)>;

  explicit ScriptedAtspiPeer(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0) {
      bus_ = sd_bus_flush_close_unref(bus_);
      return;
    }
    // Asked once, before the peer's thread owns the connection (waits for the bus's hello).
    const char* name = nullptr;
    if (sd_bus_get_unique_name(bus_, &name) >= 0 && name != nullptr) uniqueName_ = name;
  }
  ~ScriptedAtspiPeer() { leave(); }

  bool ready() const { return bus_ != nullptr; }
  const std::string& uniqueName() const { return uniqueName_; }
  void script(std::string path, std::string member, Reply reply) {
    replies_[{std::move(path), std::move(member)}] = std::move(reply);
  }
  bool requestName(const char* name) { return sd_bus_request_name(bus_, name, 0) >= 0; }

  // Starts answering; scripts are fixed from here on.
  void start() {
    sd_bus_add_fallback(bus_, &slot_, "/", &ScriptedAtspiPeer::dispatch, this);
    thread_ = std::thread([this] {
      while (!stop_) {
        int processed = 0;
        while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
        }
        // The bus went away under the peer.
        if (processed < 0 || sd_bus_wait(bus_, 10'000) < 0) break;
      }
    });
  }
  // Leaves the bus, as an application that quits.
  void leave() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto* held : held_) sd_bus_message_unref(held);
    held_.clear();
    slot_ = sd_bus_slot_unref(slot_);
    bus_ = sd_bus_flush_close_unref(bus_);
  }

  // A reply function that never answers: the call is kept until the peer leaves.
  Reply never() {
    return [this](sd_bus_message* call) {
      held_.push_back(sd_bus_message_ref(call));
      return 1;
    };
  }
  // A reply function that answers each call (with the string `text`) only when the next one
  // arrives: every answer comes after its caller stopped waiting, however long it waits.
  Reply lateByOneCall(std::string text) {
    return [this, text = std::move(text)](sd_bus_message* call) {
      if (!held_.empty()) {
        sd_bus_reply_method_return(held_.back(), "s", text.c_str());
        sd_bus_message_unref(held_.back());
        held_.pop_back();
      }
      held_.push_back(sd_bus_message_ref(call));
      return 1;
    };
  }

 private:
  static int dispatch(sd_bus_message* call, void* self, sd_bus_error*) {
    auto* peer = static_cast<ScriptedAtspiPeer*>(self);
    if (sd_bus_message_get_type(call, nullptr) != 0 && !sd_bus_message_is_method_call(call, nullptr, nullptr)) return 0;
    std::string member = std::string(sd_bus_message_get_interface(call) ? sd_bus_message_get_interface(call) : "") +
                         "." + sd_bus_message_get_member(call);
    if (member == "org.freedesktop.DBus.Properties.Get") {
      const char* interface = nullptr;
      const char* property = nullptr;
      if (sd_bus_message_read(call, "ss", &interface, &property) < 0) return 0;
      member = std::string(interface) + "." + property;
    }
    const auto found = peer->replies_.find({sd_bus_message_get_path(call), member});
    if (found == peer->replies_.end()) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_UNKNOWN_OBJECT, "No such object");
    }
    return found->second(call);
  }

  sd_bus* bus_ = nullptr;
  std::string uniqueName_;
  sd_bus_slot* slot_ = nullptr;
  std::map<std::pair<std::string, std::string>, Reply> replies_;
  std::vector<sd_bus_message*> held_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Reply values are kept by the script: texts as their own copies.
template <class T>
auto keptValue(T value) {
  if constexpr (std::is_convertible_v<T, const char*>) {
    return std::string(value);
  } else {
    return value;
  }
}
template <class T>
auto sentValue(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.c_str();
  } else {
    return value;
  }
}

ScriptedAtspiPeer::Reply replyWith(const char* types, auto... values) {
  return [types, kept = std::make_tuple(keptValue(values)...)](sd_bus_message* call) {
    return std::apply(
        [&](const auto&... value) { return sd_bus_reply_method_return(call, types, sentValue(value)...); }, kept);
  };
}

ScriptedAtspiPeer::Reply propertyWith(const char* type, auto... values) {
  return [type, kept = std::make_tuple(keptValue(values)...)](sd_bus_message* call) {
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(call, &reply) < 0) return -1;
    const int appended = std::apply(
        [&](const auto&... value) { return sd_bus_message_append(reply, "v", type, sentValue(value)...); }, kept);
    const int sent = appended < 0 ? appended : sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return sent;
  };
}

// `count` children, all of the application.
ScriptedAtspiPeer::Reply childrenReply(const std::string& busName, std::size_t count) {
  return [=](sd_bus_message* call) {
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(call, &reply) < 0) return -1;
    sd_bus_message_open_container(reply, 'a', "(so)");
    for (std::size_t index = 0; index < count; ++index) {
      const std::string path = "/org/a11y/atspi/accessible/c" + std::to_string(index);
      sd_bus_message_append(reply, "(so)", busName.c_str(), path.c_str());
    }
    sd_bus_message_close_container(reply);
    const int sent = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return sent;
  };
}

// `count` signals sent to the caller alone before the answer `text`: all of them reach the
// caller's connection while it waits for the answer. Flushed as they go, so that the sender never
// holds more than a few thousand itself.
ScriptedAtspiPeer::Reply floodThenReply(std::size_t count, std::string text) {
  return [count, text = std::move(text)](sd_bus_message* call) {
    sd_bus* bus = sd_bus_message_get_bus(call);
    for (std::size_t index = 0; index < count; ++index) {
      sd_bus_message* signal = nullptr;
      if (sd_bus_message_new_signal(bus, &signal, kRoot, "org.a11y.atspi.Event.Object", "StateChanged") < 0) return -1;
      sd_bus_message_set_destination(signal, sd_bus_message_get_sender(call));
      sd_bus_message_append(signal, "siiva{sv}", "focused", 1, 0, "i", 0, 0);
      sd_bus_send(bus, signal, nullptr);
      sd_bus_message_unref(signal);
      if (index % 4096 == 4095) sd_bus_flush(bus);
    }
    return sd_bus_reply_method_return(call, "s", text.c_str());
  };
}

// Answers with the caller's unique name: which connection the call came on.
ScriptedAtspiPeer::Reply callerName() {
  return [](sd_bus_message* call) { return sd_bus_reply_method_return(call, "s", sd_bus_message_get_sender(call)); };
}

}  // namespace

// What the calling thread's connection holds: messages read but not processed, and unsent ones.
class AtspiBusTestAccess {
 public:
  static std::uint64_t queuedOnThisThread(AtspiBus& bus) {
    std::lock_guard lock(bus.mutex_);
    const auto found = bus.connections_.find(std::this_thread::get_id());
    if (found == bus.connections_.end()) return 0;
    std::uint64_t read = 0;
    std::uint64_t write = 0;
    sd_bus_get_n_queued_read(found->second, &read);
    sd_bus_get_n_queued_write(found->second, &write);
    return read + write;
  }
};

namespace {

class AtspiReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DbusDaemon::program()) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
    auto daemon = DbusDaemon::start();
    ASSERT_TRUE(daemon) << daemon.error();
    daemon_ = std::move(*daemon);
    application_ = std::make_unique<ScriptedAtspiPeer>(daemon_->address());
    registry_ = std::make_unique<ScriptedAtspiPeer>(daemon_->address());
    ASSERT_TRUE(application_->ready() && registry_->ready());
    ASSERT_TRUE(registry_->requestName(atspi::kRegistryService));
    accessibility_ = std::make_unique<AtspiAccessibility>(AtspiAccessibility::Options{
        .bus = std::make_shared<AtspiBus>(AtspiBus::Options{.address = daemon_->address()})});
  }

  // The button of the scripted application, asked with a short messaging timeout.
  AccessibilityElementRef button() {
    auto element = AtspiElement::make(application_->uniqueName(), kButton);
    accessibility_->setMessagingTimeout(element, 0.2);
    return element;
  }

  std::unique_ptr<DbusDaemon> daemon_;
  std::unique_ptr<ScriptedAtspiPeer> application_;
  std::unique_ptr<ScriptedAtspiPeer> registry_;
  std::unique_ptr<AtspiAccessibility> accessibility_;
};

TEST_F(AtspiReplies, ReadsAWellFormedApplication) {
  const std::string name = application_->uniqueName();
  application_->script(kButton, "org.a11y.atspi.Accessible.GetRoleName", replyWith("s", "push button"));
  application_->script(kButton, "org.a11y.atspi.Accessible.Parent", propertyWith("(so)", name.c_str(), kRoot));
  application_->script(kRoot, "org.a11y.atspi.Accessible.GetChildren", childrenReply(name, 3));
  application_->script(kRoot, "org.a11y.atspi.Application.Version", propertyWith("s", "6.4.2"));
  application_->script(kRoot, "org.a11y.atspi.Application.ToolkitName", propertyWith("s", "Qt"));
  application_->start();
  registry_->script(kRoot, "org.a11y.atspi.Accessible.ChildCount", propertyWith("i", 1));
  registry_->script(kRoot, "org.a11y.atspi.Accessible.GetChildren", [name](sd_bus_message* call) {
    return sd_bus_reply_method_return(call, "a(so)", 1, name.c_str(), kRoot);
  });
  registry_->start();

  EXPECT_TRUE(accessibility_->isTrusted());
  // A button right below the application's root is one of its top-levels, so a window.
  const auto role = accessibility_->attribute(button(), "AXRole");
  ASSERT_TRUE(role.hasValue()) << code(role.error);
  EXPECT_EQ(*role.text(), "AXWindow");
  const auto parent = accessibility_->attribute(button(), "AXParent");
  ASSERT_TRUE(parent.hasValue());
  EXPECT_TRUE(sameElement(parent.element(), accessibility_->applicationElement(::getpid())));
  EXPECT_EQ(accessibility_->attribute(parent.element(), "AXParent").error, AXError::noValue);
  const auto children = accessibility_->attribute(parent.element(), "AXChildren");
  ASSERT_TRUE(children.hasValue());
  EXPECT_EQ(children.value->array()->size(), 3u);
  EXPECT_EQ(accessibility_->pid(button()), ::getpid());
  EXPECT_EQ(accessibility_->applicationVersion(::getpid()), (Accessibility::ApplicationVersion{"6.4.2", "Qt"}));
  EXPECT_EQ(accessibility_->applicationVersion(::getpid() + 1), std::nullopt);
}

TEST_F(AtspiReplies, UntrustedRepliesFailTheCallInsteadOfBeingRead) {
  const std::string name = application_->uniqueName();
  struct Case {
    const char* what;
    const char* member;
    ScriptedAtspiPeer::Reply reply;
    const char* attribute;
    AXError expected;
    // Long enough for an answer on a loaded machine; only the case without one waits it out.
    double timeout = 5;
  };
  const std::vector<Case> cases{
      {"role as a number", "org.a11y.atspi.Accessible.GetRoleName", replyWith("i", 7), "AXRole", AXError::failure},
      {"role of two strings", "org.a11y.atspi.Accessible.GetRoleName", replyWith("ss", "label", "label"), "AXRole",
       AXError::failure},
      {"role over the cap", "org.a11y.atspi.Accessible.GetRoleName",
       replyWith("s", std::string(atspi::kMaxNameBytes + 1, 'x').c_str()), "AXRole", AXError::failure},
      {"parent as a path alone", "org.a11y.atspi.Accessible.Parent", propertyWith("o", kRoot), "AXParent",
       AXError::failure},
      {"children over the cap", "org.a11y.atspi.Accessible.GetChildren",
       childrenReply(name, atspi::kMaxListEntries + 1), "AXChildren", AXError::failure},
      {"children as strings", "org.a11y.atspi.Accessible.GetChildren", replyWith("as", 1, "x"), "AXChildren",
       AXError::failure},
      {"state as one word", "org.a11y.atspi.Accessible.GetState", replyWith("u", 1u << 12), "AXFocused",
       AXError::failure},
      {"an error of the application's own", "org.a11y.atspi.Accessible.GetState",
       [](sd_bus_message* call) { return sd_bus_reply_method_errorf(call, "com.example.Broken", "no"); }, "AXFocused",
       AXError::failure},
      {"a method the object lacks", "org.a11y.atspi.Accessible.GetState",
       [](sd_bus_message* call) { return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_UNKNOWN_METHOD, "no"); },
       "AXFocused", AXError::attributeUnsupported},
      {"no answer", "org.a11y.atspi.Accessible.GetChildren", application_->never(), "AXChildren",
       AXError::cannotComplete, 0.2},
  };
  // One object per case, so each answers its own way.
  const auto pathOf = [](std::size_t index) { return "/org/a11y/atspi/accessible/case" + std::to_string(index); };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    application_->script(pathOf(index), cases[index].member, cases[index].reply);
  }
  application_->start();

  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto element = AtspiElement::make(name, pathOf(index));
    accessibility_->setMessagingTimeout(element, cases[index].timeout);
    EXPECT_EQ(accessibility_->attribute(element, cases[index].attribute).error, cases[index].expected)
        << cases[index].what;
  }
  // An object the application does not know, and a path that is no object.
  EXPECT_EQ(accessibility_->attribute(AtspiElement::make(name, "/org/a11y/atspi/accessible/99"), "AXRole").error,
            AXError::invalidUIElement);
}

TEST_F(AtspiReplies, AGoneApplicationAndAMissingBusHaveTheirOwnErrors) {
  application_->script(kButton, "org.a11y.atspi.Accessible.GetRoleName", replyWith("s", "label"));
  application_->script(kButton, "org.a11y.atspi.Accessible.Parent",
                       propertyWith("(so)", ":1.999", "/org/a11y/atspi/accessible/2"));
  application_->start();
  const auto label = button();
  const auto role = accessibility_->attribute(label, "AXRole");
  ASSERT_TRUE(role.hasValue()) << code(role.error);
  EXPECT_EQ(*role.text(), "AXStaticText") << "a parent on another connection is no parent";

  application_->leave();
  EXPECT_EQ(accessibility_->attribute(label, "AXRole").error, AXError::invalidUIElement);
  EXPECT_EQ(accessibility_->pid(label), std::nullopt);
  // Nobody runs the registry any more.
  registry_->leave();
  EXPECT_FALSE(accessibility_->isTrusted());
  EXPECT_EQ(accessibility_->applicationElement(::getpid()), nullptr);

  daemon_.reset();
  EXPECT_EQ(accessibility_->attribute(label, "AXRole").error, AXError::apiDisabled);
  EXPECT_FALSE(accessibility_->isTrusted());
}

// A late answer is dropped before the next call instead of piling up on the connection.
TEST_F(AtspiReplies, LateAnswersAreDroppedAndTheConnectionStaysUsable) {
  application_->script(kButton, "org.a11y.atspi.Accessible.GetRoleName", application_->lateByOneCall("label"));
  application_->script(kRoot, "org.a11y.atspi.Accessible.GetRoleName", replyWith("s", "frame"));
  application_->start();
  AtspiBus bus(AtspiBus::Options{.address = daemon_->address()});
  const auto roleName = [&](const char* path, double timeout) {
    return bus.call(application_->uniqueName(), path, atspi::kAccessibleInterface, "GetRoleName", timeout, "s", "");
  };

  for (int call = 0; call < 200; ++call) {
    const auto late = roleName(kButton, 0.005);
    ASSERT_FALSE(late);
    ASSERT_EQ(late.error(), AtspiFailure::noReply);
  }
  EXPECT_EQ(AtspiBusTestAccess::queuedOnThisThread(bus), 0u);
  const auto answered = roleName(kRoot, 5);
  ASSERT_TRUE(answered) << toString(answered.error());
  EXPECT_EQ(atspiread::string(answered->get()), "frame");
}

// A connection left holding more than the cap is replaced before the next call: the call comes
// from a new connection, and succeeds.
TEST_F(AtspiReplies, AConnectionHoldingTooMuchIsReplaced) {
  application_->script(kButton, "org.a11y.atspi.Accessible.GetRoleName",
                       floodThenReply(atspi::kMaxQueuedMessages + 1, "label"));
  application_->script(kRoot, "org.a11y.atspi.Accessible.GetRoleName", callerName());
  application_->start();
  AtspiBus bus(AtspiBus::Options{.address = daemon_->address()});
  const auto roleName = [&](const char* path) -> std::string {
    auto reply =
        bus.call(application_->uniqueName(), path, atspi::kAccessibleInterface, "GetRoleName", 5.0, "s", "");
    if (!reply) return "failed: " + std::string(toString(reply.error()));
    return atspiread::string(reply->get()).value_or("unreadable");
  };

  const std::string first = roleName(kRoot);
  EXPECT_EQ(roleName(kRoot), first) << "one connection per thread";
  EXPECT_EQ(roleName(kButton), "label");
  const std::string after = roleName(kRoot);
  EXPECT_TRUE(after.starts_with(':')) << after;
  EXPECT_NE(after, first);
}

// More messages arrive during one call than sd-bus keeps for a connection (393,216): the call
// fails on the full queue, and the connection holding them is closed at once, not kept until
// the thread's next call; that call comes on a new connection.
TEST_F(AtspiReplies, AConnectionWhoseQueueFilledDuringACallIsReplacedAtOnce) {
  application_->script(kButton, "org.a11y.atspi.Accessible.GetRoleName", floodThenReply(400'000, "label"));
  application_->script(kRoot, "org.a11y.atspi.Accessible.GetRoleName", replyWith("s", "frame"));
  application_->start();
  AtspiBus bus(AtspiBus::Options{.address = daemon_->address()});
  const auto roleName = [&](const char* path) {
    return bus.call(application_->uniqueName(), path, atspi::kAccessibleInterface, "GetRoleName", 120.0, "s", "");
  };

  const auto flooded = roleName(kButton);
  ASSERT_FALSE(flooded);
  EXPECT_EQ(flooded.error(), AtspiFailure::failed);
  EXPECT_EQ(AtspiBusTestAccess::queuedOnThisThread(bus), 0u);
  const auto answered = roleName(kRoot);
  ASSERT_TRUE(answered) << toString(answered.error());
  EXPECT_EQ(atspiread::string(answered->get()), "frame");
}

// Uptime that moves only as the scripted application answers: each answer costs `cost` seconds.
class AnswerClock final : public Clock {
 public:
  explicit AnswerClock(const std::atomic<int>& answered, double cost) : answered_(answered), cost_(cost) {}
  double uptime() const override { return answered_.load() * cost_; }
  std::uint64_t hostTicks() const override { return 0; }
  HostTimebase timebase() const override { return {}; }
  WallTime now() const override { return {}; }

 private:
  const std::atomic<int>& answered_;
  double cost_;
};

// An application whose tree goes on below every element, answering each step 10 s later on the
// test's clock: a hit test with a budget of 45 s asks five steps and gives up without an element;
// without limits it walks its 32 steps. (Seconds, not milliseconds: each call also waits at most
// what is left of the budget in real time, which a loaded machine must not run out of.)
TEST_F(AtspiReplies, AHitTestStopsWhenItsBudgetIsSpent) {
  const std::string name = application_->uniqueName();
  std::atomic<int> answered = 0;
  const auto pathOf = [](int depth) { return "/org/a11y/atspi/accessible/d" + std::to_string(depth); };
  for (int depth = 0; depth <= AtspiAccessibility::kMaxHitSteps; ++depth) {
    application_->script(pathOf(depth), "org.a11y.atspi.Component.GetAccessibleAtPoint",
                         [&answered, name, next = pathOf(depth + 1)](sd_bus_message* call) {
                           ++answered;
                           return sd_bus_reply_method_return(call, "(so)", name.c_str(), next.c_str());
                         });
  }
  application_->start();
  AtspiAccessibility accessibility(
      {.bus = std::make_shared<AtspiBus>(AtspiBus::Options{.address = daemon_->address()}),
       .clock = std::make_shared<AnswerClock>(answered, 10)});
  const auto top = AtspiElement::make(name, pathOf(0));
  accessibility.setMessagingTimeout(top, 60);

  const auto limited = accessibility.elementAtPositionWithin(top, Point{5, 5}, {.budget = 45});
  EXPECT_EQ(limited.error, AXError::cannotComplete);
  EXPECT_EQ(limited.element, nullptr);
  EXPECT_EQ(answered.load(), 5);

  const auto unlimited = accessibility.elementAtPosition(top, Point{5, 5});
  ASSERT_EQ(unlimited.error, AXError::success);
  EXPECT_TRUE(sameElement(unlimited.element, AtspiElement::make(name, pathOf(AtspiAccessibility::kMaxHitSteps))));
  EXPECT_EQ(answered.load(), 5 + AtspiAccessibility::kMaxHitSteps);
}

// An application slower than what is left of the budget but quicker than its messaging timeout:
// the call waits only what is left (0.1 s of real time) and the hit test gives no element. The
// test's clock stands still, so only the call's own wait can end it; the application's delay of
// 2 s leaves a loaded machine a wide margin on both sides.
TEST_F(AtspiReplies, EachHitTestCallWaitsAtMostWhatIsLeftOfTheBudget) {
  const std::string name = application_->uniqueName();
  constexpr const char* kTop = "/org/a11y/atspi/accessible/d0";
  constexpr const char* kBelow = "/org/a11y/atspi/accessible/d1";
  application_->script(kTop, "org.a11y.atspi.Component.GetAccessibleAtPoint", [name](sd_bus_message* call) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return sd_bus_reply_method_return(call, "(so)", name.c_str(), kBelow);
  });
  application_->start();
  const std::atomic<int> never = 0;
  AtspiAccessibility accessibility(
      {.bus = std::make_shared<AtspiBus>(AtspiBus::Options{.address = daemon_->address()}),
       .clock = std::make_shared<AnswerClock>(never, 0)});
  const auto top = AtspiElement::make(name, kTop);
  accessibility.setMessagingTimeout(top, 60);

  const auto hit = accessibility.elementAtPositionWithin(top, Point{5, 5}, {.budget = 0.1});
  EXPECT_EQ(hit.error, AXError::cannotComplete);
  EXPECT_EQ(hit.element, nullptr);
}

// Given the windows at the point, the system-wide hit test finds the application through them
// and reads no window list of its own (this port has none).
TEST_F(AtspiReplies, TheSystemWideHitTestUsesTheWindowsItIsGiven) {
  const std::string name = application_->uniqueName();
  constexpr const char* kTopLevel = "/org/a11y/atspi/accessible/c0";
  constexpr const char* kLeaf = "/org/a11y/atspi/accessible/leaf";
  application_->script(kRoot, "org.a11y.atspi.Accessible.GetChildren", childrenReply(name, 1));
  application_->script(kTopLevel, "org.a11y.atspi.Accessible.GetState",
                       replyWith("au", 2, (1u << atspi::kStateShowing) | (1u << atspi::kStateActive), 0u));
  application_->script(kTopLevel, "org.a11y.atspi.Component.GetExtents", replyWith("(iiii)", 0, 0, 400, 300));
  application_->script(kTopLevel, "org.a11y.atspi.Component.GetAccessibleAtPoint", replyWith("(so)", name, kLeaf));
  application_->start();
  registry_->script(kRoot, "org.a11y.atspi.Accessible.GetChildren", [name](sd_bus_message* call) {
    return sd_bus_reply_method_return(call, "a(so)", 1, name.c_str(), kRoot);
  });
  registry_->start();
  const auto desktop = accessibility_->systemWideElement();
  accessibility_->setMessagingTimeout(desktop, 5);

  EXPECT_EQ(accessibility_->elementAtPosition(desktop, Point{50, 50}).error, AXError::failure);
  const std::vector<Accessibility::Window> windows{
      {.number = 3, .ownerPid = ::getpid(), .bounds = Rect(0, 0, 400, 300)}};
  const auto hit = accessibility_->elementAtPositionWithin(desktop, Point{50, 50}, {.budget = 5, .windows = windows});
  ASSERT_EQ(hit.error, AXError::success);
  EXPECT_TRUE(sameElement(hit.element, AtspiElement::make(name, kLeaf)));
}

// The applications the hub reported gone, in order.
class DepartureRecorder final : public AtspiEventListener {
 public:
  std::vector<std::string> left;
  void receive(const AtspiEvent& event) override {
    if (event.type == AtspiEvent::Type::applicationLeft) left.push_back(event.busName);
  }
};

// An application that quit before its watch began sends no signal the watch could see: it is
// reported gone all the same, once. One still there is reported only when it leaves.
TEST_F(AtspiReplies, AnApplicationGoneBeforeItsWatchBeganIsReportedGone) {
  const std::string gone = application_->uniqueName();
  const std::string staying = registry_->uniqueName();
  application_->leave();
  const auto hub = AtspiEventHub::create(std::make_shared<AtspiBus>(AtspiBus::Options{.address = daemon_->address()}));
  const auto generation = hub->connect();
  ASSERT_TRUE(generation) << toString(generation.error());
  const auto recorder = std::make_shared<DepartureRecorder>();
  hub->addListener(recorder);
  ASSERT_TRUE(hub->watchApplication(gone, *generation));
  ASSERT_TRUE(hub->watchApplication(staying, *generation));
  const auto queue = std::make_shared<testing::PollingMainQueue>();
  hub->attach(queue);

  ASSERT_TRUE(queue->pumpUntil([&] { return !recorder->left.empty(); }));
  registry_->leave();
  ASSERT_TRUE(queue->pumpUntil([&] { return recorder->left.size() >= 2; }));
  queue->runUntilIdle();
  EXPECT_EQ(recorder->left, (std::vector<std::string>{gone, staying}));
}

}  // namespace
}  // namespace orvelo
