#pragma once
// Who routing follows, and the display choices that live only for a session.
//
// Several touchscreens may be connected at once, but the shared display choice and the Identify
// flow follow one of them, the active authority: the earliest-connected controller with a usable
// identity. ActiveAuthorityCoordinator records those controllers and keeps two counters: the
// authority generation moves on every connect, disconnect and display topology change, the
// topology generation only on topology changes. Every delayed routing decision carries the
// authority (with its generation) and the topology generation it was computed under, and is
// dropped when either no longer matches.
//
// SessionRoutingCoordinator holds the one session-only override (a display choice valid for one
// authority and one topology generation, never stored) and numbers Identify sessions.
//
// Counters never wrap: one at the unsigned 64-bit maximum stays there and routing fails closed
// for the rest of the process (the status turns `exhausted` and every commit is refused).
//
// Both are owned by the routing coordinator, which feeds them connection and topology events.
// Main thread only; no locks.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "foundation/Result.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"
#include "routing/InstanceKey.h"

namespace orvelo {

// One live connection of a controller with a usable identity. Values come from the routing
// coordinator's counter and are never reused within a process.
struct DeviceKey {
  std::uint64_t raw = 0;
  friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
};

}  // namespace orvelo

template <>
struct std::hash<orvelo::DeviceKey> {
  std::size_t operator()(const orvelo::DeviceKey& key) const noexcept { return std::hash<std::uint64_t>{}(key.raw); }
};

namespace orvelo {

// The active controller as seen at one moment. Equal only when all four fields are, so an
// authority read before any connect, disconnect or topology change no longer equals the one
// read after it, even when the same controller is still active.
struct ActiveAuthority {
  DeviceKey deviceKey;
  InstanceKey instanceKey;
  std::uint64_t connectionOrdinal = 0;
  // The authority coordinator's generation when the authority was read.
  std::uint64_t generation = 0;
  friend bool operator==(const ActiveAuthority&, const ActiveAuthority&) = default;
};

class AuthorityStatus {
 public:
  enum class Kind {
    active,          // a controller holds routing authority (authority() is set)
    noActiveDevice,  // no controller with a usable identity is connected
    exhausted,       // a routing counter reached its maximum: routing has failed closed for good
  };

  static AuthorityStatus active(ActiveAuthority authority) { return AuthorityStatus(Kind::active, std::move(authority)); }
  static AuthorityStatus noActiveDevice() { return AuthorityStatus(Kind::noActiveDevice, std::nullopt); }
  static AuthorityStatus exhausted() { return AuthorityStatus(Kind::exhausted, std::nullopt); }

  Kind kind() const { return kind_; }
  // Set exactly for `active`.
  const std::optional<ActiveAuthority>& authority() const { return authority_; }

  friend bool operator==(const AuthorityStatus&, const AuthorityStatus&) = default;

 private:
  AuthorityStatus(Kind kind, std::optional<ActiveAuthority> authority) : kind_(kind), authority_(std::move(authority)) {}
  Kind kind_;
  std::optional<ActiveAuthority> authority_;
};

struct AuthorityContext {
  AuthorityStatus status = AuthorityStatus::noActiveDevice();
  // Connected devices whose instance key equals the active authority's, the authority included;
  // 0 without an active authority. Above 1: two physical controllers share one identity.
  std::int64_t activeInstanceKeyMultiplicity = 0;
  friend bool operator==(const AuthorityContext&, const AuthorityContext&) = default;
};

// What every routing commit is checked against.
struct RoutingContext {
  AuthorityContext authority;
  std::uint64_t topologyGeneration = 0;
  friend bool operator==(const RoutingContext&, const RoutingContext&) = default;
};

class ActiveAuthorityCoordinator {
 public:
  // One connected controller as the authority coordinator knows it (the device layer keeps a
  // record of its own under the same name).
  struct ConnectedDevice {
    DeviceKey deviceKey;
    InstanceKey instanceKey;
    // The routing coordinator's connection counter at connection: earlier is smaller.
    std::uint64_t connectionOrdinal = 0;
    friend bool operator==(const ConnectedDevice&, const ConnectedDevice&) = default;
  };

