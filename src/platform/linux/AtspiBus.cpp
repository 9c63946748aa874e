/*
 * Carries method calls and property reads over the AT-SPI bus through sd-bus, turning D-Bus errors
 * into AtspiFailure values. A call goes through threadConnection, which returns the calling
 * thread's connection or opens one once address() has resolved the bus (cached, configured, from
 * the environment, else asked of the session bus), then through send, which drains the connection,
 * waits for the reply and on failure drops that connection or forgets the bus. mutex_ guards the
 * address, the failed-lookup time, the per-thread connections and cached process ids, and is not
 * held during bus calls. The atspiread readers consume a reply's values in order.
 */
#include "platform/linux/AtspiBus.h"

#include <stdlib.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace orvelo {

namespace {

// The message bus itself, asked by processId for GetConnectionUnixProcessID; the Properties
// interface below carries every property read.
constexpr const char* kDbusService = "org.freedesktop.DBus";
constexpr const char* kDbusPath = "/org/freedesktop/DBus";
constexpr const char* kDbusInterface = "org.freedesktop.DBus";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// Size at which the process-id cache is emptied as a whole rather than trimmed.
constexpr std::size_t kMaxRememberedProcessIds = 1024;

// sd-bus reads a timeout of 0 as "its own default" (25 s); a call always gets at least 1 µs.
std::uint64_t atspiTimeoutMicroseconds(double seconds) {
  // Zero, negative and NaN all fail this test and get 1 µs instead of sd-bus's default.
  if (!(seconds > 0)) return 1;
  // Rounds up so a short timeout never becomes zero: 1.5 s gives 1 500 000 µs, 1.2 µs gives 2 µs.
  const double micros = std::ceil(seconds * 1e6);
  // Clamps at the uint32 maximum, about 4295 s; an infinite timeout lands here too.
  if (micros >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(micros));
}

// Each setup step runs only while the ones before succeeded; set_bus_client makes the connection
// greet the bus as a client. Any failure closes what was made and reports noBus, while success
// hands the connection to AtspiConnection, whose deleter flushes and closes it.
Expected<AtspiConnection, AtspiFailure> connectToAtspiBus(const std::string& address) {
  sd_bus* bus = nullptr;
  int result = sd_bus_new(&bus);
  if (result >= 0) result = sd_bus_set_address(bus, address.c_str());
  if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
  if (result >= 0) result = sd_bus_start(bus);
  if (result < 0) {
    if (bus != nullptr) sd_bus_close_unref(bus);
    return Unexpected(AtspiFailure::noBus);
  }
  return AtspiConnection(bus);
}

bool isAtspiConnectionLoss(int errnoValue) {
  // sd-bus returns negative errno values, so the value is negated before matching; these errors
  // mean the socket itself is gone.
  switch (-errnoValue) {
    case ENOTCONN:
    case ECONNRESET:
    case ECONNREFUSED:
    case EPIPE:
    case ESHUTDOWN:
      return true;
    default:
      return false;
  }
}

// Processes, without waiting, what the connection holds: late replies to calls that timed out
// (sd_bus_call no longer waits for them) and stray messages, none of which has a handler, so
// each is dropped. False when the connection failed or holds more than kMaxQueuedMessages.
bool drainAtspiConnection(sd_bus* bus) {
  // sd_bus_process returns a positive value for each message it handled and 0 once nothing is
  // left, so at most kMaxQueuedMessages + 1 messages are handled before the connection counts as
  // overfull.
  for (std::size_t processed = 0; processed <= atspi::kMaxQueuedMessages; ++processed) {
    const int result = sd_bus_process(bus, nullptr);
    if (result < 0) return false;
    if (result == 0) {
      // With the read side empty, the outgoing queue must also be within the cap.
      std::uint64_t unsent = 0;
      return sd_bus_get_n_queued_write(bus, &unsent) >= 0 && unsent <= atspi::kMaxQueuedMessages;
    }
  }
  return false;
}

// Whether a failed call broke the connection itself rather than being answered with an error:
// its queue is full (sd-bus fails every further call with -ENOBUFS) or it closed.
bool isAtspiConnectionFault(sd_bus* bus, int result) { return result == -ENOBUFS || sd_bus_is_open(bus) <= 0; }

}  // namespace

