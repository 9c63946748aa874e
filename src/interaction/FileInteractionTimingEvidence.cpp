/*
 * Writes timing evidence as JSON under keys equal to its field names; recentSlow serializes
 * through the Sample overload, one stage text and its milliseconds per slow sample.
 */
#include "interaction/FileInteractionTimingEvidence.h"

#include <nlohmann/json.hpp>

namespace orvelo {

void to_json(nlohmann::json& json, const FileInteractionTimingEvidence::Sample& sample) {
  json = nlohmann::json{{"stage", sample.stage}, {"milliseconds", sample.milliseconds}};
}

void to_json(nlohmann::json& json, const FileInteractionTimingEvidence& evidence) {
  json = nlohmann::json{{"inputFrames", evidence.inputFrames},
                        {"slowOperations", evidence.slowOperations},
                        {"maximumMilliseconds", evidence.maximumMilliseconds},
                        {"recentSlow", evidence.recentSlow}};
}

}  // namespace orvelo