  ActiveAuthorityCoordinator() = default;
  // Both counters start at the given values (a caller may start them near the maximum).
  ActiveAuthorityCoordinator(std::uint64_t initialGeneration, std::uint64_t initialTopologyGeneration)
      : generation_(initialGeneration), topologyGen_(initialTopologyGeneration) {}

  // Records the device under its key (replacing a record with that key); advances the generation.
  void connect(const ConnectedDevice& device);
  // Removes the key's record (nothing when absent); advances the generation.
  void disconnect(DeviceKey key);
  // Advances the topology generation, then the generation.
  void topologyChanged();
  // Advances the generation alone: the routing coordinator calls it when a touchscreen without a
  // usable identity connects or disconnects.
  void advanceGeneration();

  std::uint64_t topologyGeneration() const { return topologyGen_; }
  // The device with the smallest connection ordinal (ties: the smaller device key), stamped with
  // the current generation; none when exhausted or without devices.
  std::optional<ActiveAuthority> authority() const;
  AuthorityStatus authorityStatus() const;
  AuthorityContext authorityContext() const;
  RoutingContext routingContext() const;

 private:
  // Grows the counter by one, or leaves it at the maximum and fails closed.
  void advance(std::uint64_t& counter);

  std::unordered_map<DeviceKey, ConnectedDevice> devices_;
  std::uint64_t generation_ = 0;
  std::uint64_t topologyGen_ = 0;
  // Terminal: once set it stays set for the process.
  bool exhausted_ = false;
};

// What the caller asks an Identify session for.
enum class IdentifyPurposeRequest { stableDisplay, modelOnly, identityLess };

template <>
struct EnumText<IdentifyPurposeRequest> {
  static constexpr std::array<std::pair<IdentifyPurposeRequest, std::string_view>, 3> entries{{
      {IdentifyPurposeRequest::stableDisplay, "stableDisplay"},
      {IdentifyPurposeRequest::modelOnly, "modelOnly"},
      {IdentifyPurposeRequest::identityLess, "identityLess"},
  }};
};

// What a granted session is for.
class IdentifyPurpose {
 public:
  enum class Kind {
    // The controller has only a model-level identity; collisionAtRequest() says whether more than
    // one connected device shared it when the session was granted.
    modelOnly,
    // The controller has a durable identity: the answer may be stored.
    stableDisplay,
    // The chosen display has no identity: the answer can only be session-only.
    identityLess,
  };

  static IdentifyPurpose modelOnly(bool collisionAtRequest) { return IdentifyPurpose(Kind::modelOnly, collisionAtRequest); }
  static IdentifyPurpose stableDisplay() { return IdentifyPurpose(Kind::stableDisplay, false); }
  static IdentifyPurpose identityLess() { return IdentifyPurpose(Kind::identityLess, false); }

  Kind kind() const { return kind_; }
  // False for every kind but `modelOnly`.
  bool collisionAtRequest() const { return collisionAtRequest_; }

  friend bool operator==(const IdentifyPurpose&, const IdentifyPurpose&) = default;

 private:
  IdentifyPurpose(Kind kind, bool collision) : kind_(kind), collisionAtRequest_(collision) {}
  Kind kind_;
  bool collisionAtRequest_;
};

// An authorised Identify session.
struct IdentifySession {
  // The active authority when the session was granted.
  ActiveAuthority authority;
  std::uint64_t capturedTopologyGeneration = 0;
  // The identities of the displays the user was shown.
  DisplayTopology::TopologyToken topologyToken;
  IdentifyPurpose purpose = IdentifyPurpose::stableDisplay();
  std::uint64_t id = 0;

  // True without an active authority, when it differs from the session's in any field, or when
  // the topology generation moved.
  static bool isStale(const IdentifySession& session, const std::optional<ActiveAuthority>& activeAuthority,
                      std::uint64_t topologyGeneration);

