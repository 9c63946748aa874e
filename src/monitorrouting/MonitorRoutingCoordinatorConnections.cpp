// The routing coordinator's state, its connection lifecycle and the identity queries the other
// routing members share.

#include <algorithm>
#include <limits>
#include <tuple>

#include "foundation/Saturating.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"

namespace orvelo {

namespace {

// The per-frame identity checks look the touchscreen's key up in sets that are empty on nearly
// every frame; asking for emptiness first spares hashing the key's text.
bool holdsKey(const std::unordered_set<InstanceKey>& keys, const InstanceKey& key) {
  return !keys.empty() && keys.contains(key);
}

}  // namespace

// The coordinator is only ever built inside a shared_ptr; every starting counter the caller
// supplies is passed on unchanged to the constructor.
std::shared_ptr<MonitorRoutingCoordinator> MonitorRoutingCoordinator::create(
    std::shared_ptr<TargetStateCommitting> target, std::shared_ptr<MappingStore> store, Now now,
    const Counters& counters) {
  return std::make_shared<MonitorRoutingCoordinator>(Passkey{}, std::move(target), std::move(store), std::move(now),
                                                     counters);
}

// The authority tracker is seeded with both the authority and topology generations from the
// counters. The session coordinator gets the next session id. Each constructed coordinator starts
// with a fresh random display-session revision, the same kind of value topologyChanged assigns
// later.
MonitorRoutingCoordinator::MonitorRoutingCoordinator(Passkey, std::shared_ptr<TargetStateCommitting> target,
                                                     std::shared_ptr<MappingStore> store, Now now,
                                                     const Counters& counters)
    : authority_(counters.authorityGeneration, counters.topologyGeneration),
      sessions_(std::make_shared<SessionRoutingCoordinator>(counters.nextSessionId)),
      store_(std::move(store)),
      target_(std::move(target)),
      now_(std::move(now)),
      nextPromptId_(counters.nextPromptId),
      displaySessionRevision_(Uuid::random()),
      nextDeviceKeyRaw_(counters.nextDeviceKeyRaw),
      nextConnectionOrdinal_(counters.nextConnectionOrdinal) {}

std::chrono::system_clock::time_point MonitorRoutingCoordinator::now() const {
  // Truncates the clock to whole seconds, so 12:00:05.9 reads as 12:00:05. The executor is handed
  // the raw now_ clock, so it does not see this truncation.
  return std::chrono::floor<std::chrono::seconds>(now_());
}

SelectionExecutor& MonitorRoutingCoordinator::executor() {
  // Built lazily on first use and then reused. The lambda asks for the routing context at the
  // moment the executor needs it, not when the executor was created. The store, target and session
  // pointers are shared with this object rather than copied.
  if (!executor_) {
    // The executor lives inside this object, so the plain `this` it calls back through never dangles.
    executor_ = std::make_unique<SelectionExecutor>(store_, target_, sessions_,
                                                    [this] { return currentRoutingContext(); }, now_);
  }
  return *executor_;
}

// ---- Connections ----

void MonitorRoutingCoordinator::deviceConnected(
    DeviceConnectionToken token, const std::optional<TouchscreenFingerprint>& fingerprint, std::string name,
    std::optional<std::vector<CompatibilityHint::Display>> documentedControllerDisplays) {
  // A token that is already live is ignored, so a repeated connect neither moves its ordinal nor
  // takes a new device key.
  if (exhausted_ || live_.contains(token)) return;
  std::optional<TouchscreenFingerprint> kept;
  // A missing or structurally invalid fingerprint leaves the connection unidentified: it gets an
  // ordinal but no device key.
  if (fingerprint && fingerprint->isStructurallyValid()) kept = fingerprint;

  // Nothing is taken from a counter unless both can hand out a value.
  if (nextConnectionOrdinal_ == std::numeric_limits<std::uint64_t>::max()) return failClosed();
  if (kept && nextDeviceKeyRaw_ == std::numeric_limits<std::uint64_t>::max()) return failClosed();
  // Both counters have already been checked, so neither increment below can wrap.
  const std::uint64_t ordinal = nextConnectionOrdinal_++;
  std::optional<DeviceKey> deviceKey;
  if (kept) deviceKey = DeviceKey{nextDeviceKeyRaw_++};

  // Model-only identities are never checked for collisions, and keys already marked are not
  // checked again. The comparison runs before the new entry is added to live_, so a connection
  // never matches itself. For example, if a second touchscreen arrives with key K while the first
  // is still live, K is marked and reported to the target.
  if (kept && !kept->isModelOnly() && !observedInstanceKeyCollisions_.contains(kept->instanceKey)) {
    const InstanceKey& key = kept->instanceKey;
    if (target_->hasKnownControllerCollision(key)) {
      observedInstanceKeyCollisions_.insert(key);
    } else if (std::ranges::any_of(live_, [&](const auto& entry) {
                 return entry.second.fingerprint && entry.second.fingerprint->instanceKey == key;
               })) {
      observedInstanceKeyCollisions_.insert(key);
      target_->recordControllerCollision(key);
    }
  }

  live_.emplace(token, LiveConnection{std::move(documentedControllerDisplays), ordinal, std::move(name), deviceKey,
                                      kept});
  // Any change to the set of live connections bumps sourceChanges_.
  ++sourceChanges_;
  // Once two connections have been live, bindings stay required until live_ is empty again (see
  // deviceDisconnected), even if only one connection remains.
  if (live_.size() > 1) sourceBindingsRequired_ = true;

  // An identified connection registers with the authority tracker. An unidentified one only
  // advances the generation, so authority captured before it arrived no longer compares equal.
  if (deviceKey) {
    authority_.connect({*deviceKey, kept->instanceKey, ordinal});
  } else {
    authority_.advanceGeneration();
  }
  // Sessions are told about authority only when the lowest-ranked connection is identified. Any
  // open Identify prompt is dropped because its authority may now be outdated.
  sessions_->authorityChanged(authorityForSessions());
  activePrompt_.reset();
  failClosedIfAuthorityExhausted();
}

void MonitorRoutingCoordinator::deviceDisconnected(DeviceConnectionToken token) {
  if (exhausted_) return;
  const auto found = live_.find(token);
  if (found == live_.end()) return;
  // The key is copied before the erase, because found->second no longer exists afterwards.
  const std::optional<DeviceKey> deviceKey = found->second.deviceKey;
  live_.erase(found);
  sourceBindings_.erase(token);
  ++sourceChanges_;
  // The binding and ambiguity flags are reset only when the last connection leaves.
  if (live_.empty()) {
    sourceBindingsRequired_ = false;
    legacyDisplayIsAmbiguous_ = false;
  }
  if (deviceKey) {
    authority_.disconnect(*deviceKey);
    const auto& standing = sessions_->override();
    // A standing session override is cleared only when it was issued under the device that just
    // left; overrides tied to other devices remain.
    if (standing && standing->authority.deviceKey == *deviceKey) sessions_->setOverride(std::nullopt);
  } else {
    authority_.advanceGeneration();
  }
  sessions_->authorityChanged(authorityForSessions());
  activePrompt_.reset();
  failClosedIfAuthorityExhausted();
}

void MonitorRoutingCoordinator::topologyChanged() {
  if (exhausted_) return;
  // Unlike a connection change, a topology change always clears the override. pending_ is left in
  // place here; currentPendingDecision discards it once the topology generation no longer matches.
  displaySessionRevision_ = Uuid::random();
  ++sourceChanges_;
  authority_.topologyChanged();
  sessions_->setOverride(std::nullopt);
  activePrompt_.reset();
  failClosedIfAuthorityExhausted();
}

void MonitorRoutingCoordinator::failClosed() {
  // exhausted_ makes the connection handlers and the authority queries here return early. The
  // live_ entries are kept, but all routing state is dropped.
  exhausted_ = true;
  sessions_->setOverride(std::nullopt);
  pending_.reset();
  activePrompt_.reset();
  sourceBindings_.clear();
  ++sourceChanges_;
}

void MonitorRoutingCoordinator::failClosedIfAuthorityExhausted() {
  if (authority_.authorityStatus().kind() == AuthorityStatus::Kind::exhausted) failClosed();
}

std::optional<ActiveAuthority> MonitorRoutingCoordinator::authorityForSessions() const {
  // This is the same test as currentAuthority except that exhausted_ is ignored. Connection
  // handlers call it before checking for exhaustion.
  const LiveConnection* lowest = lowestLiveConnection();
  if (!lowest || !lowest->deviceKey) return std::nullopt;
  return authority_.authority();
}

// ---- Identity queries ----

const MonitorRoutingCoordinator::LiveConnection* MonitorRoutingCoordinator::liveConnection(
    DeviceConnectionToken token) const {
  const auto found = live_.find(token);
  return found == live_.end() ? nullptr : &found->second;
}

const MonitorRoutingCoordinator::LiveConnection* MonitorRoutingCoordinator::lowestLiveConnection() const {
  // Example: ordinals 4 (identified) and 7 (unidentified) give 4, so authority is available. If
  // the unidentified connection had ordinal 3 it would rank lowest, and no authority would be
  // given at all.
  const LiveConnection* lowest = nullptr;
  // Ordinal, then unidentified before identified, then the smaller device key.
  auto rank = [](const LiveConnection& c) {
    // false sorts before true, which places connections without a device key ahead of identified
    // ones at equal ordinals.
    return std::tuple(c.ordinal, c.deviceKey.has_value(), c.deviceKey ? c.deviceKey->raw : 0);
  };
  for (const auto& [token, connection] : live_) {
    if (!lowest || rank(connection) < rank(*lowest)) lowest = &connection;
  }
  return lowest;
}

std::optional<ActiveAuthority> MonitorRoutingCoordinator::currentAuthority() const {
  if (exhausted_) return std::nullopt;
  const LiveConnection* lowest = lowestLiveConnection();
  if (!lowest || !lowest->deviceKey) return std::nullopt;
  return authority_.authority();
}

RoutingContext MonitorRoutingCoordinator::currentRoutingContext() const {
  RoutingContext context;
  context.topologyGeneration = authority_.topologyGeneration();
  const AuthorityContext authorities = authority_.authorityContext();
  // Exhaustion, whether set locally or reported by the tracker, always yields the exhausted status
  // with a multiplicity of 0.
  if (exhausted_ || authorities.status.kind() == AuthorityStatus::Kind::exhausted) {
    context.authority = AuthorityContext{AuthorityStatus::exhausted(), 0};
    return context;
  }
  const LiveConnection* lowest = lowestLiveConnection();
  // Active authority is reported only when the lowest connection has a device key and the tracker
  // holds an authority; every other case is noActiveDevice.
  if (lowest && lowest->deviceKey && authorities.status.authority()) {
    context.authority = authorities;
    return context;
  }
  context.authority = AuthorityContext{AuthorityStatus::noActiveDevice(), 0};
  return context;
}

std::optional<MonitorRoutingCoordinator::AutomaticDetectionSnapshot> MonitorRoutingCoordinator::captureSnapshot()
    const {
  const RoutingContext context = currentRoutingContext();
  const auto& active = context.authority.status.authority();
  if (!active) return std::nullopt;
  AutomaticDetectionSnapshot snapshot;
  snapshot.authority = *active;
  snapshot.topologyGeneration = context.topologyGeneration;
  snapshot.targetState = target_->committedTargetState();
  // The active connection is not counted as its own peer: a multiplicity of 3 gives 2 peers, and 0
  // or 1 gives 0.
  snapshot.connectedModelPeers = std::max<std::int64_t>(context.authority.activeInstanceKeyMultiplicity - 1, 0);
  snapshot.liveConnectionCount = static_cast<std::int64_t>(live_.size());
  for (const auto& [token, connection] : live_) {
    if (!connection.deviceKey) snapshot.hasUnidentified = true;
    // An unidentified connection compares as nullopt, which never equals the active key. If no
    // live connection carries the active key, fingerprint stays empty and automatic detection
    // skips with noFingerprint.
    if (connection.deviceKey == active->deviceKey) {
      snapshot.fingerprint = connection.fingerprint;
      snapshot.documentedControllerDisplays = connection.documentedControllerDisplays;
    }
  }
  return snapshot;
}

std::optional<TouchscreenFingerprint> MonitorRoutingCoordinator::durableSource(DeviceConnectionToken token) const {
  const TouchscreenFingerprint* fingerprint = durableFingerprint(token);
  if (!fingerprint) return std::nullopt;
  return *fingerprint;
}

const TouchscreenFingerprint* MonitorRoutingCoordinator::durableFingerprint(DeviceConnectionToken token) const {
  const LiveConnection* connection = liveConnection(token);
  if (!connection || !connection->fingerprint) return nullptr;
  const TouchscreenFingerprint& fingerprint = *connection->fingerprint;
  // Model-only identities and keys seen twice cannot name one device, so they are never used to
  // look up stored pairings.
  if (fingerprint.isModelOnly() || holdsKey(observedInstanceKeyCollisions_, fingerprint.instanceKey)) return nullptr;
  return &fingerprint;
}

std::optional<StoredRecord> MonitorRoutingCoordinator::sourceRecord(DeviceConnectionToken token) const {
  const TouchscreenFingerprint* source = durableFingerprint(token);
  if (!source) return std::nullopt;
  auto record = store_->read(source->instanceKey);
  if (!record) return std::nullopt;  // an unreadable store counts as no stored pairing
  return std::move(*record);
}

bool MonitorRoutingCoordinator::awaitsStableBinding(DeviceConnectionToken token) const {
  const LiveConnection* connection = liveConnection(token);
  if (!connection || !connection->fingerprint) return false;
  const InstanceKey& key = connection->fingerprint->instanceKey;
  // A collided key counts as awaiting a binding even when it is not in the awaiting set.
  return holdsKey(sourcesAwaitingStableBinding_, key) || holdsKey(observedInstanceKeyCollisions_, key);
}

std::optional<StoredMonitorMapping> MonitorRoutingCoordinator::storedSourceMapping(DeviceConnectionToken token) const {
  const LiveConnection* connection = liveConnection(token);
  // Stored mappings are also withheld when they were chosen automatically with high confidence, or
  // when they disagree with the live fingerprint.
  if (!connection || !connection->fingerprint || awaitsStableBinding(token)) return std::nullopt;
  auto record = sourceRecord(token);
  if (!record || !record->mapping) return std::nullopt;
  const StoredMonitorMapping& mapping = *record->mapping;
  if (mapping.provenance == SelectionProvenance::autoHighConfidence) return std::nullopt;
  if (mapping.conflictsWithFingerprint(*connection->fingerprint)) return std::nullopt;
  return std::move(*record->mapping);
}

bool MonitorRoutingCoordinator::hasConflictingStoredSource(DeviceConnectionToken token) const {
  const LiveConnection* connection = liveConnection(token);
  if (!connection || !connection->fingerprint) return false;
  // Asked on every frame of shared routing: the store is read again only after a change.
  const auto revision = sourceOutputRevision();
  auto& kept = conflictingStoredSource_;
  // The cached answer is reused only for the same token at the same revision. When there is no
  // revision, nothing is cached and the store is read on every call.
  if (revision && kept && kept->revision == *revision && kept->token == token) return kept->conflicts;
  // Unlike storedSourceMapping, this ignores whether the source awaits a stable binding.
  const auto record = sourceRecord(token);
  const bool conflicts = record && record->mapping &&
                         record->mapping->provenance != SelectionProvenance::autoHighConfidence &&
                         record->mapping->conflictsWithFingerprint(*connection->fingerprint);
  if (revision) kept = ConflictAnswer{*revision, token, conflicts};
  return conflicts;
}

}  // namespace orvelo
