/*
 * Chooses which connected device holds routing authority and keeps a session routing override only
 * while it still fits. connect, disconnect and topologyChanged each advance generation_, and
 * topologyChanged also advances topologyGen_. authority() picks the earliest-connected device and
 * stamps it with generation_, so any device or topology change yields an unequal ActiveAuthority.
 * SessionRoutingCoordinator keeps at most one override, dropped as soon as a lookup or authority
 * change no longer matches it.
 */
#include "routing/SessionRouting.h"

#include <algorithm>
#include <limits>

#include "foundation/Saturating.h"

namespace orvelo {

void ActiveAuthorityCoordinator::advance(std::uint64_t& counter) {
  // Exhaustion is terminal: a counter at its maximum never wraps back to a value already handed out.
  if (!saturatingIncrement(counter)) exhausted_ = true;
}

void ActiveAuthorityCoordinator::connect(const ConnectedDevice& device) {
  // Reconnecting a known deviceKey replaces its record rather than adding a second one.
  devices_.insert_or_assign(device.deviceKey, device);
  advance(generation_);
}

void ActiveAuthorityCoordinator::disconnect(DeviceKey key) {
  devices_.erase(key);
  advance(generation_);
}

void ActiveAuthorityCoordinator::topologyChanged() {
  advance(topologyGen_);
  advance(generation_);
}

void ActiveAuthorityCoordinator::advanceGeneration() { advance(generation_); }

std::optional<ActiveAuthority> ActiveAuthorityCoordinator::authority() const {
  if (exhausted_) return std::nullopt;
  const ConnectedDevice* earliest = nullptr;
  // Ties on ordinal go to the smaller raw key, so the choice does not depend on map order.
  // Example: ordinals 3 (raw 9), 3 (raw 4) and 5 pick raw 4.
  for (const auto& [key, device] : devices_) {
    if (!earliest || device.connectionOrdinal < earliest->connectionOrdinal ||
        (device.connectionOrdinal == earliest->connectionOrdinal && key.raw < earliest->deviceKey.raw)) {
      earliest = &device;
    }
  }
  if (!earliest) return std::nullopt;
  return ActiveAuthority{earliest->deviceKey, earliest->instanceKey, earliest->connectionOrdinal, generation_};
}

AuthorityStatus ActiveAuthorityCoordinator::authorityStatus() const {
  if (exhausted_) return AuthorityStatus::exhausted();
  if (auto active = authority()) return AuthorityStatus::active(std::move(*active));
  return AuthorityStatus::noActiveDevice();
}

AuthorityContext ActiveAuthorityCoordinator::authorityContext() const {
  auto status = authorityStatus();
  const auto& active = status.authority();
  // With no active device the sharing count is 0.
  if (!active) return AuthorityContext{std::move(status), 0};
  // The active device is itself in devices_, so an active authority always counts at least 1.
  const auto sharing = std::ranges::count_if(
      devices_, [&](const auto& entry) { return entry.second.instanceKey == active->instanceKey; });
  return AuthorityContext{std::move(status), static_cast<std::int64_t>(sharing)};
}

RoutingContext ActiveAuthorityCoordinator::routingContext() const { return RoutingContext{authorityContext(), topologyGen_}; }

bool IdentifySession::isStale(const IdentifySession& session, const std::optional<ActiveAuthority>& activeAuthority,
                              std::uint64_t topologyGeneration) {
  // Stale when there is no authority, a different device or generation, or a moved topology
  // generation.
  return !activeAuthority || *activeAuthority != session.authority ||
         session.capturedTopologyGeneration != topologyGeneration;
}

std::optional<std::uint64_t> SessionRoutingCoordinator::takeSessionId() {
  // The maximum is never handed out, so ids never wrap to one already used.
  if (nextSessionId_ == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return nextSessionId_++;
}

void SessionRoutingCoordinator::authorityChanged(const std::optional<ActiveAuthority>& authority) {
  // The override survives only an equal authority; none or a different one drops it.
  if (override_ && authority && *authority == override_->authority) return;
  override_.reset();
}

std::optional<SessionRoutingOverride> SessionRoutingCoordinator::current(const ActiveAuthority& active,
                                                                         std::uint64_t topologyGeneration) {
  const auto* standing = currentInPlace(active, topologyGeneration);
  return standing ? std::optional(*standing) : std::nullopt;
}

const SessionRoutingOverride* SessionRoutingCoordinator::currentInPlace(const ActiveAuthority& active,
                                                                        std::uint64_t topologyGeneration) {
  // The pointer refers into override_ and stays valid until the next call that resets it; a
  // mismatch clears the override, so a later matching call cannot bring it back.
  if (override_ && override_->authority == active && override_->capturedTopologyGeneration == topologyGeneration) {
    return &*override_;
  }
  override_.reset();
  return nullptr;
}

}  // namespace orvelo