// Standard D-Bus error names map by their suffix: "org.freedesktop.DBus.Error.ServiceUnknown"
// gives unknownObject. Only a call with no error name falls through to the errno checks, so
// -ETIMEDOUT without a name gives noReply.
AtspiFailure classifyAtspiError(std::string_view errorName, int errnoValue) {
  static constexpr std::string_view kPrefix = "org.freedesktop.DBus.Error.";
  if (errorName.starts_with(kPrefix)) {
    const std::string_view name = errorName.substr(kPrefix.size());
    if (name == "NoReply" || name == "Timeout" || name == "TimedOut") return AtspiFailure::noReply;
    if (name == "ServiceUnknown" || name == "NameHasNoOwner" || name == "UnknownObject") {
      return AtspiFailure::unknownObject;
    }
    if (name == "UnknownMethod" || name == "UnknownInterface" || name == "UnknownProperty") {
      return AtspiFailure::missingInterface;
    }
    if (name == "Disconnected" || name == "NoServer") return AtspiFailure::noBus;
    return AtspiFailure::failed;
  }
  // A named error outside the standard set, such as one an application defines, is a plain
  // failure.
  if (!errorName.empty()) return AtspiFailure::failed;
  if (errnoValue == -ETIMEDOUT) return AtspiFailure::noReply;
  if (isAtspiConnectionLoss(errnoValue)) return AtspiFailure::noBus;
  // sd-bus's own reading of a reply that does not match what was read from it.
  if (errnoValue == -ENXIO || errnoValue == -EBADMSG) return AtspiFailure::malformedReply;
  return AtspiFailure::failed;
}

AtspiBus::AtspiBus(Options options) : options_(std::move(options)) {
  // A default clock keeps every later uptime() call off a null pointer.
  if (!options_.clock) options_.clock = SystemClock::shared();
}

AtspiBus::~AtspiBus() {
  // connections_ holds raw connections, so each is flushed and closed here.
  for (auto& [thread, bus] : connections_) sd_bus_flush_close_unref(bus);
}

// The first source that answers wins: the cached address, the configured one, $AT_SPI_BUS_ADDRESS,
// and only then a lookup on the session bus.
Expected<std::string, AtspiFailure> AtspiBus::address() {
  {
    std::lock_guard lock(mutex_);
    if (address_) return *address_;
    if (options_.address) {
      address_ = options_.address;
      return *address_;
    }
    if (const char* fromEnvironment = ::getenv("AT_SPI_BUS_ADDRESS"); fromEnvironment && *fromEnvironment) {
      address_ = std::string(fromEnvironment);
      return *address_;
    }
    // With lookupRetryDelay 5, a lookup that failed at uptime 100 makes a call at 103 fail with
    // noBus at once, while one at 105.5 looks again.
    if (lookupFailedAt_ && options_.clock->uptime() - *lookupFailedAt_ < options_.lookupRetryDelay) {
      return Unexpected(AtspiFailure::noBus);
    }
  }
  // Outside the lock: the session bus may take its time, and other threads only wait for the
  // answer if they need it too (they then look it up themselves).
  auto looked = lookUpAddress();
  std::lock_guard lock(mutex_);
  if (!looked) {
    lookupFailedAt_ = options_.clock->uptime();
    return Unexpected(looked.error());
  }
  lookupFailedAt_.reset();
  // Another thread may have stored an address meanwhile; keeping the first one means every thread
  // uses the same bus.
  if (!address_) address_ = *looked;
  return *address_;
}

