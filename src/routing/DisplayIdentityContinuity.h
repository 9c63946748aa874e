#pragma once
// Decides which reported display UUIDs can be trusted. The window system's UUID for a display is
// its identity, except that the same UUID can turn up on two displays at once (identical EDIDs),
// move to another physical display, or turn up on another display model than the one the user
// confirmed for it. In each case the identity is withdrawn (`DisplayInfo::identity` becomes none
// while `reportedIdentity` keeps the UUID), so a stored pairing never silently follows a UUID to
// the wrong screen.
//
// The model a UUID was confirmed for is remembered in the user defaults under
// "confirmedTouchDisplayModel.<lower-case hex SHA-256 of the UUID text>" as [manufacturer,
// product], so the check survives restarts. A stored value counts only as two numbers with whole
// values in 0...4294967295, the second not 0, that DisplayModelKey::make accepts; anything else is
// ignored, never deleted or rewritten.
//
// A plain value with no lock of its own: the topology provider keeps the one instance of the
// process behind its mutex. What it learns only grows for its lifetime, except the runtime-ID
// record of the last resolution.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/KeyValueStore.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayInfo.h"
#include "routing/DisplayModelKey.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

struct DisplayIdentityContinuity {
  // Where confirmed models are read and written; none: nothing is read or written.
  std::optional<KeyValueStore> defaults;
  // Identities whose stored confirmed model was already looked up (each at most once).
  std::unordered_set<DisplayIdentity> checkedBindings;
  // The display model each identity was confirmed for.
  std::unordered_map<DisplayIdentity, DisplayModelKey> confirmedModels;
  // Identities that proved unreliable: seen on two displays at once, or on a model other than
  // the one observed or confirmed for them. Only ever added to.
  std::unordered_set<DisplayIdentity> sharedIdentities;
  // The model first seen for each identity, or its stored confirmed model; never replaced.
  std::unordered_map<DisplayIdentity, DisplayModelKey> observedModels;
  // For each identity, the runtime ID of its carrier in the last resolution, when that ID was
  // non-zero and carried by that one display alone.
  std::unordered_map<DisplayIdentity, std::uint32_t> continuousRuntimeIDs;
  // The last raw topology resolved, and what it resolved to.
  std::optional<DisplayTopology> lastRaw;
  DisplayTopology lastResolved;

  // The raw topology with untrustworthy identities withdrawn. A raw topology equal to the last
  // one gets the last answer back without any other work (no user defaults read).
  DisplayTopology resolve(const DisplayTopology& raw);

  // Records that the user confirmed `display`'s model for its identity, when all of these hold:
  // defaults are set, the display has an identity not yet confirmed in this process, a model key
  // with a non-zero product that equals the model observed for the identity, the identity is
  // not shared, and the display is one of the last resolved topology's (a display of an older
  // topology is ignored). Otherwise nothing happens.
  void rememberConfirmedDisplay(const DisplayInfo& display);

  // "confirmedTouchDisplayModel." and 64 lower-case hexadecimal digits.
  static std::string preferenceKey(const DisplayIdentity& identity);
  // The model a stored value names, when it is usable (see above).
  static std::optional<DisplayModelKey> storedModel(const PlistValue& value);
};

}  // namespace orvelo
