// The accessibility test desktop itself: the fixture application joins the private accessibility
// bus, the registry lists it, and its text edit answers there with the selection it was given.
// (The driver's own client is tested against the same desktop; this asks the bus directly, so a
// fault in the desktop is told apart from a fault in the client.)

#include "support/AtspiTestDesktop.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvelo {
namespace {

using testing::AtspiTestDesktop;

struct Object {
  std::string bus;
  std::string path;
};

// Raw calls on the accessibility bus; each answers the reply or nothing.
class RawBus {
 public:
  explicit RawBus(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0) {
      bus_ = sd_bus_flush_close_unref(bus_);
    }
  }
  ~RawBus() { sd_bus_flush_close_unref(bus_); }
  bool ready() const { return bus_ != nullptr; }

  std::vector<Object> children(const Object& object) {
    std::vector<Object> result;
    sd_bus_message* reply = call(object, "org.a11y.atspi.Accessible", "GetChildren");
    if (!reply) return result;
    if (sd_bus_message_enter_container(reply, 'a', "(so)") > 0) {
      const char* bus = nullptr;
      const char* path = nullptr;
      while (sd_bus_message_read(reply, "(so)", &bus, &path) > 0) result.push_back({bus, path});
    }
    sd_bus_message_unref(reply);
    return result;
  }

  std::string roleName(const Object& object) {
    sd_bus_message* reply = call(object, "org.a11y.atspi.Accessible", "GetRoleName");
    const char* role = nullptr;
    std::string result;
    if (reply && sd_bus_message_read(reply, "s", &role) > 0) result = role;
    sd_bus_message_unref(reply);
    return result;
  }

  std::pair<int, int> selection(const Object& object) {
    sd_bus_message* reply = call(object, "org.a11y.atspi.Text", "GetSelection", 0);
    int start = -1;
    int end = -1;
    if (reply) sd_bus_message_read(reply, "ii", &start, &end);
    sd_bus_message_unref(reply);
    return {start, end};
  }

  // The first object of `role` below `object`, depth first.
  std::optional<Object> find(const Object& object, const std::string& role, int depth = 0) {
    if (depth > 8) return std::nullopt;
    for (const auto& child : children(object)) {
      if (roleName(child) == role) return child;
      if (auto found = find(child, role, depth + 1)) return found;
    }
    return std::nullopt;
  }

 private:
  template <typename... Args>
  sd_bus_message* call(const Object& object, const char* interface, const char* member, Args... args) {
    sd_bus_message* reply = nullptr;
    const std::string signature = sizeof...(Args) == 0 ? "" : "i";
    if (sd_bus_call_method(bus_, object.bus.c_str(), object.path.c_str(), interface, member, nullptr, &reply,
                           signature.c_str(), args...) < 0) {
      return nullptr;
    }
    return reply;
  }

  sd_bus* bus_ = nullptr;
};

TEST(AtspiTestDesktop, FixtureTextEditAnswersOnTheAccessibilityBus) {
  auto desktop = AtspiTestDesktop::start();
  if (!desktop) {
    if (desktop.error().missingProgram) GTEST_SKIP() << desktop.error().message;
    FAIL() << desktop.error().message;
  }
  auto app = (*desktop)->launchFixture();
  ASSERT_TRUE(app) << app.error();
  EXPECT_GT((*app)->geometry("textedit").width(), 0);

  auto applications = (*desktop)->registeredApplications();
  ASSERT_TRUE(applications) << applications.error();
  std::optional<Object> root;
  for (const auto& application : *applications) {
    if (application.pid == (*app)->pid()) root = Object{application.busName, "/org/a11y/atspi/accessible/root"};
  }
  ASSERT_TRUE(root) << "the registry does not list the fixture";

  RawBus bus((*desktop)->accessibilityBusAddress());
  ASSERT_TRUE(bus.ready());
  EXPECT_EQ(bus.roleName(*root), "application");
  const auto text = bus.find(*root, "text");
  ASSERT_TRUE(text) << "no text object below the fixture's root";
  EXPECT_EQ(bus.selection(*text), std::make_pair(6, 11));

  auto selected = (*app)->command("select 2 3", "selected");
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(bus.selection(*text), std::make_pair(2, 5));
}

}  // namespace
}  // namespace orvelo
