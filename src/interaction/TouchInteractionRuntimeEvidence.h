#pragma once
// Every interaction decision the coordinator applies, counted per contact: how many went direct,
// classic or suppressed, which rule list carried them, how each recognised application surface
// ("scene") was routed, and the last few decisions with their collection checkpoints and
// file-click results. Owned by the coordinator from start to exit and changed on the main thread
// only; the support package receives a copy, with the file timing and click evidence filled in.
// Bounded however many contacts arrive; counters saturate at the largest value.
//
// JSON: keys equal to the field names, absent optional fields left out, in entries too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "interaction/FileClickDecisionEvidence.h"
#include "interaction/FileInteractionTimingEvidence.h"
#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchInteractionRules.h"
#include "interaction/TouchInteractionSurfaceProfile.h"
#include "interaction/TouchSurfaceCollectionEvidence.h"

namespace orvelo {

struct TouchInteractionRuntimeEvidence {
  struct Entry {
    std::int64_t sequence = 0;  // `contacts` right after this decision was counted (1 for the first)
    std::optional<TouchSurfaceCollectionEvidence::Step> collectionStep;
    std::optional<TouchSurfaceCollectionEvidence::HierarchyShape::Role> hitRole;  // the touched element's role
    std::optional<bool> listLabelFocused;
    std::optional<TouchSurfaceCollectionEvidence::Outcome> collectionOutcome;
    std::optional<std::int64_t> submittedFileClickCount;  // clicks submitted for a file object (1 or 2)
    std::optional<std::int64_t> failedFileClickCount;     // clicks that could not be submitted (1 or 2)
    TouchInteractionDecision decision;
    TouchInteractionRules::Source ruleSource = TouchInteractionRules::Source::none;
    std::optional<TouchInteractionSurfaceProfile> surfaceProfile;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The routing of one recognised application surface.
  struct SceneRoute {
    TouchInteractionSurfaceProfile surfaceProfile = TouchInteractionSurfaceProfile::genericScrollArea;
    std::int64_t contacts = 0;
    std::int64_t verifiedDirectContacts = 0;
    std::int64_t evaluationDirectContacts = 0;
    std::int64_t unattributedDirectContacts = 0;  // direct with no rule source
    std::int64_t classicContacts = 0;
    std::int64_t suppressedContacts = 0;

    friend bool operator==(const SceneRoute&, const SceneRoute&) = default;
  };

  static constexpr std::size_t kRecentLimit = 8;

  std::int64_t contacts = 0;  // decisions recorded
  std::int64_t directContacts = 0;
  std::int64_t classicContacts = 0;
  std::int64_t suppressedContacts = 0;
  std::int64_t evaluationContacts = 0;          // carried by an evaluation rule, any behaviour
  std::int64_t externalInputCancellations = 0;  // direct interactions ended by outside input; the coordinator counts them
  std::optional<FileInteractionTimingEvidence> fileTiming;     // filled only in the support package's copy
  std::optional<FileClickDecisionEvidence> fileClickDecisions;  // likewise
  std::vector<Entry> recent;            // the last kRecentLimit decisions, oldest first
  std::vector<SceneRoute> sceneRoutes;  // one per surface profile seen, in order of first appearance

  // Counts one applied decision.
  void record(const TouchInteractionDecision& decision, TouchInteractionRules::Source source,
              std::optional<TouchInteractionSurfaceProfile> surfaceProfile,
              const std::optional<TouchSurfaceCollectionEvidence>& collection);

  // Notes the clicks submitted (or not) for the direct file-object contact whose decision left
  // `contacts` at `sequence`. Ignored unless `count` is 1 or 2, or once that entry left `recent`.
  void noteFileClickOutput(std::int64_t count, bool submitted, std::int64_t sequence);

  friend bool operator==(const TouchInteractionRuntimeEvidence&, const TouchInteractionRuntimeEvidence&) = default;
};

void to_json(nlohmann::json& json, const TouchInteractionRuntimeEvidence::Entry& entry);
void to_json(nlohmann::json& json, const TouchInteractionRuntimeEvidence::SceneRoute& route);
void to_json(nlohmann::json& json, const TouchInteractionRuntimeEvidence& evidence);

}  // namespace orvelo