// Opens a session connection just for this question; it and both messages are owned by unique_ptr
// wrappers, so every return closes or unrefs them. Every failure, including a reply that is not
// one string, is reported as noBus.
Expected<std::string, AtspiFailure> AtspiBus::lookUpAddress() {
  sd_bus* session = nullptr;
  int result = 0;
  if (options_.sessionBusAddress) {
    result = sd_bus_new(&session);
    if (result >= 0) result = sd_bus_set_address(session, options_.sessionBusAddress->c_str());
    if (result >= 0) result = sd_bus_set_bus_client(session, 1);
    if (result >= 0) result = sd_bus_start(session);
  } else {
    result = sd_bus_open_user(&session);
  }
  if (result < 0) {
    if (session != nullptr) sd_bus_close_unref(session);
    return Unexpected(AtspiFailure::noBus);
  }
  const AtspiConnection owned(session);
  sd_bus_message* request = nullptr;
  result = sd_bus_message_new_method_call(session, &request, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                          "GetAddress");
  if (result < 0) return Unexpected(AtspiFailure::noBus);
  const AtspiMessage ownedRequest(request);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  result = sd_bus_call(session, request, atspiTimeoutMicroseconds(options_.addressLookupTimeout), &error, &reply);
  // The error is freed at once because its name is not used: every failure here becomes noBus.
  sd_bus_error_free(&error);
  if (result < 0) return Unexpected(AtspiFailure::noBus);
  const AtspiMessage ownedReply(reply);
  if (sd_bus_message_has_signature(reply, "s") <= 0) return Unexpected(AtspiFailure::noBus);
  auto address = atspiread::string(reply);
  // An empty address counts as no bus instead of being cached.
  if (!address || address->empty()) return Unexpected(AtspiFailure::noBus);
  return address;
}

// The caller owns this connection: it is not kept in connections_, so forgetBus and
// dropThreadConnection leave it open.
Expected<AtspiConnection, AtspiFailure> AtspiBus::openConnection() {
  const auto where = address();
  if (!where) return Unexpected(where.error());
  return connectToAtspiBus(*where);
}

Expected<sd_bus*, AtspiFailure> AtspiBus::threadConnection() {
  const auto thread = std::this_thread::get_id();
  {
    std::lock_guard lock(mutex_);
    if (const auto found = connections_.find(thread); found != connections_.end()) return found->second;
  }
  // The lock is released while connecting, so other threads' calls on existing connections do not
  // wait on this one.
  const auto where = address();
  if (!where) return Unexpected(where.error());
  auto connection = connectToAtspiBus(*where);
  if (!connection) return Unexpected(connection.error());
  std::lock_guard lock(mutex_);
  // Only this thread adds its own entry, so there is none to replace here. A thread that ended
  // may have left its connection under an id the system reuses; taking it over is harmless.
  sd_bus* bus = connection->release();
  connections_.emplace(thread, bus);
  return bus;
}

void AtspiBus::forgetBus() {
  std::lock_guard lock(mutex_);
  // Only the calling thread's connection is closed here: the others may be in use right now, and
  // each finds out about the lost bus on its own next call.
  if (const auto found = connections_.find(std::this_thread::get_id()); found != connections_.end()) {
    sd_bus_close_unref(found->second);
    connections_.erase(found);
  }
  // A configured address stays; one from the environment or a lookup is found again on the next
  // call.
  if (!options_.address) address_.reset();
  // Unique names belong to one running bus, so a new bus may give them to other processes.
  processIds_.clear();
}

// Unlike forgetBus, keeps the address and the cached process ids, because the bus itself is still
// there.
void AtspiBus::dropThreadConnection() {
  std::lock_guard lock(mutex_);
  if (const auto found = connections_.find(std::this_thread::get_id()); found != connections_.end()) {
    sd_bus_close_unref(found->second);
    connections_.erase(found);
  }
}

