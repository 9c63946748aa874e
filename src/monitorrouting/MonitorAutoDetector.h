#pragma once
// Which display a touchscreen belongs to, when nothing stored decides it outright. Scoring
// weighs every display of a topology on the evidence at hand (built in or not, the only external
// display, what the display-model catalog says of the model, whether the compatibility catalog
// pairs this controller with the model, and the shape of the screen against the controller's
// logical range); resolution walks the controller's identity, its stored pairing, the shared
// display choice and its peers of the same model before falling back to scoring and ranking.
//
// Pure: no state, clock or logging; reads only its arguments, the catalogs it is given and the
// built-in compatibility catalog. Bad input gets an answer (noMatch, no candidates), never an
// error. Called by the routing coordinator on the main thread, safe on any.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "knowledge/CompatibilityHint.h"
#include "monitorrouting/MonitorAutoResolution.h"
#include "monitorrouting/MonitorCandidate.h"
#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayTopology.h"
#include "routing/StoredMonitorMapping.h"
#include "routing/TargetState.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {

class MonitorAutoDetector {
 public:
  // The display models the compatibility catalog documents for a controller. Absent: scoring
  // looks them up in the built-in compatibility catalog by the fingerprint's vendor and product.
  // Present but empty: there are none.
  using DocumentedDisplays = std::optional<std::span<const CompatibilityHint::Display>>;

  // One candidate per eligible display, in display order; empty when the topology's output
  // geometry is incomplete. `catalog` null disables every display-model rule.
  // `observedMaximumContacts` (absent when unknown) drops displays whose settled data sheets all
  // stay below it and marks displays whose documented declarations do. Scores are -30 or -10
  // for a built-in display, otherwise 0 or 60, plus 20 for an aspect match.
  static std::vector<MonitorCandidate> scoreDisplays(const DisplayTopology& topology,
                                                     const TouchscreenFingerprint* fingerprint, bool modelOnly,
                                                     DocumentedDisplays documentedControllerDisplays,
                                                     const DisplayModelCatalog* catalog,
                                                     std::optional<std::int64_t> observedMaximumContacts);

  // The answer for the touchscreen that holds routing authority. `connectedModelPeers`: other
  // connected controllers with the same instance key (below 0 counts as 0). `stored`: its
  // pairing from the mapping store, null when none. `currentState`: the committed shared choice.
  // Every fallback index is 0, the first display.
  static MonitorAutoResolution resolve(DetectionTrigger trigger, const DisplayTopology& topology,
                                       const TouchscreenFingerprint* fingerprint, std::int64_t connectedModelPeers,
                                       const StoredMonitorMapping* stored, const TargetState& currentState,
                                       const DisplayModelCatalog* catalog,
                                       DocumentedDisplays documentedControllerDisplays);
  // The same with the built-in display-model catalog and no documented displays given.
  static MonitorAutoResolution resolve(DetectionTrigger trigger, const DisplayTopology& topology,
                                       const TouchscreenFingerprint* fingerprint, std::int64_t connectedModelPeers,
                                       const StoredMonitorMapping* stored, const TargetState& currentState);

  // Picks from scored candidates. An aspect match never decides between candidates (it is taken
  // off before comparing); a single leader above 0 is selected, with high confidence only when it
  // has an identity, scores at least 100, leads every other candidate by 40 and rests on no
  // catalog listing, and never for a model-only controller; equal leaders are ambiguous.
  static MonitorAutoResolution rank(std::span<const MonitorCandidate> candidates, bool modelOnly);

 private:
  static MonitorAutoResolution resolveStored(DetectionTrigger trigger, const DisplayTopology& topology,
                                             const StoredMonitorMapping& stored);
  static MonitorAutoResolution resolveProtected(DetectionTrigger trigger, const DisplayTopology& topology,
                                                const std::optional<DisplayIdentity>& identity);
  static MonitorAutoResolution resolveModelOnly(const DisplayTopology& topology,
                                                const TouchscreenFingerprint& fingerprint,
                                                std::int64_t connectedModelPeers, const DisplayModelCatalog* catalog,
                                                DocumentedDisplays documentedControllerDisplays);
  // The answer for a topology of exactly one display.
  static MonitorAutoResolution soleDisplay(const DisplayTopology& topology, const DisplayModelCatalog* catalog,
                                           bool modelOnly);
};

}  // namespace orvelo
