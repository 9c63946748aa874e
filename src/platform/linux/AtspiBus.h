#pragma once
// The AT-SPI accessibility bus, spoken to through sd-bus: where it is (AT_SPI_BUS_ADDRESS, else
// what org.a11y.Bus.GetAddress on the session bus answers), one blocking connection per calling
// thread for method calls (an sd-bus connection must never be used by two threads at once, and
// the probes call from their own queues), and new connections for those that watch signals.
//
// Every call is bounded by the timeout its caller gives (the element's messaging timeout): a busy
// or frozen application costs at most that long. Its answer may still come later: sd-bus keeps
// such a late reply in the connection's read queue, where nobody waits for it and every later
// call scans past it. So before each call and after a timeout the connection is drained (what it
// holds is processed and dropped, without waiting), a connection holding more than
// kMaxQueuedMessages is replaced instead, and so is one that failed on its own (a full queue, a
// closed connection). Replies come from other applications and are
// untrusted: a reply whose signature is not the method's fails the call, and the readers below
// refuse strings and lists over their caps instead of copying whatever arrives.
//
// Thread-safe. The address is looked up once (again after the bus was lost); a failed lookup is
// not repeated for a few seconds, so a session without the bus does not pay for it on every touch.

#include <systemd/sd-bus.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Result.h"

namespace orvelo {

namespace atspi {
inline constexpr const char* kRegistryService = "org.a11y.atspi.Registry";
inline constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
inline constexpr const char* kRegistryInterface = "org.a11y.atspi.Registry";
inline constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* kApplicationInterface = "org.a11y.atspi.Application";
inline constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
inline constexpr const char* kTextInterface = "org.a11y.atspi.Text";
inline constexpr const char* kEditableTextInterface = "org.a11y.atspi.EditableText";
inline constexpr const char* kActionInterface = "org.a11y.atspi.Action";
inline constexpr const char* kEventObjectInterface = "org.a11y.atspi.Event.Object";
inline constexpr const char* kEventWindowInterface = "org.a11y.atspi.Event.Window";
inline constexpr const char* kEventFocusInterface = "org.a11y.atspi.Event.Focus";

// Coordinates of Component and Text calls relative to the screen (root window pixels).
inline constexpr std::uint32_t kScreenCoordinates = 0;

// Caps on what one reply may carry. A role or action name is a few words; a text's contents may
// be a document; a list of children or applications is a few hundred in practice.
inline constexpr std::size_t kMaxNameBytes = 4096;
inline constexpr std::size_t kMaxTextBytes = 1 << 20;
inline constexpr std::size_t kMaxListEntries = 4096;

// Most messages a calling thread's connection may hold between two calls (late replies, stray
// signals); a connection holding more is replaced rather than read through.
inline constexpr std::size_t kMaxQueuedMessages = 256;
}  // namespace atspi

// Why a call on the accessibility bus gave no usable answer.
enum class AtspiFailure {
  noReply,           // no answer within the timeout (a busy or frozen application)
  unknownObject,     // the application left the bus, or the object is gone
  missingInterface,  // the object does not implement the interface, method or property
  noBus,             // the accessibility bus cannot be reached
  malformedReply,    // the reply's signature is not the method's, or it exceeds a cap
  failed,            // any other error
};

template <>
struct EnumText<AtspiFailure> {
  static constexpr std::array<std::pair<AtspiFailure, std::string_view>, 6> entries{{
      {AtspiFailure::noReply, "noReply"},
      {AtspiFailure::unknownObject, "unknownObject"},
      {AtspiFailure::missingInterface, "missingInterface"},
      {AtspiFailure::noBus, "noBus"},
      {AtspiFailure::malformedReply, "malformedReply"},
      {AtspiFailure::failed, "failed"},
  }};
};

// The failure a D-Bus error stands for: `errorName` as the reply or sd-bus named it (empty when
// none), `errnoValue` the negative result of the call (0 when none).
AtspiFailure classifyAtspiError(std::string_view errorName, int errnoValue);

// An object on the bus as AT-SPI names one: (bus name, object path).
struct AtspiObjectRef {
  std::string busName;
  std::string path;
  friend bool operator==(const AtspiObjectRef&, const AtspiObjectRef&) = default;
};

struct AtspiMessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
// One reply, owned.
using AtspiMessage = std::unique_ptr<sd_bus_message, AtspiMessageUnref>;

struct AtspiConnectionClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
// A connection of its own, owned by whoever opened it.
using AtspiConnection = std::unique_ptr<sd_bus, AtspiConnectionClose>;

struct AtspiBusOptions {
  // The accessibility bus ("unix:path=…"); none: $AT_SPI_BUS_ADDRESS, else the session bus's
  // answer.
  std::optional<std::string> address{};
  // The session bus asked for the address; none: sd-bus's user bus ($DBUS_SESSION_BUS_ADDRESS).
  std::optional<std::string> sessionBusAddress{};
  // Longest wait for the session bus's answer (org.a11y.Bus may be started on demand).
  double addressLookupTimeout = 2.0;
  // After a failed lookup, how long the bus counts as absent before it is looked up again.
  double lookupRetryDelay = 5.0;
  std::shared_ptr<const Clock> clock{};
};

class AtspiBus {
 public:
  using Options = AtspiBusOptions;

