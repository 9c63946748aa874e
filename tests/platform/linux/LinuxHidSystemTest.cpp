#include "platform/linux/LinuxHidSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/ManualMainQueue.h"
#include "platform/linux/LinuxHidDevice.h"
#include "platform/linux/SysfsFixture.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testing::SysfsFixture;

// The time limit of a feature read the test expects answered: far longer than any answer takes,
// so only a read that never comes back runs into it.
constexpr double kNoHurry = 10.0;

// Waits until a device's reading thread has handed a report to the main queue: true when it did
// within ten seconds, far longer than it takes, so only a report that never comes runs into it.
bool waitForDelivery(const ManualMainQueue& queue) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (queue.pendingCount() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The kernel as the adapter sees it: each opened node is one end of a SOCK_SEQPACKET socketpair
// (one report per read, like hidraw), the ioctls answer from tables, and every call that opens,
// grabs, ungrabs or closes is written down in order.
class FakeHidrawIo final : public HidrawIo {
 public:
  ~FakeHidrawIo() override {
    for (const auto& [fd, peer] : peers) ::close(peer);
  }

  int open(const std::string& path, int flags) override {
    lastFlags = flags;
    const std::string name = std::filesystem::path(path).filename().string();
    calls.push_back("open " + name);
    if (const auto it = openErrors.find(name); it != openErrors.end()) return -it->second;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -errno;
    peers[pair[0]] = pair[1];
    lastFd = pair[0];
    return pair[0];
  }
  void close(int fd) override {
    calls.push_back("close");
    if (const auto it = peers.find(fd); it != peers.end()) {
      ::close(it->second);
      peers.erase(it);
    }
    ::close(fd);
  }
  // Called by the device's reading thread (and its drains on the main thread).
  long read(int fd, std::span<std::uint8_t> buffer) override {
    ++reads;
    if (const int error = readError.load(); error != 0) return -error;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    return n < 0 ? -errno : n;
  }
  int reportDescriptor(int, std::vector<std::uint8_t>& descriptor) override {
    descriptor = kernelDescriptor;
    return kernelDescriptor.empty() ? -EINVAL : 0;
  }
  // Called by a feature read's own thread, while the test waits for that read or has given up.
  int getFeature(int, std::span<std::uint8_t> buffer) override {
    {
      std::unique_lock lock(featureMutex);
      featureReleased.wait(lock, [this] { return !featureHeld; });
    }
    getRequests.emplace_back(buffer.begin(), buffer.end());
    const auto it = featureAnswers.find(buffer[0]);
    if (it == featureAnswers.end()) return -EPIPE;
    const std::size_t n = std::min(buffer.size(), it->second.size());
    std::copy_n(it->second.begin(), n, buffer.begin());
    return static_cast<int>(n);
  }
  int setFeature(int, std::span<const std::uint8_t> buffer) override {
    setRequests.emplace_back(buffer.begin(), buffer.end());
    return static_cast<int>(buffer.size());
  }
  int grab(const std::string& eventNode) override {
    const std::string name = std::filesystem::path(eventNode).filename().string();
    calls.push_back("grab " + name);
    if (const auto it = grabErrors.find(name); it != grabErrors.end()) return -it->second;
    grabs[++nextHandle] = name;
    return nextHandle;
  }
  void ungrab(int handle) override {
    calls.push_back("ungrab " + grabs.at(handle));
    grabs.erase(handle);
  }
  bool canReadWrite(const std::string& path) override { return !denied.contains(std::filesystem::path(path).filename()); }

  // While held, feature reads wait, as on a controller that does not answer.
  void holdFeatureReads() {
    std::lock_guard lock(featureMutex);
    featureHeld = true;
  }
  void releaseFeatureReads() {
    {
      std::lock_guard lock(featureMutex);
      featureHeld = false;
    }
    featureReleased.notify_all();
  }

  // The test's end of the socketpair of the node opened last.
  int peer() const { return peers.at(lastFd); }
  void send(const std::vector<std::uint8_t>& report) const { ASSERT_EQ(::write(peer(), report.data(), report.size()), static_cast<ssize_t>(report.size())); }

  std::vector<std::string> calls;
  std::map<std::string, int> openErrors, grabErrors;
  std::set<std::string> denied;
  std::map<std::uint8_t, std::vector<std::uint8_t>> featureAnswers;  // as the kernel answers
  std::vector<std::vector<std::uint8_t>> getRequests, setRequests;
  std::atomic<int> readError{0};  // errno every read fails with; 0: none
  std::atomic<int> reads{0};
  std::vector<std::uint8_t> kernelDescriptor;
  std::map<int, int> peers;
  std::map<int, std::string> grabs;
  int lastFd = -1;
  int lastFlags = 0;
  int nextHandle = 100;
  std::mutex featureMutex;
  std::condition_variable featureReleased;
  bool featureHeld = false;
};

// udev as the tests drive it: present nodes, and events announced on a pipe.
struct FakeUdev {
  std::vector<std::string> present;
  std::deque<HidrawDiscovery::Event> events;
  int pipe[2] = {-1, -1};
  FakeUdev() { EXPECT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0); }
  ~FakeUdev() {
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
};

class FakeDiscovery final : public HidrawDiscovery {
 public:
  explicit FakeDiscovery(FakeUdev& udev) : udev_(udev) {}
  std::vector<std::string> present() override { return udev_.present; }
  int monitorFd() override { return udev_.pipe[0]; }
  std::vector<Event> receive() override {
    std::vector<Event> out(udev_.events.begin(), udev_.events.end());
    udev_.events.clear();
    return out;
  }

 private:
  FakeUdev& udev_;
};

class LinuxHidSystemTest : public ::testing::Test {
 protected:
  LinuxHidSystemTest() {
    const auto usb = sys.addUsbDevice({});
    sys.addHid(sys.addInterface(usb, 0), {.hidraw = "hidraw0", .sequence = "0001", .descriptor = screen.descriptor(),
                                          .eventNodes = {"event6", "event7"}});
    sys.addHid(sys.addInterface(usb, 1), {.hidraw = "hidraw1", .sequence = "0002",
                                          .descriptor = fixtures::PenAndTouchScreen{}.descriptor()});
    sys.addHid(sys.addInterface(usb, 2), {.hidraw = "hidraw2", .hidID = "0003:0000AAAA:00005678", .sequence = "0003",
                                          .descriptor = screen.descriptor()});
    udev.present = {"hidraw0", "hidraw2"};
    manager->setMatching({.vendorID = 0x1234, .usagePairs = {{0x0D, 0x04}}});
    manager->setMatchingCallback([this](const std::shared_ptr<HidDevice>& d) { matched.push_back(d); });
    manager->setRemovalCallback([this](const std::shared_ptr<HidDevice>& d) { removed.push_back(d); });
  }

  std::shared_ptr<HidDevice> openManagerAndTakeTouchscreen() {
    EXPECT_EQ(manager->open(), HidStatus::success);
    queue->runUntilIdle();
    EXPECT_EQ(matched.size(), 1u);
    return matched.empty() ? nullptr : matched.front();
  }

  void announce(bool added, std::string node) {
    udev.events.push_back({added, std::move(node)});
    ASSERT_EQ(::write(udev.pipe[1], "x", 1), 1);
    queue->signalReadable(udev.pipe[0]);
    queue->runUntilIdle();
  }

  fixtures::MultiFingerTouchScreen screen{.fingers = 2};
  SysfsFixture sys;
  FakeUdev udev;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<FakeHidrawIo> io = std::make_shared<FakeHidrawIo>();
  LinuxHidSystem system{queue, clock,
                        {.sysfsRoot = sys.sysRoot(), .devRoot = sys.devRoot(), .io = io,
                         .discovery = [this] { return std::make_unique<FakeDiscovery>(udev); }}};
  std::shared_ptr<HidManager> manager = system.makeManager();
  std::vector<std::shared_ptr<HidDevice>> matched, removed;
};

TEST_F(LinuxHidSystemTest, MatchesPresentAndArrivingNodesAndDeliversReportsStampedAtArrival) {
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->property("Product")->text() ? *device->property("Product")->text() : "", "Orvelo Test Panel");
  EXPECT_NE(device->registryEntry(), 0u);
  announce(true, "hidraw1");  // also has a touch screen application
  ASSERT_EQ(matched.size(), 2u);

  EXPECT_EQ(device->open(HidOpenMode::shared), HidStatus::success);
  EXPECT_EQ(io->lastFlags & (O_ACCMODE | O_NONBLOCK | O_CLOEXEC), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  EXPECT_TRUE(io->grabs.empty());  // a shared open leaves the kernel its pointer

  std::array<std::uint8_t, 64> buffer{};
  std::vector<HidInputReport> reports;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::uint64_t> valueStamps;
  device->setInputReportCallback(buffer, [&](const HidInputReport& r) {
    reports.push_back(r);
    bytes.emplace_back(r.bytes.begin(), r.bytes.end());
  });
  device->setInputValueCallback([&](HidStatus, const HidInputValue& v) { valueStamps.push_back(v.timestamp); });

  // Nothing is read before schedule(): the report waits in the node.
  const auto first = screen.report({{true, 1, 100, 200}}, 1);
  io->send(first);
  EXPECT_EQ(queue->pendingCount(), 0u);
  clock->advance(0.25);
  const std::uint64_t arrival = clock->hostTicks();
  device->schedule();
  ASSERT_TRUE(waitForDelivery(*queue));
  // The main thread gets to it later; the stamp stays the arrival's.
  clock->advance(0.5);
  queue->runUntilIdle();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(bytes[0], first);
  EXPECT_EQ(reports[0].reportID, screen.reportId);
  EXPECT_EQ(reports[0].timestamp, arrival);
  ASSERT_FALSE(valueStamps.empty());
  EXPECT_EQ(valueStamps.back(), arrival);
  const std::size_t wholeReport = valueStamps.size();

  // Each report has its own arrival.
  for (const bool tip : {true, false}) {
    io->send(screen.report({{tip, 1, 110, 200}}, 1));
    ASSERT_TRUE(waitForDelivery(*queue));
    clock->advance(0.1);
    queue->runUntilIdle();
  }
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2].timestamp - reports[1].timestamp, clock->timebase().ticksForSeconds(0.1));

  // Asked from the report callback, the port delivers that very report's values all again, before
  // any work that callback posts.
  std::optional<std::size_t> valuesBeforePosted;
  device->setInputReportCallback(buffer, [&](const HidInputReport&) {
    device->deliverWholeReports();
    queue->post([&] { valuesBeforePosted = valueStamps.size(); });
  });
  valueStamps.clear();
  io->send(screen.report({{false, 1, 110, 200}}, 1));
  ASSERT_TRUE(waitForDelivery(*queue));
  queue->runUntilIdle();
  EXPECT_EQ(valueStamps.size(), wholeReport);
  EXPECT_EQ(valuesBeforePosted, wholeReport);

  // Unscheduled: the reading thread is gone and nothing is delivered.
  device->unschedule();
  io->send(first);
  queue->runUntilIdle();
  EXPECT_EQ(reports.size(), 3u);
}

