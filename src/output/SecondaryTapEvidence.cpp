/*
 * Keeps and encodes the secondary-tap evidence. record() counts every submission and keeps a
 * sliding window of the latest attempts, and the encoders write each attempt and the whole record
 * as JSON.
 */
#include "output/SecondaryTapEvidence.h"

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/Saturating.h"

namespace orvelo {

void SecondaryTapEvidence::record(const SecondaryTapAttempt& attempt) {
  saturatingIncrement(menuSubmissions);
  recentAttempts.push_back(attempt);
  // Trims from the front so the oldest go: with a limit of 8, a ninth attempt erases one entry and
  // leaves attempts 2 through 9.
  if (recentAttempts.size() > kRecentLimit) {
    recentAttempts.erase(recentAttempts.begin(),
                         recentAttempts.begin() + static_cast<std::ptrdiff_t>(recentAttempts.size() - kRecentLimit));
  }
}

void to_json(nlohmann::json& json, const SecondaryTapAttempt& attempt) {
  json = nlohmann::json::object();
  // The anchor is written as its text rather than its number.
  json["anchor"] = std::string(toString(attempt.anchor));
  json["primaryPresses"] = attempt.primaryPresses;
  json["dragUpdates"] = attempt.dragUpdates;
  json["provisionalMoves"] = attempt.provisionalMoves;
  json["pointerRestorations"] = attempt.pointerRestorations;
  // Unknown optionals are left out rather than written as null.
  if (attempt.beganAtLastPrimaryAction) json["beganAtLastPrimaryAction"] = *attempt.beganAtLastPrimaryAction;
  json["cursorAlignedBeforeSubmission"] = attempt.cursorAlignedBeforeSubmission;
  if (attempt.nativePrimaryButtonDownBeforeSubmission) {
    json["nativePrimaryButtonDownBeforeSubmission"] = *attempt.nativePrimaryButtonDownBeforeSubmission;
  }
}

void to_json(nlohmann::json& json, const SecondaryTapEvidence& evidence) {
  json = nlohmann::json::object();
  json["menuSubmissions"] = evidence.menuSubmissions;
  // The vector is written as an array, each element through the attempt encoder above.
  json["recentAttempts"] = evidence.recentAttempts;
}

}  // namespace orvelo
