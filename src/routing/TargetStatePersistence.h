#pragma once
// The stored form of the shared display choice: a versioned JSON envelope under "targetStateV2"
// plus two mirror keys of the older single-value form ("targetScreenIndex",
// "targetDisplayIdentity") that are still written on every change. The loader migrates the
// mirrors, recovers from a corrupt envelope and never touches an envelope of a newer version.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KeyValueStore.h"
#include "foundation/Result.h"
#include "routing/TargetState.h"

namespace orvelo {

struct TargetStateSchema {
  static constexpr std::int64_t kWrittenVersion = 2;
  static bool isSupported(std::int64_t version) { return version == 2; }
};

// {"schemaVersion": 2, "state": {...}}, compact JSON.
struct TargetStateEnvelope {
  std::int64_t schemaVersion = TargetStateSchema::kWrittenVersion;
  TargetState state;

  Expected<std::vector<std::uint8_t>, std::string> encode() const;
};

// What the user defaults hold, before interpretation.
struct RawTargetPersistence {
  bool hasIndex = false;                      // "targetScreenIndex" holds an object of any kind
  std::int64_t index = 0;                     // its integer reading (0 when absent)
  std::optional<std::string> identityString;  // text reading of "targetDisplayIdentity"
  std::optional<std::vector<std::uint8_t>> blob;  // data under "targetStateV2"
};

enum class TargetStateLoadMode {
  supported,           // a valid envelope was loaded, or a newer one was taken over
  migratedFromLegacy,  // no envelope: built from the mirror keys
  recoveredCorrupt,    // an unreadable, older or invalid envelope: built from the mirror keys
  unsupportedVersion,  // a newer envelope: built from the mirrors; nothing may overwrite it
};

template <>
struct EnumText<TargetStateLoadMode> {
  static constexpr std::array<std::pair<TargetStateLoadMode, std::string_view>, 4> entries{{
      {TargetStateLoadMode::supported, "supported"},
      {TargetStateLoadMode::migratedFromLegacy, "migratedFromLegacy"},
      {TargetStateLoadMode::recoveredCorrupt, "recoveredCorrupt"},
      {TargetStateLoadMode::unsupportedVersion, "unsupportedVersion"},
  }};
};

struct TargetStateLoadResult {
  TargetState state;
  TargetStateLoadMode mode = TargetStateLoadMode::supported;
  bool writeFresh = false;  // persist the loaded state at once
  friend bool operator==(const TargetStateLoadResult&, const TargetStateLoadResult&) = default;
};

struct TargetStateLoader {
  // Pure; never fails.
  static TargetStateLoadResult load(const RawTargetPersistence& raw);
};

// The storage port of the settings' target state.
class TargetStatePersisting {
 public:
  virtual ~TargetStatePersisting() = default;
  virtual RawTargetPersistence loadRaw() const = 0;
  // Sets "targetScreenIndex"; sets "targetDisplayIdentity", or removes it for none.
  virtual void writeMirrors(std::int64_t index, const std::optional<std::string>& identity) = 0;
  // Sets "targetStateV2".
  virtual void writeEnvelope(const std::vector<std::uint8_t>& bytes) = 0;
};

class UserDefaultsTargetStateStore final : public TargetStatePersisting {
 public:
  explicit UserDefaultsTargetStateStore(KeyValueStore defaults) : defaults_(std::move(defaults)) {}
  RawTargetPersistence loadRaw() const override;
  void writeMirrors(std::int64_t index, const std::optional<std::string>& identity) override;
  void writeEnvelope(const std::vector<std::uint8_t>& bytes) override;

 private:
  KeyValueStore defaults_;
};

// The holder of the committed target state, as the routing code sees it.
class TargetStateCommitting {
 public:
  virtual ~TargetStateCommitting() = default;
  virtual const TargetState& committedTargetState() const = 0;
  virtual bool applyResolvedState(const TargetState& state, const TargetState& ifCurrentlyEqualTo) = 0;
  virtual TargetStateLoadMode targetStateLoadMode() const = 0;

  // Marks of controller identities that were seen on two physical controllers at once, kept
  // across launches by a holder that persists them (the settings object). A holder without such
  // memory knows of none and forgets what it is told.
  virtual bool hasKnownControllerCollision(const InstanceKey&) const { return false; }
  virtual void recordControllerCollision(const InstanceKey&) {}
};

// The consistency rule every commit and every persist checks: no negative index; an owner, when
// present, with vendor and product IDs in 1...0xFFFF, a stable tier and a component; and by
// provenance: manual always; automatic choices need owner and identity; migrated ones an
// identity; none neither.
bool isSemanticallyValid(const TargetState& state);

// "collidingTouchController." + lower-case hex SHA-256 of "tier/vendor/product/component".
std::string collisionPreferenceKey(const InstanceKey& key);

}  // namespace orvelo
