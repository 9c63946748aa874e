#include "interaction/TouchSelectionMenuEvidence.h"

#include "foundation/JsonCoding.h"
#include "foundation/RecentList.h"
#include "foundation/Saturating.h"

namespace orvelo {

void TouchSelectionMenuEvidence::noteSelectionEnd() { saturatingIncrement(selectionEnds); }

void TouchSelectionMenuEvidence::record(Outcome outcome, TouchInteractionRules::Source source) {
  switch (outcome) {
    case Outcome::submitted:
      saturatingIncrement(menusSubmitted);
      if (source == TouchInteractionRules::Source::evaluation) saturatingIncrement(evaluationSubmissions);
      break;
    case Outcome::pending:
      saturatingIncrement(checksStarted);
      break;
    case Outcome::ruleRequired:
    case Outcome::inputMonitoringUnavailable:
    case Outcome::submissionFailed:
    case Outcome::noConfirmedSelection:
    case Outcome::contextChanged:
    case Outcome::probeFailed:
    case Outcome::timedOut:
    case Outcome::cancelled:
    case Outcome::classicRequested:
      break;
  }
  appendKeepingLast(recent, Entry{outcome, source}, kRecentLimit);
}

void to_json(nlohmann::json& json, const TouchSelectionMenuEvidence::Entry& entry) {
  json = nlohmann::json{{"outcome", entry.outcome}, {"ruleSource", entry.ruleSource}};
}

void to_json(nlohmann::json& json, const TouchSelectionMenuEvidence& evidence) {
  json = nlohmann::json{{"selectionEnds", evidence.selectionEnds},
                        {"checksStarted", evidence.checksStarted},
                        {"menusSubmitted", evidence.menusSubmitted},
                        {"evaluationSubmissions", evidence.evaluationSubmissions},
                        {"recent", evidence.recent}};
}

}  // namespace orvelo
