/*
 * Turns a comparison snapshot into ordered JSON for diagnostics, writing the keys in a fixed order
 * so the output reads the same every time.
 */
#include "observation/ParserComparisonSnapshot.h"

#include <string>

#include <nlohmann/json.hpp>

namespace orvelo {

namespace {
// Writes strategy names through toString in the vector's own order; an empty vector becomes an
// empty array, never null.
json::OrderedJson strategyArray(const std::vector<ParserComparisonSnapshot::Strategy>& strategies) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto strategy : strategies) out.push_back(std::string(toString(strategy)));
  return out;
}
}  // namespace

void to_json(json::OrderedJson& out, const ParserComparisonSnapshot::RawStatistics& statistics) {
  out = json::OrderedJson::object();
  out["planID"] = statistics.planID;
  out["planRevision"] = statistics.planRevision;
  out["reportsCompared"] = statistics.reportsCompared;
  out["wchRejections"] = statistics.wchRejections;
  out["descriptorRejections"] = statistics.descriptorRejections;
  out["disagreements"] = statistics.disagreements;
}

void to_json(json::OrderedJson& out, const ParserComparisonSnapshot& snapshot) {
  out = json::OrderedJson::object();
  out["state"] = std::string(toString(snapshot.state));
  out["strategies"] = strategyArray(snapshot.strategies);
  out["verifiedStrategies"] = strategyArray(snapshot.verifiedStrategies);
  // Left out entirely when absent, so element-path snapshots carry no rawStatistics key.
  if (snapshot.rawStatistics) out["rawStatistics"] = *snapshot.rawStatistics;
}

}  // namespace orvelo
