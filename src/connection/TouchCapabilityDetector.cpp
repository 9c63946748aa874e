/*
 * Classifies descriptor facts by checking cases in a fixed order. Each case returns the mode,
 * whether activation is needed, and the reason text.
 */
#include "connection/TouchCapabilityDetector.h"

#include <string>

namespace orvelo {

namespace {
const char* flag(bool value) { return value ? "true" : "false"; }
}  // namespace

TouchCapabilityDetector::Verdict TouchCapabilityDetector::classify(const Facts& facts) {
  // More than one finger collection wins regardless of the other facts. For example, 3 collections
  // without ContactCount give fullDigitizer, no activation, and a reason starting "3 finger
  // collections without ContactCount".
  if (facts.fingerCollectionCount > 1) {
    std::string reason = std::to_string(facts.fingerCollectionCount) + " finger collections ";
    reason += facts.hasContactCount ? "with ContactCount" : "without ContactCount (optional per HUT)";
    reason += " — descriptor advertises multi-touch; current input mode and multi-touch operation remain unverified";
    return {ConnectionMode::fullDigitizer, false, std::move(reason)};
  }
  // A single collection counts as multi-touch only with ContactCount and a capacity above one. A
  // capacity of 1 falls through to the single-pointer case below.
  if (facts.fingerCollectionCount == 1 && facts.hasContactCount && facts.contactCapacity > 1) {
    return {ConnectionMode::fullDigitizer, false,
            "1 finger collection with ContactCount carrying up to " + std::to_string(facts.contactCapacity) +
                " contacts over several reports — descriptor advertises multi-touch; current input mode and "
                "multi-touch operation remain unverified"};
  }
  if (facts.fingerCollectionCount == 1) {
    return {ConnectionMode::singlePointMouse, true,
            "1 finger collection (single-contact digitizer) — will probe for activation to enable multi-touch"};
  }
  // Zero finger collections, or a negative count, reach this case. The reason spells out each flag
  // as true or false.
  std::string reason = "no finger collections in descriptor (fingerCollections=0, hasX=";
  reason += flag(facts.hasX);
  reason += ", hasY=";
  reason += flag(facts.hasY);
  reason += ", hasTipSwitch=";
  reason += flag(facts.hasTipSwitch);
  reason += ", hasContactCount=";
  reason += flag(facts.hasContactCount);
  reason += ") — will probe feature reports and attempt activation";
  return {ConnectionMode::singlePointMouse, true, std::move(reason)};
}

}  // namespace orvelo