Expected<AtspiMessage, AtspiFailure> AtspiBus::send(AtspiMessage request, double timeoutSeconds,
                                                    const char* replySignature) {
  auto connection = threadConnection();
  if (!connection) return Unexpected(connection.error());
  // A connection that cannot be drained is replaced before the call, so the call does not wait
  // behind an overfull queue.
  if (!drainAtspiConnection(*connection)) {
    dropThreadConnection();
    connection = threadConnection();
    if (!connection) return Unexpected(connection.error());
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call(*connection, request.get(), atspiTimeoutMicroseconds(timeoutSeconds), &error, &reply);
  if (result < 0) {
    // When sd-bus gives only an errno, the name is null; the empty string sends classification to
    // the errno checks.
    const auto failure = classifyAtspiError(error.name != nullptr ? error.name : "", result);
    sd_bus_error_free(&error);
    // Losing the bus resets everything; otherwise only this thread's connection is dropped, when
    // it broke or a timeout left it undrainable. Errors such as unknownObject keep the connection.
    if (failure == AtspiFailure::noBus) {
      forgetBus();
    } else if (isAtspiConnectionFault(*connection, result) ||
               (failure == AtspiFailure::noReply && !drainAtspiConnection(*connection))) {
      dropThreadConnection();
    }
    return Unexpected(failure);
  }
  sd_bus_error_free(&error);
  // Ownership is taken before the signature check so a malformed reply is still released on
  // return.
  AtspiMessage owned(reply);
  // A null replySignature skips the check.
  if (replySignature != nullptr && sd_bus_message_has_signature(reply, replySignature) <= 0) {
    return Unexpected(AtspiFailure::malformedReply);
  }
  return owned;
}

Expected<AtspiMessage, AtspiFailure> AtspiBus::property(const std::string& destination, const std::string& path,
                                                        const char* interface, const char* name,
                                                        double timeoutSeconds, const char* contents) {
  // Get always answers a variant; entering it with `contents` fails with malformedReply when the
  // property holds another type, and leaves the reply positioned on the value itself.
  auto reply = call(destination, path, kPropertiesInterface, "Get", timeoutSeconds, "v", "ss", interface, name);
  if (!reply) return reply;
  if (sd_bus_message_enter_container(reply->get(), 'v', contents) <= 0) return Unexpected(AtspiFailure::malformedReply);
  return reply;
}

Expected<std::int32_t, AtspiFailure> AtspiBus::processId(const std::string& busName, double timeoutSeconds) {
  {
    std::lock_guard lock(mutex_);
    // A cached unique name is answered without a bus call.
    if (const auto found = processIds_.find(busName); found != processIds_.end()) return found->second;
  }
  auto reply = call(kDbusService, kDbusPath, kDbusInterface, "GetConnectionUnixProcessID", timeoutSeconds, "u", "s",
                    busName.c_str());
  if (!reply) return Unexpected(reply.error());
  std::uint32_t pid = 0;
  if (sd_bus_message_read(reply->get(), "u", &pid) <= 0) return Unexpected(AtspiFailure::malformedReply);
  // Zero and values above int32 max are refused, so the cast below keeps the value.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return Unexpected(AtspiFailure::malformedReply);
  }
  const auto value = static_cast<std::int32_t>(pid);
  // Only unique names name one connection for good; a well-known name may change hands.
  if (busName.starts_with(':')) {
    std::lock_guard lock(mutex_);
    // Applications come and go over a long session; the names of those still asked about are
    // simply looked up again.
    if (processIds_.size() >= kMaxRememberedProcessIds) processIds_.clear();
    processIds_.emplace(busName, value);
  }
  return value;
}