  friend bool operator==(const IdentifySession&, const IdentifySession&) = default;
};

// A display choice that lives only in memory.
struct SessionRoutingOverride {
  enum class Reason {
    soleDisplay,                  // the only display, for a controller that is not model-only
    modelOnlySoleDisplay,         // the only display, for a model-only controller
    modelOnlyConfirmed,           // the user confirmed the display of a model-only controller
    modelOnlyCollisionConfirmed,  // the same while two controllers shared the model-only identity
    identityLessConfirmed,        // the user confirmed a display that has no identity
    storedIdentityAbsent,         // the stored pairing's display is not connected: a fallback
    currentSelectionAbsent,       // the committed display is not connected: a fallback
  };

  ActiveAuthority authority;
  // The chosen display (identity possibly absent, and its index).
  DisplayTargetSelection target;
  std::uint64_t capturedTopologyGeneration = 0;
  Reason reason = Reason::soleDisplay;
  // Only for identityLessConfirmed: the display is known only by its place in this topology.
  std::optional<DisplayTopology> frozenTopology;

  friend bool operator==(const SessionRoutingOverride&, const SessionRoutingOverride&) = default;
};

template <>
struct EnumText<SessionRoutingOverride::Reason> {
  using R = SessionRoutingOverride::Reason;
  static constexpr std::array<std::pair<R, std::string_view>, 7> entries{{
      {R::soleDisplay, "soleDisplay"},
      {R::modelOnlySoleDisplay, "modelOnlySoleDisplay"},
      {R::modelOnlyConfirmed, "modelOnlyConfirmed"},
      {R::modelOnlyCollisionConfirmed, "modelOnlyCollisionConfirmed"},
      {R::identityLessConfirmed, "identityLessConfirmed"},
      {R::storedIdentityAbsent, "storedIdentityAbsent"},
      {R::currentSelectionAbsent, "currentSelectionAbsent"},
  }};
};

class SessionRoutingCoordinator {
 public:
  SessionRoutingCoordinator() = default;
  explicit SessionRoutingCoordinator(std::uint64_t initialSessionId) : nextSessionId_(initialSessionId) {}

  // Set by the selection executor; cleared by the routing coordinator on a topology change, when
  // the override's device disconnects and when routing fails closed.
  const std::optional<SessionRoutingOverride>& override() const { return override_; }
  void setOverride(std::optional<SessionRoutingOverride> value) { override_ = std::move(value); }

  // The id the next Identify session gets.
  std::uint64_t nextSessionId() const { return nextSessionId_; }
  // Hands out the next session id and advances the counter; none, with nothing changed, once the
  // counter is at the maximum (it never wraps).
  std::optional<std::uint64_t> takeSessionId();

  // After each connect and disconnect: keeps the override only when it belongs to exactly this
  // authority (all four fields); none always clears it.
  void authorityChanged(const std::optional<ActiveAuthority>& authority);
  // The override in force for this authority and topology generation. Any other override is
  // dropped for good by the call.
  std::optional<SessionRoutingOverride> current(const ActiveAuthority& active, std::uint64_t topologyGeneration);
  // current() read in place: valid until this coordinator next changes.
  const SessionRoutingOverride* currentInPlace(const ActiveAuthority& active, std::uint64_t topologyGeneration);

 private:
  std::optional<SessionRoutingOverride> override_;
  std::uint64_t nextSessionId_ = 0;
};

enum class CoordinationError { authorityGenerationExhausted, sessionIdExhausted, noActiveDevice, purposeMismatch, staleTopology };

template <>
struct EnumText<CoordinationError> {
  static constexpr std::array<std::pair<CoordinationError, std::string_view>, 5> entries{{
      {CoordinationError::authorityGenerationExhausted, "authorityGenerationExhausted"},
      {CoordinationError::sessionIdExhausted, "sessionIdExhausted"},
      {CoordinationError::noActiveDevice, "noActiveDevice"},
      {CoordinationError::purposeMismatch, "purposeMismatch"},
      {CoordinationError::staleTopology, "staleTopology"},
  }};
};

}  // namespace orvelo
