/*
 * Locks the caller's logind session with two blocking calls on a connection opened for this one
 * request. openBus connects and sets the per-call time-out. lock asks GetSessionByPID for the
 * session path and then calls Lock on that path. Each failure goes through one lambda that logs
 * the reason and returns it.
 */
#include "platform/linux/LogindSessionLock.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/linux/LogindReplies.h"

namespace orvelo {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kLogindSession = "org.freedesktop.login1.Session";

struct BusCloser {
  // flush_close_unref writes out anything still queued before closing, so a handle released on
  // return leaves no call unsent.
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusHandle = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessageHandle = std::unique_ptr<sd_bus_message, MessageUnref>;

// The bus error's message when it has one, else the errno text of a negative result.
std::string failureText(int result, const sd_bus_error& error) {
  if (error.message != nullptr) return error.message;
  if (error.name != nullptr) return error.name;
  return std::strerror(-result);
}

Expected<BusHandle, std::string> openBus(const std::optional<std::string>& address) {
  sd_bus* bus = nullptr;
  int result = 0;
  if (address) {
    result = sd_bus_new(&bus);
    if (result >= 0) result = sd_bus_set_address(bus, address->c_str());
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
  } else {
    result = sd_bus_open_system(&bus);
  }
  // The handle takes the bus before the result is checked, so a bus left half set up on failure is
  // still released.
  BusHandle handle(bus);
  if (result < 0) {
    return Unexpected("cannot connect to the " + (address ? "bus " + *address : std::string("system bus")) + ": " +
                      std::strerror(-result));
  }
  // kCallTimeout of 1500 ms becomes 1,500,000 µs, the unit sd-bus takes for the time-out of each
  // method call on this bus.
  const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(LogindSessionLock::kCallTimeout);
  sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(timeout.count()));
  return handle;
}

}  // namespace

Expected<void, std::string> LogindSessionLock::lock() const {
  const auto fail = [this](std::string reason) -> Expected<void, std::string> {
    logger_.error("The screen is not locked: {}", pub(reason));
    return Unexpected(std::move(reason));
  };
  auto bus = openBus(options_.busAddress);
  if (!bus) return fail(bus.error());
  // The pid is sent as D-Bus type "u", so the signed value, or getpid() by default, is cast to 32
  // unsigned bits.
  const auto pid = static_cast<std::uint32_t>(options_.pid.value_or(static_cast<std::int32_t>(::getpid())));

  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int result = sd_bus_call_method(bus->get(), kLogind, kLogindPath, kLogindManager, "GetSessionByPID", &error, &reply,
                                  "u", pid);
  // The handle frees the reply on every return, including when the call failed and reply stayed
  // null.
  MessageHandle replyHandle(reply);
  if (result < 0) {
    auto reason = "logind has no session for process " + std::to_string(pid) + ": " + failureText(result, error);
    sd_bus_error_free(&error);
    return fail(std::move(reason));
  }
  const auto path = logindread::sessionPath(reply);
  if (!path) return fail("logind answered GetSessionByPID without a session path");
  const std::string& sessionPath = *path;

  // Lock takes no arguments and its reply is not needed, hence the empty signature and the null
  // reply pointer.
  result = sd_bus_call_method(bus->get(), kLogind, sessionPath.c_str(), kLogindSession, "Lock", &error, nullptr, "");
  if (result < 0) {
    auto reason = "logind refused to lock " + sessionPath + ": " + failureText(result, error);
    sd_bus_error_free(&error);
    return fail(std::move(reason));
  }
  logger_.info("Asked logind to lock the session {}", pub(sessionPath));
  return {};
}

}  // namespace orvelo