  explicit AtspiBus(Options options = {});
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  // The bus address, looked up on first use.
  Expected<std::string, AtspiFailure> address();
  // A new connection to the bus, for a caller that watches it (signals) on its own loop.
  Expected<AtspiConnection, AtspiFailure> openConnection();

  // Calls `member` of `interface` on (destination, path) with the arguments (sd-bus type string
  // `types`, then the values) and waits at most `timeoutSeconds` on the calling thread's
  // connection. The reply must have exactly `replySignature`.
  template <class... Args>
  Expected<AtspiMessage, AtspiFailure> call(const std::string& destination, const std::string& path,
                                            const char* interface, const char* member, double timeoutSeconds,
                                            const char* replySignature, const char* types, Args... args) {
    auto connection = threadConnection();
    if (!connection) return Unexpected(connection.error());
    sd_bus_message* request = nullptr;
    int result = sd_bus_message_new_method_call(*connection, &request, destination.c_str(), path.c_str(), interface,
                                                member);
    if (result >= 0 && types != nullptr && *types != '\0') result = sd_bus_message_append(request, types, args...);
    if (result < 0) {
      sd_bus_message_unref(request);
      // A destination or path the bus refuses to carry came from another application's reply.
      return Unexpected(AtspiFailure::failed);
    }
    return send(AtspiMessage(request), timeoutSeconds, replySignature);
  }

  // A property through org.freedesktop.DBus.Properties.Get; the value's type must be `contents`
  // ("s", "i", "(so)"…). The reply is returned entered into the variant, ready to read.
  Expected<AtspiMessage, AtspiFailure> property(const std::string& destination, const std::string& path,
                                                const char* interface, const char* name, double timeoutSeconds,
                                                const char* contents);

  // The process behind a connection on the bus (org.freedesktop.DBus.GetConnectionUnixProcessID);
  // remembered per unique name, which the bus never gives out twice.
  Expected<std::int32_t, AtspiFailure> processId(const std::string& busName, double timeoutSeconds);

 private:
  // The calling thread's connection, made on first use.
  Expected<sd_bus*, AtspiFailure> threadConnection();
  Expected<AtspiMessage, AtspiFailure> send(AtspiMessage request, double timeoutSeconds, const char* replySignature);
  // Drops every connection and the looked-up address, after the bus was lost.
  void forgetBus();
  // Closes the calling thread's connection (the next call opens another), after it failed on
  // its own or held too much.
  void dropThreadConnection();
  Expected<std::string, AtspiFailure> lookUpAddress();

  Options options_;
  std::mutex mutex_;
  std::optional<std::string> address_;
  std::optional<double> lookupFailedAt_;
  std::map<std::thread::id, sd_bus*> connections_;
  std::map<std::string, std::int32_t, std::less<>> processIds_;

  friend class AtspiBusTestAccess;
};

// Readers of a reply, in order. Each reads one value of exactly its type (sd-bus refuses another
// type) and fails with malformedReply on a mismatch or when the value exceeds its cap.
namespace atspiread {
Expected<std::string, AtspiFailure> string(sd_bus_message* message, std::size_t cap = atspi::kMaxNameBytes);
Expected<std::int32_t, AtspiFailure> int32(sd_bus_message* message);
Expected<bool, AtspiFailure> boolean(sd_bus_message* message);
Expected<double, AtspiFailure> number(sd_bus_message* message);
// "(so)".
Expected<AtspiObjectRef, AtspiFailure> objectRef(sd_bus_message* message);
// "a(so)".
Expected<std::vector<AtspiObjectRef>, AtspiFailure> objectRefs(sd_bus_message* message,
                                                               std::size_t cap = atspi::kMaxListEntries);
// "as".
Expected<std::vector<std::string>, AtspiFailure> strings(sd_bus_message* message,
                                                         std::size_t cap = atspi::kMaxListEntries);
// "au".
Expected<std::vector<std::uint32_t>, AtspiFailure> uint32s(sd_bus_message* message,
                                                           std::size_t cap = atspi::kMaxListEntries);
// "(iiii)": x, y, width, height.
Expected<std::array<std::int32_t, 4>, AtspiFailure> extents(sd_bus_message* message);
}  // namespace atspiread

}  // namespace orvelo