// New input starts after a discard: what the kernel queued while nobody read the node, and what
// the reading thread stamped but the main queue has not delivered, never reaches the callbacks.
TEST_F(LinuxHidSystemTest, ADiscardDropsWhatTheKernelQueuedAndWhatAwaitsTheMainQueue) {
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->open(HidOpenMode::shared), HidStatus::success);
  std::array<std::uint8_t, 64> buffer{};
  std::vector<std::vector<std::uint8_t>> delivered;
  int values = 0;
  device->setInputReportCallback(buffer, [&](const HidInputReport& r) { delivered.emplace_back(r.bytes.begin(), r.bytes.end()); });
  device->setInputValueCallback([&](HidStatus, const HidInputValue&) { ++values; });
  const auto arriveAndDeliver = [&](const std::vector<std::uint8_t>& report) {
    io->send(report);
    ASSERT_TRUE(waitForDelivery(*queue));
    queue->runUntilIdle();
  };

  // Queued in the kernel before the reading thread runs.
  for (const std::uint16_t x : {100, 110, 120}) io->send(screen.report({{true, 1, x, 200}}, 1));
  device->discardQueuedInput();
  device->schedule();
  const auto fresh = screen.report({{true, 1, 300, 200}}, 1);
  arriveAndDeliver(fresh);
  EXPECT_EQ(delivered, (std::vector<std::vector<std::uint8_t>>{fresh}));

  // Read and stamped, its delivery posted but not run yet.
  const int valuesBefore = values;
  io->send(screen.report({{false, 1, 300, 200}}, 0));
  ASSERT_TRUE(waitForDelivery(*queue));
  device->discardQueuedInput();
  queue->runUntilIdle();
  EXPECT_EQ(delivered.size(), 1u);
  EXPECT_EQ(values, valuesBefore);

  const auto next = screen.report({{true, 1, 310, 200}}, 1);
  arriveAndDeliver(next);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1], next);
}