namespace atspiread {

// The text points into the message and is copied with its length; cap defaults to kMaxNameBytes,
// and GetText passes kMaxTextBytes. Each read advances the message, so GetTextAtOffset's string is
// read before its offset.
Expected<std::string, AtspiFailure> string(sd_bus_message* message, std::size_t cap) {
  const char* text = nullptr;
  if (sd_bus_message_read_basic(message, 's', &text) <= 0 || text == nullptr) {
    return Unexpected(AtspiFailure::malformedReply);
  }
  const std::size_t length = std::strlen(text);
  if (length > cap) return Unexpected(AtspiFailure::malformedReply);
  return std::string(text, length);
}

Expected<std::int32_t, AtspiFailure> int32(sd_bus_message* message) {
  std::int32_t value = 0;
  if (sd_bus_message_read_basic(message, 'i', &value) <= 0) return Unexpected(AtspiFailure::malformedReply);
  return value;
}

Expected<bool, AtspiFailure> boolean(sd_bus_message* message) {
  int value = 0;
  // sd-bus reads a D-Bus boolean into an int, which is narrowed to true or false here.
  if (sd_bus_message_read_basic(message, 'b', &value) <= 0) return Unexpected(AtspiFailure::malformedReply);
  return value != 0;
}

Expected<double, AtspiFailure> number(sd_bus_message* message) {
  double value = 0;
  if (sd_bus_message_read_basic(message, 'd', &value) <= 0) return Unexpected(AtspiFailure::malformedReply);
  return value;
}

Expected<AtspiObjectRef, AtspiFailure> objectRef(sd_bus_message* message) {
  const char* name = nullptr;
  const char* path = nullptr;
  if (sd_bus_message_read(message, "(so)", &name, &path) <= 0 || name == nullptr || path == nullptr) {
    return Unexpected(AtspiFailure::malformedReply);
  }
  // The bus name and the path are each held to kMaxNameBytes.
  if (std::strlen(name) > atspi::kMaxNameBytes || std::strlen(path) > atspi::kMaxNameBytes) {
    return Unexpected(AtspiFailure::malformedReply);
  }
  return AtspiObjectRef{name, path};
}

namespace {

// An array of `signature` items, each read by `readItem`; more than `cap` items, or any item
// that does not read, fails the whole array.
template <typename ReadItem>
auto arrayOf(sd_bus_message* message, const char* signature, std::size_t cap, ReadItem readItem)
    -> Expected<std::vector<typename std::invoke_result_t<ReadItem, sd_bus_message*>::value_type>, AtspiFailure> {
  using Item = typename std::invoke_result_t<ReadItem, sd_bus_message*>::value_type;
  if (sd_bus_message_enter_container(message, 'a', signature) <= 0) return Unexpected(AtspiFailure::malformedReply);
  std::vector<Item> items;
  for (;;) {
    const int more = sd_bus_message_at_end(message, 0);
    if (more < 0) return Unexpected(AtspiFailure::malformedReply);
    if (more > 0) break;
    // The cap is checked before each item, so exactly `cap` items pass and one more fails; a cap
    // of 0 accepts only an empty array.
    if (items.size() == cap) return Unexpected(AtspiFailure::malformedReply);
    auto item = readItem(message);
    if (!item) return Unexpected(item.error());
    items.push_back(std::move(*item));
  }
  // Leaving the array positions the message on the value after it.
  if (sd_bus_message_exit_container(message) < 0) return Unexpected(AtspiFailure::malformedReply);
  return items;
}

}  // namespace

Expected<std::vector<AtspiObjectRef>, AtspiFailure> objectRefs(sd_bus_message* message, std::size_t cap) {
  return arrayOf(message, "(so)", cap, [](sd_bus_message* m) { return objectRef(m); });
}

Expected<std::vector<std::string>, AtspiFailure> strings(sd_bus_message* message, std::size_t cap) {
  // Each string keeps its own default cap of kMaxNameBytes.
  return arrayOf(message, "s", cap, [](sd_bus_message* m) { return string(m); });
}

Expected<std::vector<std::uint32_t>, AtspiFailure> uint32s(sd_bus_message* message, std::size_t cap) {
  const void* data = nullptr;
  std::size_t bytes = 0;
  // Fixed-size items are read as one block that points into the message.
  if (sd_bus_message_read_array(message, 'u', &data, &bytes) < 0) return Unexpected(AtspiFailure::malformedReply);
  // The count comes from the byte size: 12 bytes give 3 values.
  const std::size_t count = bytes / sizeof(std::uint32_t);
  if (count > cap) return Unexpected(AtspiFailure::malformedReply);
  std::vector<std::uint32_t> values(count);
  // The values are copied out of the message; an empty array skips memcpy, whose data pointer may
  // then be null.
  if (count > 0) std::memcpy(values.data(), data, count * sizeof(std::uint32_t));
  return values;
}

Expected<std::array<std::int32_t, 4>, AtspiFailure> extents(sd_bus_message* message) {
  std::array<std::int32_t, 4> values{};
  // A struct of four int32 values, read in the order x, y, width, height.
  if (sd_bus_message_read(message, "(iiii)", &values[0], &values[1], &values[2], &values[3]) <= 0) {
    return Unexpected(AtspiFailure::malformedReply);
  }
  return values;
}

}  // namespace atspiread

}  // namespace orvelo
