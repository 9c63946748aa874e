#include "interaction/TouchInteractionRuntimeEvidence.h"

#include <algorithm>

#include "foundation/JsonCoding.h"
#include "foundation/RecentList.h"
#include "foundation/Saturating.h"

namespace orvelo {
namespace {

using Behavior = TouchInteractionDecision::Behavior;
using Source = TouchInteractionRules::Source;

void countScene(TouchInteractionRuntimeEvidence::SceneRoute& route, Behavior effective, Source source) {
  saturatingIncrement(route.contacts);
  switch (effective) {
    case Behavior::directNavigation:
    case Behavior::directObject:
      switch (source) {
        case Source::verified:
          saturatingIncrement(route.verifiedDirectContacts);
          break;
        case Source::evaluation:
          saturatingIncrement(route.evaluationDirectContacts);
          break;
        case Source::none:
          saturatingIncrement(route.unattributedDirectContacts);
          break;
      }
      break;
    case Behavior::classic:
      saturatingIncrement(route.classicContacts);
      break;
    case Behavior::suppressed:
      saturatingIncrement(route.suppressedContacts);
      break;
  }
}

}  // namespace

void TouchInteractionRuntimeEvidence::record(const TouchInteractionDecision& decision, Source source,
                                             std::optional<TouchInteractionSurfaceProfile> surfaceProfile,
                                             const std::optional<TouchSurfaceCollectionEvidence>& collection) {
  saturatingIncrement(contacts);
  switch (decision.effective) {
    case Behavior::directNavigation:
    case Behavior::directObject:
      saturatingIncrement(directContacts);
      break;
    case Behavior::suppressed:
      saturatingIncrement(suppressedContacts);
      break;
    case Behavior::classic:
      saturatingIncrement(classicContacts);
      break;
  }
  if (source == Source::evaluation) saturatingIncrement(evaluationContacts);

  Entry entry;
  entry.sequence = contacts;
  if (collection) {
    entry.collectionStep = collection->step;
    entry.collectionOutcome = collection->outcome;
    if (collection->hierarchy) {
      entry.listLabelFocused = collection->hierarchy->listLabelFocused;
      if (!collection->hierarchy->roles.empty()) entry.hitRole = collection->hierarchy->roles.front();
    }
  }
  entry.decision = decision;
  entry.ruleSource = source;
  entry.surfaceProfile = surfaceProfile;
  appendKeepingLast(recent, std::move(entry), kRecentLimit);

  if (!surfaceProfile) return;
  auto route = std::find_if(sceneRoutes.begin(), sceneRoutes.end(),
                            [&](const SceneRoute& r) { return r.surfaceProfile == *surfaceProfile; });
  if (route == sceneRoutes.end()) {
    SceneRoute fresh;
    fresh.surfaceProfile = *surfaceProfile;
    sceneRoutes.push_back(fresh);
    route = sceneRoutes.end() - 1;
  }
  countScene(*route, decision.effective, source);
}

void TouchInteractionRuntimeEvidence::noteFileClickOutput(std::int64_t count, bool submitted, std::int64_t sequence) {
  if (count != 1 && count != 2) return;
  const auto entry =
      std::find_if(recent.rbegin(), recent.rend(), [&](const Entry& e) { return e.sequence == sequence; });
  if (entry == recent.rend()) return;
  if (submitted) {
    entry->submittedFileClickCount = count;
    entry->failedFileClickCount.reset();
  } else {
    entry->failedFileClickCount = count;
    entry->submittedFileClickCount.reset();
  }
}

void to_json(nlohmann::json& json, const TouchInteractionRuntimeEvidence::Entry& entry) {
  json = nlohmann::json{{"sequence", entry.sequence}, {"decision", entry.decision}, {"ruleSource", entry.ruleSource}};
  json::putOptional(json, "collectionStep", entry.collectionStep);
  json::putOptional(json, "hitRole", entry.hitRole);
  json::putOptional(json, "listLabelFocused", entry.listLabelFocused);
  json::putOptional(json, "collectionOutcome", entry.collectionOutcome);
  json::putOptional(json, "submittedFileClickCount", entry.submittedFileClickCount);
  json::putOptional(json, "failedFileClickCount", entry.failedFileClickCount);
  json::putOptional(json, "surfaceProfile", entry.surfaceProfile);
}

void to_json(nlohmann::json& json, const TouchInteractionRuntimeEvidence::SceneRoute& route) {
  json = nlohmann::json{{"surfaceProfile", route.surfaceProfile},
                        {"contacts", route.contacts},
                        {"verifiedDirectContacts", route.verifiedDirectContacts},
                        {"evaluationDirectContacts", route.evaluationDirectContacts},
                        {"unattributedDirectContacts", route.unattributedDirectContacts},
                        {"classicContacts", route.classicContacts},
                        {"suppressedContacts", route.suppressedContacts}};
}

void to_json(nlohmann::json& json, const TouchInteractionRuntimeEvidence& evidence) {
  json = nlohmann::json{{"contacts", evidence.contacts},
                        {"directContacts", evidence.directContacts},
                        {"classicContacts", evidence.classicContacts},
                        {"suppressedContacts", evidence.suppressedContacts},
                        {"evaluationContacts", evidence.evaluationContacts},
                        {"externalInputCancellations", evidence.externalInputCancellations},
                        {"recent", evidence.recent},
                        {"sceneRoutes", evidence.sceneRoutes}};
  json::putOptional(json, "fileTiming", evidence.fileTiming);
  json::putOptional(json, "fileClickDecisions", evidence.fileClickDecisions);
}

}  // namespace orvelo