TEST_F(LinuxHidSystemTest, FeatureReportsKeepTheWireFormForUnnumberedAndNumberedReports) {
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  // hidraw answers an unnumbered report with a 0 report number before the payload.
  io->featureAnswers[0] = {0x00, 0xA1, 0xA2, 0xA3};
  io->featureAnswers[3] = {0x03, 0x02, 0x00};

  std::array<std::uint8_t, 3> unnumbered{};
  const auto read0 = device->getFeatureReport(0, unnumbered, kNoHurry);
  EXPECT_EQ(read0.status, HidStatus::success);
  EXPECT_EQ(read0.length, 3u);
  EXPECT_EQ(unnumbered, (std::array<std::uint8_t, 3>{0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(io->getRequests.back().size(), 4u);  // room for the report number

  std::array<std::uint8_t, 3> numbered{};
  const auto read3 = device->getFeatureReport(3, numbered, kNoHurry);
  EXPECT_EQ(read3.status, HidStatus::success);
  EXPECT_EQ(read3.length, 3u);
  EXPECT_EQ(numbered, (std::array<std::uint8_t, 3>{0x03, 0x02, 0x00}));
  EXPECT_EQ(io->getRequests.back().size(), 3u);

  EXPECT_EQ(device->getFeatureReport(7, numbered, kNoHurry).status, HidStatus::error);  // EPIPE: no such report

  const std::vector<std::uint8_t> payload{0xB1, 0xB2};
  const std::vector<std::uint8_t> report3{0x03, 0x02};
  EXPECT_EQ(device->setFeatureReport(0, payload), HidStatus::success);
  EXPECT_EQ(device->setFeatureReport(3, report3), HidStatus::success);
  EXPECT_EQ(device->setFeatureReport(3, payload), HidStatus::badArgument);  // not led by its ID
  EXPECT_EQ(io->setRequests, (std::vector<std::vector<std::uint8_t>>{{0x00, 0xB1, 0xB2}, {0x03, 0x02}}));

  // Without an open by the caller each call opened the node for itself and closed it again.
  EXPECT_EQ(std::count(io->calls.begin(), io->calls.end(), "open hidraw0"),
            std::count(io->calls.begin(), io->calls.end(), "close"));
}

TEST_F(LinuxHidSystemTest, SeizeGrabsEveryEventNodeAndCloseUngrabsBeforeClosing) {
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
  EXPECT_EQ(io->calls, (std::vector<std::string>{"open hidraw0", "grab event6", "grab event7"}));
  EXPECT_EQ(device->open(HidOpenMode::shared), HidStatus::exclusiveAccess);
  io->calls.clear();
  EXPECT_EQ(device->close(HidOpenMode::seize), HidStatus::success);
  EXPECT_EQ(io->calls, (std::vector<std::string>{"ungrab event6", "ungrab event7", "close"}));
  EXPECT_TRUE(io->grabs.empty());
}

TEST_F(LinuxHidSystemTest, BusyEventNodeUndoesEveryGrabAndTheOpen) {
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  io->grabErrors["event7"] = EBUSY;  // another program holds it
  EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::exclusiveAccess);
  EXPECT_EQ(io->calls, (std::vector<std::string>{"open hidraw0", "grab event6", "grab event7", "ungrab event6", "close"}));
  EXPECT_TRUE(io->grabs.empty());
  EXPECT_TRUE(io->peers.empty());
  // Nothing is left half-open: a shared open and its close work as on a fresh device.
  EXPECT_EQ(device->open(HidOpenMode::shared), HidStatus::success);
  EXPECT_EQ(device->close(HidOpenMode::shared), HidStatus::success);
  EXPECT_EQ(device->close(HidOpenMode::seize), HidStatus::error);
}

TEST_F(LinuxHidSystemTest, RefusedOpenLogsTheControllersUdevRuleOnceAndAccessFollowsTheNodes) {
  EXPECT_EQ(system.checkAccess(), HidAccess::unknown);
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  EXPECT_EQ(system.checkAccess(), HidAccess::granted);

  io->openErrors["hidraw0"] = EACCES;
  io->denied.insert("hidraw0");
  CaptureLogSink logs;
  EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::notPermitted);
  EXPECT_EQ(device->open(HidOpenMode::shared), HidStatus::notPermitted);
  std::vector<std::string> ruleLines;
  for (const auto& record : logs.records()) {
    if (record.message.find("/etc/udev/rules.d/70-orvelo-") != std::string::npos) ruleLines.push_back(record.message);
  }
  ASSERT_EQ(ruleLines.size(), 1u);
  const std::string& message = ruleLines[0];
  // A file of this controller's own, matching its USB interface only.
  EXPECT_NE(message.find("/etc/udev/rules.d/70-orvelo-1234-5678-if00.rules"), std::string::npos);
  EXPECT_NE(message.find(R"(SUBSYSTEM=="hidraw", ATTRS{modalias}=="usb:v1234p5678d*in00*", TAG+="uaccess")"),
            std::string::npos);
  EXPECT_NE(message.find(R"(SUBSYSTEM=="input", ATTRS{modalias}=="usb:v1234p5678d*in00*", TAG+="uaccess")"),
            std::string::npos);
  EXPECT_NE(message.find("udevadm control --reload && udevadm trigger"), std::string::npos);
  EXPECT_EQ(message.find("KERNEL==\"hidraw*\""), std::string::npos);
  EXPECT_EQ(system.checkAccess(), HidAccess::denied);
}

TEST_F(LinuxHidSystemTest, AccessForgetsTheNodesOfAnUnpluggedTouchscreen) {
  ASSERT_TRUE(openManagerAndTakeTouchscreen());
  announce(true, "hidraw1");
  io->denied = {"hidraw1"};
  EXPECT_EQ(system.checkAccess(), HidAccess::denied);
  announce(false, "hidraw1");
  EXPECT_EQ(system.checkAccess(), HidAccess::granted);

  // A second manager matched the same node: it still counts after the first manager lets go.
  auto second = system.makeManager();
  second->setMatching({.vendorID = 0x1234, .usagePairs = {{0x0D, 0x04}}});
  ASSERT_EQ(second->open(), HidStatus::success);
  io->denied = {"event7"};
  manager->close();
  EXPECT_EQ(system.checkAccess(), HidAccess::denied);
  udev.events.push_back({false, "hidraw0"});
  ASSERT_EQ(::write(udev.pipe[1], "x", 1), 1);
  queue->signalReadable(udev.pipe[0]);
  queue->runUntilIdle();
  EXPECT_EQ(system.checkAccess(), HidAccess::unknown);
}

// Whether one line of a logged rule would let udev tag `device` (a folder below the sysfs
// root): its SUBSYSTEM must be `subsystem`, and, as udev reads KERNELS and ATTRS, the device or
// one of its ancestors must carry the kernel name or both attributes.
bool ruleLineMatches(const std::string& line, const std::string& subsystem, std::filesystem::path device,
                     const std::filesystem::path& root) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"re(SUBSYSTEM=="(\w+)")re")) || m[1] != subsystem) return false;
  std::optional<std::string> kernels, vendor, product, modalias;
  if (std::regex_search(line, m, std::regex(R"re(KERNELS=="([^"]+)")re"))) kernels = m[1];
  if (std::regex_search(line, m, std::regex(R"re(ATTRS\{idVendor\}=="([^"]+)")re"))) vendor = m[1];
  if (std::regex_search(line, m, std::regex(R"re(ATTRS\{idProduct\}=="([^"]+)")re"))) product = m[1];
  if (std::regex_search(line, m, std::regex(R"re(ATTRS\{modalias\}=="([^"]+)")re"))) modalias = m[1];
  if (!kernels && !(vendor && product) && !modalias) return false;  // a rule for every node
  const auto attribute = [](const std::filesystem::path& folder, const char* name) {
    std::ifstream file(folder / name);
    std::string value;
    std::getline(file, value);
    return value;
  };
  for (; device != root && device.has_parent_path(); device = device.parent_path()) {
    if (kernels && ::fnmatch(kernels->c_str(), device.filename().c_str(), 0) == 0) return true;
    if (vendor && attribute(device, "idVendor") == *vendor && attribute(device, "idProduct") == *product) return true;
    if (modalias && ::fnmatch(modalias->c_str(), attribute(device, "modalias").c_str(), 0) == 0) return true;
  }
  return false;
}

TEST_F(LinuxHidSystemTest, TheLoggedUdevRuleMatchesTheTouchscreenOnEachBusAlsoWhenOnlyTheGrabIsRefused) {
  const auto i2c = sys.sysRoot() / "devices/pci0000:00/0000:00:15.0/i2c_designware.0/i2c-1/i2c-ELAN2514:00";
  const auto bluetooth = sys.sysRoot() / "devices/virtual/misc/uhid";
  sys.addHid(i2c, {.hidraw = "hidraw5", .hidID = "0018:00001234:00002494", .sequence = "0005",
                   .descriptor = screen.descriptor(), .eventNodes = {"event9"}});
  sys.addHid(bluetooth, {.hidraw = "hidraw6", .hidID = "0005:00001234:00000B1E", .sequence = "00A1",
                         .descriptor = screen.descriptor(), .eventNodes = {"event12"}});
  ASSERT_TRUE(openManagerAndTakeTouchscreen());
  announce(true, "hidraw5");
  announce(true, "hidraw6");
  ASSERT_EQ(matched.size(), 3u);

  struct Node {
    std::string hidraw, event;
  };
  const std::vector<Node> nodes{{"hidraw0", "event6"}, {"hidraw5", "event9"}, {"hidraw6", "event12"}};
  const auto folderOf = [&](const Node& node, bool event) {
    const auto hid = std::filesystem::canonical(sys.sysRoot() / "class/hidraw" / node.hidraw / "device");
    if (!event) return hid / "hidraw" / node.hidraw;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(hid / "input")) {
      if (entry.path().filename() == node.event) return entry.path();
    }
    return std::filesystem::path{};
  };
  for (const bool grabRefused : {false, true}) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const auto& node = nodes[i];
      const std::string name = node.hidraw + (grabRefused ? ", grab refused" : ", open refused");
      io->openErrors.clear();
      io->grabErrors.clear();
      if (grabRefused) {
        io->grabErrors[node.event] = EACCES;
      } else {
        io->openErrors[node.hidraw] = EACCES;
      }
      // A fresh device object per case: the rule is logged once per device.
      udev.present = {node.hidraw};
      auto fresh = system.makeManager();
      std::shared_ptr<HidDevice> device;
      fresh->setMatchingCallback([&](const std::shared_ptr<HidDevice>& d) { device = d; });
      ASSERT_EQ(fresh->open(), HidStatus::success);
      queue->runUntilIdle();
      ASSERT_TRUE(device) << name;

      CaptureLogSink logs;
      EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::notPermitted) << name;
      std::vector<std::string> rules;
      for (const auto& record : logs.records()) {
        if (record.message.find("/etc/udev/rules.d/70-orvelo-") != std::string::npos) rules.push_back(record.message);
      }
      ASSERT_EQ(rules.size(), 1u) << name;
      std::vector<std::string> lines;
      std::istringstream text(rules[0]);
      for (std::string line; std::getline(text, line);) {
        if (line.starts_with("SUBSYSTEM==")) lines.push_back(line);
      }
      ASSERT_EQ(lines.size(), 2u) << name << ": " << rules[0];
      for (std::size_t j = 0; j < nodes.size(); ++j) {
        const bool own = i == j;
        EXPECT_EQ(ruleLineMatches(lines[0], "hidraw", folderOf(nodes[j], false), sys.sysRoot()), own)
            << name << " against " << nodes[j].hidraw << ": " << lines[0];
        EXPECT_EQ(ruleLineMatches(lines[1], "input", folderOf(nodes[j], true), sys.sysRoot()), own)
            << name << " against " << nodes[j].event << ": " << lines[1];
      }
      if (node.hidraw == "hidraw0") {
        // Not the same device's other interface (hidraw1), which the rule leaves as it is.
        const auto other = std::filesystem::canonical(sys.sysRoot() / "class/hidraw/hidraw1/device") / "hidraw/hidraw1";
        EXPECT_FALSE(ruleLineMatches(lines[0], "hidraw", other, sys.sysRoot())) << name << ": " << lines[0];
      }
      fresh->close();
    }
  }
}

TEST_F(LinuxHidSystemTest, RemovalWhileScheduledReleasesTheNodeAndEndsDelivery) {
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
  int reports = 0;
  std::array<std::uint8_t, 64> buffer{};
  device->setInputReportCallback(buffer, [&](const HidInputReport&) { ++reports; });
  device->schedule();

  // The node dies before udev says so: the read fails with ENODEV, the reading stops, and the
  // device is taken down as an unplug takes it down.
  io->readError = ENODEV;
  io->calls.clear();
  io->send(screen.report({{true, 1, 100, 200}}, 1));
  ASSERT_TRUE(waitForDelivery(*queue));
  queue->runUntilIdle();
  EXPECT_EQ(io->reads, 1);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], device);
  EXPECT_EQ(io->calls, (std::vector<std::string>{"ungrab event6", "ungrab event7", "close"}));
  queue->runUntilIdle();
  EXPECT_EQ(io->reads, 1);
  EXPECT_EQ(reports, 0);

  // udev's removal, when it comes, finds nothing left to remove.
  io->calls.clear();
  announce(false, "hidraw0");
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_TRUE(io->calls.empty());
  std::array<std::uint8_t, 4> feature{};
  EXPECT_EQ(device->open(HidOpenMode::shared), HidStatus::noDevice);
  EXPECT_EQ(device->close(HidOpenMode::seize), HidStatus::noDevice);
  EXPECT_EQ(device->getFeatureReport(0, feature, kNoHurry).status, HidStatus::noDevice);

  // A manager closed before its callbacks ran tells nobody.
  announce(true, "hidraw0");
  EXPECT_EQ(matched.size(), 2u);
  udev.events.push_back({false, "hidraw0"});
  queue->signalReadable(udev.pipe[0]);
  manager->close();
  queue->runUntilIdle();
  EXPECT_EQ(removed.size(), 1u);
}

// A read error that is not the device leaving: the node is closed and reopened after the
// back-off, the seize and callbacks stay, the failure is told until a report arrives again, and
// no removal is made up.
TEST_F(LinuxHidSystemTest, AReadErrorReopensTheNodeAfterTheBackOffAndReadsResume) {
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  const auto linuxDevice = std::dynamic_pointer_cast<LinuxHidDevice>(device);
  ASSERT_TRUE(linuxDevice);
  ASSERT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
  int reports = 0;
  std::array<std::uint8_t, 64> buffer{};
  device->setInputReportCallback(buffer, [&](const HidInputReport&) { ++reports; });
  device->schedule();

  io->readError = EIO;
  io->send(screen.report({{true, 1, 100, 200}}, 1));
  ASSERT_TRUE(waitForDelivery(*queue));
  io->calls.clear();
  queue->runUntilIdle();
  EXPECT_EQ(linuxDevice->readFailure(), "reading stopped: Input/output error; retrying");
  EXPECT_EQ(io->calls, (std::vector<std::string>{"close"}));  // the grabs stay

  // The first reopen fails too: the next waits twice as long.
  io->readError = 0;
  io->openErrors["hidraw0"] = EIO;
  queue->advance(0.49);
  EXPECT_EQ(io->calls.size(), 1u);
  queue->advance(0.01);
  EXPECT_EQ(io->calls, (std::vector<std::string>{"close", "open hidraw0"}));
  io->openErrors.clear();
  queue->advance(0.99);
  EXPECT_EQ(io->calls.size(), 2u);
  queue->advance(0.01);
  EXPECT_EQ(io->calls, (std::vector<std::string>{"close", "open hidraw0", "open hidraw0"}));
  EXPECT_EQ(linuxDevice->readFailure(), "reading stopped: Input/output error; retrying");

  io->send(screen.report({{true, 1, 100, 200}}, 1));
  ASSERT_TRUE(waitForDelivery(*queue));
  queue->runUntilIdle();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(linuxDevice->readFailure(), std::nullopt);
  EXPECT_TRUE(removed.empty());
  EXPECT_TRUE(linuxDevice->isSeized());

  // Reading resumed, so a later, unrelated error starts the back-off afresh: half a second, not
  // the grown delay of the earlier outage.
  io->readError = EIO;
  io->send(screen.report({{true, 1, 100, 200}}, 1));
  ASSERT_TRUE(waitForDelivery(*queue));
  io->calls.clear();
  queue->runUntilIdle();
  ASSERT_EQ(io->calls, (std::vector<std::string>{"close"}));
  io->readError = 0;
  queue->advance(0.49);
  EXPECT_EQ(io->calls.size(), 1u);
  queue->advance(0.01);
  EXPECT_EQ(io->calls, (std::vector<std::string>{"close", "open hidraw0"}));
}

// hidraw fails the reads of an unplugged device with EIO and polls hung up: that is the device
// leaving, so it is removed once, and the node is not reopened.
TEST_F(LinuxHidSystemTest, AReadErrorOnAHungUpNodeIsTheDeviceLeaving) {
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->open(HidOpenMode::shared), HidStatus::success);
  std::array<std::uint8_t, 64> buffer{};
  device->setInputReportCallback(buffer, [](const HidInputReport&) {});
  device->schedule();
  io->readError = EIO;
  const int peer = io->peer();
  io->peers.erase(io->lastFd);
  ::close(peer);
  ASSERT_TRUE(waitForDelivery(*queue));
  io->calls.clear();
  queue->runUntilIdle();
  queue->advance(5);
  EXPECT_EQ(io->calls, (std::vector<std::string>{"close"}));
  EXPECT_EQ(std::dynamic_pointer_cast<LinuxHidDevice>(device)->readFailure(), std::nullopt);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], device);
  announce(false, "hidraw0");
  EXPECT_EQ(removed.size(), 1u);
}

// A device object the manager no longer lists (closed and opened again since) may still be read
// by its owner; its node failing must not take down the object the manager lists now.
TEST_F(LinuxHidSystemTest, AnEarlierObjectOfTheNodeFindingItGoneRemovesNothing) {
  const auto earlier = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(earlier);
  ASSERT_EQ(earlier->open(HidOpenMode::shared), HidStatus::success);
  std::array<std::uint8_t, 64> buffer{};
  earlier->setInputReportCallback(buffer, [](const HidInputReport&) {});
  earlier->schedule();
  manager->close();
  ASSERT_EQ(manager->open(), HidStatus::success);
  queue->runUntilIdle();
  ASSERT_EQ(matched.size(), 2u);

  io->readError = ENODEV;
  io->send(screen.report({{true, 1, 100, 200}}, 1));
  ASSERT_TRUE(waitForDelivery(*queue));
  queue->runUntilIdle();
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(matched[1]->open(HidOpenMode::shared), HidStatus::success);
}

// The hidraw ioctl of a silent controller waits for the bus's own timeout: the read gives up at
// its limit, a later read waits for the stuck one within its own limit instead of piling another
// on the controller, and once the controller answers, reads work again.
TEST_F(LinuxHidSystemTest, AFeatureReadTheControllerDoesNotAnswerEndsAtItsTimeLimit) {
  const auto device = openManagerAndTakeTouchscreen();
  ASSERT_TRUE(device);
  io->featureAnswers[3] = {0x03, 0x02, 0x00};
  io->holdFeatureReads();
  std::array<std::uint8_t, 3> buffer{};
  EXPECT_EQ(device->getFeatureReport(3, buffer, 0).status, HidStatus::timeout);
  EXPECT_EQ(device->getFeatureReport(3, buffer, 0).status, HidStatus::timeout);
  EXPECT_EQ(io->calls, (std::vector<std::string>{"open hidraw0"}));  // the second never reached the node
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{}));

  io->releaseFeatureReads();
  const auto read = device->getFeatureReport(3, buffer, kNoHurry);
  EXPECT_EQ(read.status, HidStatus::success);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{0x03, 0x02, 0x00}));
  EXPECT_EQ(io->calls, (std::vector<std::string>{"open hidraw0", "close", "open hidraw0", "close"}));
}

TEST_F(LinuxHidSystemTest, ListsTheTouchscreenNodesTheOpenManagersSeeMatchedOrNot) {
  using Paths = std::vector<std::filesystem::path>;
  const auto node = [&](const char* name) { return sys.devRoot() / name; };
  HidDescriptorBuilder configuration;
  fixtures::DeviceConfiguration{}.appendTo(configuration);
  sys.addHid(sys.addInterface(sys.addUsbDevice({.name = "1-1.5", .devnum = 6}), 0),
             {.hidraw = "hidraw3", .sequence = "0004", .descriptor = configuration.bytes()});
  EXPECT_EQ(system.touchscreenNodes(), std::nullopt) << "no manager open: nothing keeps a list";

  openManagerAndTakeTouchscreen();
  // hidraw2 is another maker's touchscreen: not matched, but its access is the user's all the same.
  EXPECT_EQ(system.touchscreenNodes(), (Paths{node("hidraw0"), node("hidraw2")}));
  announce(true, "hidraw1");
  announce(true, "hidraw3");  // no touch screen application
  announce(false, "hidraw0");
  announce(false, "hidraw2");
  EXPECT_EQ(system.touchscreenNodes(), Paths{node("hidraw1")});

  // Two managers list one node: it stays listed until the last of them closes.
  udev.present = {"hidraw1"};
  const auto second = system.makeManager();
  ASSERT_EQ(second->open(), HidStatus::success);
  queue->runUntilIdle();
  manager->close();
  EXPECT_EQ(system.touchscreenNodes(), Paths{node("hidraw1")});
  second->close();
  EXPECT_EQ(system.touchscreenNodes(), std::nullopt);
}

TEST(LinuxHidErrno, KernelErrorsBecomeThePortsStatuses) {
  const std::vector<std::tuple<int, bool, HidStatus>> cases{
      {EACCES, false, HidStatus::notPermitted}, {EPERM, false, HidStatus::notPermitted},
      {EBUSY, true, HidStatus::exclusiveAccess}, {EBUSY, false, HidStatus::busy},
      {ENODEV, false, HidStatus::noDevice},      {ENOENT, false, HidStatus::noDevice},
      {ENXIO, false, HidStatus::offline},        {ENOMEM, false, HidStatus::noResources},
      {EAGAIN, false, HidStatus::notReady},      {ETIMEDOUT, false, HidStatus::timeout},
      {EPIPE, false, HidStatus::error},          {EIO, true, HidStatus::error},
  };
  for (const auto& [error, grabbing, expected] : cases) {
    EXPECT_EQ(hidStatusForErrno(error, grabbing), expected) << error << " " << grabbing;
  }
}

}  // namespace
}  // namespace orvelo
