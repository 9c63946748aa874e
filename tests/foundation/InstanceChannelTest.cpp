#include "foundation/InstanceChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ManualMainQueue.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using orvelo::testing::TemporaryFolder;
using namespace std::chrono_literals;

// A short bound for the asking side where the test expects no answer; a real start waits longer.
constexpr auto kGiveUpQuickly = 200ms;

sockaddr_un addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// One end of a connection to the listener, driven by hand from the test's thread.
class Peer {
 public:
  explicit Peer(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const auto address = addressOf(path);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { ::close(fd_); }

  bool connected() const { return connected_; }
  void send(std::string_view text) const { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }
  void stopSending() const { ::shutdown(fd_, SHUT_WR); }
  // What the listener wrote so far, without waiting.
  std::string answer() {
    char buffer[64];
    ssize_t got = 0;
    while ((got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      received_.append(buffer, static_cast<std::size_t>(got));
    }
    closed_ = closed_ || got == 0 || (got < 0 && errno != EAGAIN);
    return received_;
  }
  // The listener closed its end (the answer, if any, read first).
  bool closedByListener() {
    (void)answer();
    return closed_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// The running instance's side on a queue the test turns by hand, in virtual time.
struct Running {
  TemporaryFolder folder;
  std::filesystem::path path = folder / std::string(kInstanceSocketFileName);
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  int shown = 0;
  std::unique_ptr<InstanceListener> listener;

  explicit Running(InstanceListener::Limits limits = {}) {
    auto listening = InstanceListener::listen(path, queue, [this] { ++shown; }, limits);
    EXPECT_TRUE(listening) << listening.error();
    if (listening) listener = std::move(*listening);
  }
  // A connection, taken by the listener at once (its queue of connections is short).
  std::unique_ptr<Peer> connect() {
    auto peer = std::make_unique<Peer>(path);
    EXPECT_TRUE(peer->connected());
    turn();
    return peer;
  }
  // Runs whatever the connections made ready; never waits.
  void turn() {
    while (queue->runReadable() > 0) {
    }
  }
};

// Serves a second start made on another thread until it has its outcome.
HandOver serve(ManualMainQueue& queue, std::future<HandOver>& asked) {
  while (asked.wait_for(0s) != std::future_status::ready) (void)queue.runReadable(100);
  return asked.get();
}

TEST(InstanceChannel, ASecondStartHasTheRunningInstanceShowItsPanel) {
  Running running;
  auto asked = std::async(std::launch::async, [&running] { return askRunningInstanceToShow(running.path); });
  EXPECT_EQ(serve(*running.queue, asked), HandOver::shown);
  EXPECT_EQ(running.shown, 1);
}

TEST(InstanceChannel, ASocketLeftByAnEndedInstanceNeitherAnswersNorBlocksTheNextStart) {
  TemporaryFolder folder;
  const auto path = folder / std::string(kInstanceSocketFileName);
  EXPECT_EQ(askRunningInstanceToShow(path, kGiveUpQuickly), HandOver::nobodyListens) << "nothing there";
  {
    // A socket file bound by a process that ended without removing it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = addressOf(path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(askRunningInstanceToShow(path, kGiveUpQuickly), HandOver::nobodyListens) << "a stale socket";

  auto queue = std::make_shared<ManualMainQueue>();
  int shown = 0;
  auto listener = InstanceListener::listen(path, queue, [&shown] { ++shown; });
  ASSERT_TRUE(listener) << listener.error();
  auto asked = std::async(std::launch::async, [&path] { return askRunningInstanceToShow(path); });
  EXPECT_EQ(serve(*queue, asked), HandOver::shown);
  EXPECT_EQ(shown, 1);
}

// A stopped instance: its socket listens but its loop does not run, so connections wait in its
// queue while there is room and cannot get in once that is full. Either way the second start
// gives up by its deadline and leaves the socket where it was; once the instance runs again it
// answers the next one.
TEST(InstanceChannel, ASecondStartGivesUpOnAStoppedInstanceThatAnswersOnceItRunsAgain) {
  for (const bool queueFull : {false, true}) {
    SCOPED_TRACE(queueFull ? "its queue of connections full" : "room in its queue of connections");
    Running running;
    std::vector<int> waiting;
    const auto address = addressOf(running.path);
    while (queueFull && waiting.size() < 64) {
      waiting.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      if (::connect(waiting.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
    }
    ASSERT_TRUE(!queueFull || errno == EAGAIN) << std::strerror(errno);

    EXPECT_EQ(askRunningInstanceToShow(running.path, kGiveUpQuickly), HandOver::noAnswer);
    EXPECT_TRUE(std::filesystem::exists(running.path));

    for (const int fd : waiting) ::close(fd);
    auto asked = std::async(std::launch::async, [&running] { return askRunningInstanceToShow(running.path); });
    EXPECT_EQ(serve(*running.queue, asked), HandOver::shown);
  }
}

// Connections that send nothing, a part of the request, or something else: none of them holds
// up the loop or a proper second start; what is not the request is closed at once, and what
// never completes it at its deadline.
TEST(InstanceChannel, ConnectionsThatSayNothingOrTheWrongThingNeverHoldUpAProperSecondStart) {
  Running running;
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 0; i < 6; ++i) silent.push_back(running.connect());
  const auto partial = running.connect();
  partial->send("sh");
  struct Refused {
    const char* name;
    std::string request;
    bool thenStopsSending;
  };
  const Refused refusals[] = {
      {"another word", "quit\n", false},
      {"the request twice", "show\nshow\n", false},
      {"a huge message", std::string(64 * 1024, 'x'), false},
      {"the request without its end of line", "show", true},
  };
  std::vector<std::unique_ptr<Peer>> refused;
  for (const auto& refusal : refusals) {
    refused.push_back(running.connect());
    refused.back()->send(refusal.request);
    if (refusal.thenStopsSending) refused.back()->stopSending();
  }
  const auto proper = running.connect();
  proper->send("show\n");
  running.turn();

  EXPECT_EQ(proper->answer(), "shown\n");
  EXPECT_TRUE(proper->closedByListener());
  EXPECT_EQ(running.shown, 1);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refusals[i].name);
    EXPECT_TRUE(refused[i]->closedByListener()) << "closed at once";
    EXPECT_EQ(refused[i]->answer(), "");
  }
  EXPECT_FALSE(partial->closedByListener()) << "still has time to finish its request";
  EXPECT_FALSE(silent.front()->closedByListener());

  running.queue->advance(1.0);
  running.turn();
  for (const auto& peer : silent) EXPECT_TRUE(peer->closedByListener()) << "closed at its deadline";
  EXPECT_TRUE(partial->closedByListener());
  EXPECT_EQ(running.shown, 1);
}

TEST(InstanceChannel, AFloodOfSilentConnectionsClosesTheOldestFirst) {
  Running running({.requestDeadline = 1000ms, .waitingClients = 2});
  const auto oldest = running.connect();
  const auto middle = running.connect();
  EXPECT_FALSE(oldest->closedByListener());
  const auto newest = running.connect();
  EXPECT_TRUE(oldest->closedByListener());
  EXPECT_FALSE(middle->closedByListener());
  EXPECT_FALSE(newest->closedByListener());
}

TEST(InstanceChannel, APathTooLongForASocketIsRefusedNotCut) {
  TemporaryFolder folder;
  const auto path = folder / std::string(120, 'x') / std::string(kInstanceSocketFileName);
  const auto listener = InstanceListener::listen(path, std::make_shared<ManualMainQueue>(), {});
  ASSERT_FALSE(listener);
  EXPECT_NE(listener.error().find("too long"), std::string::npos) << listener.error();
  EXPECT_EQ(askRunningInstanceToShow(path, kGiveUpQuickly), HandOver::nobodyListens);
}

TEST(InstanceChannel, TheSocketFileGoesWithTheListener) {
  TemporaryFolder folder;
  const auto path = folder / std::string(kInstanceSocketFileName);
  {
    auto listener = InstanceListener::listen(path, std::make_shared<ManualMainQueue>(), {});
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace orvelo
