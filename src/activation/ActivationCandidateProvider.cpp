/*
 * Builds ordered candidate lists from learned bytes, same-vendor learned bytes, device profiles
 * and generic patterns, and validates an exactly matching profile's single activation report.
 * Every builder sends candidates through CandidateList, whose key set keeps the first of any
 * report ID and payload pair. walkGroups fixes the group order that candidates and
 * wizardCandidates share; they differ in how they admit the generic patterns. wizardCandidates,
 * unattendedCandidates and validatedExactProfile also filter through
 * ActivationCandidate::compatibility against the declared capabilities. validatedExactProfile
 * reads capabilities through a callback only after its cheaper checks pass.
 */
#include "activation/ActivationCandidateProvider.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

using Source = ActivationCandidate::Source;
using Bytes = std::vector<std::uint8_t>;
using ActivationReport = ActivationCandidateProvider::ActivationReport;

// The shared generic payload: these two bytes are tried with ID 0, with ID 0x43 and with each
// exposed feature ID.
const Bytes kGenericPayload{0x03, 0x00};
constexpr std::uint8_t kGenericReportID = 0x43;

// "67:03 00": the source takes no part.
std::string dedupKey(const ActivationCandidate& candidate) {
  // The report ID is written in decimal before the colon, so ID 0x43 with payload 03 00 gives the
  // key "67:03 00".
  return std::to_string(candidate.reportID) + ":" + ascii::hexByteText(candidate.payload);
}

// Keeps the candidates of one list builder unique by report and payload.
class CandidateList {
 public:
  // Whether the key was new (and is now taken).
  bool claim(const ActivationCandidate& candidate) { return seen_.insert(dedupKey(candidate)).second; }
  // Duplicates are dropped silently, so the first occurrence keeps its position and its source.
  void addIfNew(ActivationCandidate candidate) {
    if (claim(candidate)) list_.push_back(std::move(candidate));
  }
  // Moves the collected list out; the set of seen keys is kept.
  std::vector<ActivationCandidate> take() { return std::move(list_); }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<ActivationCandidate> list_;
};

// Turns one profile activation entry into a knownProfile candidate. It gives nothing for an output
// report, for an ID below 0 or above 255, or for bytes that do not parse.
std::optional<ActivationCandidate> profileCandidate(const ActivationReport& report) {
  if (report.reportType == ActivationReport::ReportType::output) return std::nullopt;
  if (report.reportID < 0 || report.reportID > 255) return std::nullopt;
  auto payload = ActivationReport::parsePayload(report.bytes);
  if (!payload) return std::nullopt;
  // The range check above makes this narrowing cast exact.
  return ActivationCandidate{static_cast<std::uint8_t>(report.reportID), std::move(*payload), Source::knownProfile};
}

// Profile entries are taken in their given order, with repeats of a report and payload dropped.
std::vector<ActivationCandidate> fromActivationReports(std::span<const ActivationReport> reports) {
  CandidateList list;
  for (const auto& report : reports) {
    if (auto candidate = profileCandidate(report)) list.addIfNew(std::move(*candidate));
  }
  return list.take();
}

// Learned, same-vendor learned and profile candidates, then the two generic patterns where
// `genericAllowed` admits their report ID; each offered to `keep`, in order.
template <class Keep>
void walkGroups(const std::optional<Bytes>& learnedActivation, std::span<const Bytes> learnedVIDActivations,
                const DeviceProfileStore& store, bool genericZero, bool genericReport43, Keep&& keep) {
  // Learned bytes come first. When a learned record and a profile carry the same report, the
  // surviving candidate keeps the learned source.
  if (learnedActivation) {
    if (auto c = ActivationCandidate::fromReportBytes(*learnedActivation, Source::learned)) keep(std::move(*c));
  }
  for (const auto& bytes : learnedVIDActivations) {
    if (auto c = ActivationCandidate::fromReportBytes(bytes, Source::learnedVID)) keep(std::move(*c));
  }
  // fromKnownProfiles has already removed repeats between profiles; the caller's keep drops those
  // that repeat a learned candidate.
  for (auto& c : ActivationCandidateProvider::fromKnownProfiles(store)) keep(std::move(c));
  // ID 0 comes before 0x43, and each generic pattern appears only when its flag is set.
  if (genericZero) keep(ActivationCandidate{0x00, kGenericPayload, Source::genericPattern});
  if (genericReport43) keep(ActivationCandidate{kGenericReportID, kGenericPayload, Source::genericPattern});
}

// The exact identifier form a validated profile must use: "0x" then 1 to 4 hex digits.
std::optional<std::int64_t> exactHexID(std::string_view text) {
  // A length of 3 to 6 allows "0x" plus 1 to 4 digits. "0x0457" gives 1111 (4·256 + 5·16 + 7).
  // "0x", "0457" and "0x12345" give nothing.
  if (text.size() < 3 || text.size() > 6 || !text.starts_with("0x")) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text.substr(2)) {
    const int digit = ascii::hexDigitValue(c);
    if (digit < 0) return std::nullopt;
    // At most four digits keep the value within 0xFFFF, so this sum cannot overflow.
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::vector<ActivationCandidate> ActivationCandidateProvider::genericCandidates() {
  return {{0x00, kGenericPayload, Source::genericPattern}, {kGenericReportID, kGenericPayload, Source::genericPattern}};
}

std::vector<ActivationCandidate> ActivationCandidateProvider::exposedReportCandidates(
    const std::set<int>& featureReportIDs) {
  std::vector<ActivationCandidate> list;
  for (const int id : featureReportIDs) {  // a set walks in ascending order
    // IDs that do not fit one byte are skipped rather than truncated.
    if (id < 0 || id > 255) continue;
    const auto reportID = static_cast<std::uint8_t>(id);
    // Each ID gets two payloads, the longer first. The set {0, 67} gives (0, 03 00), (0, 03), (67,
    // 03 00), (67, 03).
    list.push_back({reportID, kGenericPayload, Source::genericPattern});
    list.push_back({reportID, {0x03}, Source::genericPattern});
  }
  return list;
}

std::vector<ActivationCandidate> ActivationCandidateProvider::fromKnownProfiles(const DeviceProfileStore& store) {
  std::vector<ActivationReport> unbound;
  for (const auto& profile : store.profiles()) {
    // Profiles without quirks or without activation reports add nothing.
    if (!profile.quirks || !profile.quirks->featureReportActivation) continue;
    for (const auto& report : *profile.quirks->featureReportActivation) {
      // A report bound to one descriptor is only ever used after that descriptor was seen.
      if (!report.descriptorHash) unbound.push_back(report);
    }
  }
  // Entries from all profiles are collected first, so repeats across profiles are removed in one
  // pass and the earliest in store order is kept.
  return fromActivationReports(unbound);
}

std::vector<ActivationCandidate> ActivationCandidateProvider::candidates(
    const std::optional<Bytes>& learnedActivation, std::span<const Bytes> learnedVIDActivations,
    const DeviceProfileStore& store, const std::set<int>& featureReportIDs) {
  CandidateList list;
  // The generic patterns join only for IDs the controller exposes. A set without 0 and 0x43 leaves
  // just the learned and profile candidates.
  walkGroups(learnedActivation, learnedVIDActivations, store, featureReportIDs.contains(0),
             featureReportIDs.contains(kGenericReportID),
             [&](ActivationCandidate candidate) { list.addIfNew(std::move(candidate)); });
  return list.take();
}

std::vector<ActivationCandidate> ActivationCandidateProvider::wizardCandidates(
    const std::optional<Bytes>& learnedActivation, std::span<const Bytes> learnedVIDActivations,
    const DeviceProfileStore& store, std::span<const ReportCapability> capabilities) {
  CandidateList list;
  std::vector<ActivationCandidate> kept;
  // Both generic patterns are always offered here. The compatibility check against the declared
  // reports takes the place of the exposed-ID test that candidates uses.
  walkGroups(learnedActivation, learnedVIDActivations, store, true, true, [&](ActivationCandidate candidate) {
    // The key is taken before the check, so a refused candidate also blocks a later copy.
    if (!list.claim(candidate)) return;
    // Generic bytes must land on the Digitizer Device Mode report. Learned and profile bytes need
    // only a feature report with their ID and exact length.
    const bool requireInputModeUsage = candidate.source == Source::genericPattern;
    if (isCompatible(candidate.compatibility(capabilities, requireInputModeUsage))) kept.push_back(std::move(candidate));
  });
  return kept;
}

std::vector<ActivationCandidate> ActivationCandidateProvider::unattendedCandidates(
    const std::optional<Bytes>& learnedActivation, const std::optional<Bytes>& matchedProfileActivation,
    std::span<const ReportCapability> capabilities) {
  CandidateList list;
  std::vector<ActivationCandidate> kept;
  const auto offer = [&](const std::optional<Bytes>& bytes, Source source) {
    if (!bytes) return;
    auto candidate = ActivationCandidate::fromReportBytes(*bytes, source);
    // Empty bytes are skipped. A profile copy of the learned bytes is dropped even when the
    // learned candidate failed the check.
    if (!candidate || !list.claim(*candidate)) return;
    // No usage requirement applies: both sources are bytes made for this device.
    if (isCompatible(candidate->compatibility(capabilities, false))) kept.push_back(std::move(*candidate));
  };
  offer(learnedActivation, Source::learned);
  offer(matchedProfileActivation, Source::knownProfile);
  return kept;
}

std::vector<ActivationCandidate> ActivationCandidateProvider::fullDigitizerProfileCandidates(
    const std::optional<Bytes>& matchedProfileActivation, std::span<const ReportCapability> capabilities,
    const std::optional<Bytes>& learnedActivation) {
  auto list = unattendedCandidates(learnedActivation, matchedProfileActivation, capabilities);
  // The learned candidate is offered first, so it wins when both fit; when neither fits, the list
  // stays empty.
  if (list.size() > 1) list.resize(1);
  return list;
}

std::optional<ActivationCandidateProvider::ValidatedProfile> ActivationCandidateProvider::validatedExactProfile(
    const std::optional<DeviceProfileV2>& profile, std::int64_t vid, std::int64_t pid,
    const DeviceProfileStore::MatchContext& matchContext,
    const std::function<std::vector<ReportCapability>()>& capabilities) {
  if (!profile) return std::nullopt;
  bool matched = false;
  for (const auto& matcher : profile->matchers) {
    // exactHexID yields nothing for a malformed string, which compares unequal to vid, so that
    // matcher is skipped.
    if (exactHexID(matcher.vid) != vid) continue;
    // A matcher without a product ID never counts as exact, even if the broader match would accept
    // it.
    if (!matcher.pid || exactHexID(*matcher.pid) != pid) continue;
    if (!DeviceProfileStore::matches(matcher, vid, pid, matchContext)) continue;
    matched = true;
    break;
  }
  if (!matched) return std::nullopt;
  // Exactly one activation entry is required; none or several make the profile unusable here.
  if (!profile->quirks || !profile->quirks->featureReportActivation ||
      profile->quirks->featureReportActivation->size() != 1) {
    return std::nullopt;
  }
  const ActivationReport& entry = profile->quirks->featureReportActivation->front();
  // An entry that expects an acknowledgement is refused.
  if (entry.expectAck == true) return std::nullopt;
  if (!entry.matchesDescriptor(matchContext.descriptorHash)) return std::nullopt;
  auto candidate = profileCandidate(entry);
  if (!candidate) return std::nullopt;
  // Only now: reading the capabilities reads the controller's feature reports.
  if (!capabilities) return std::nullopt;
  const auto declared = capabilities();
  if (!isCompatible(candidate->compatibility(declared, false))) return std::nullopt;
  // The entry is returned with its candidate, so callers keep the profile's own fields for that
  // report.
  return ValidatedProfile{entry, std::move(*candidate)};
}

std::optional<std::vector<std::uint8_t>> ActivationCandidateProvider::exactProfileActivation(
    const std::optional<DeviceProfileV2>& profile, std::int64_t vid, std::int64_t pid,
    std::span<const ReportCapability> capabilities, const DeviceProfileStore::MatchContext& matchContext) {
  // The span is copied into a vector only if the callback is reached, that is, after every other
  // check has passed.
  const auto validated = validatedExactProfile(profile, vid, pid, matchContext, [&] {
    return std::vector<ReportCapability>(capabilities.begin(), capabilities.end());
  });
  if (!validated) return std::nullopt;
  // The full report form, ID byte first: the same form that fromReportBytes reads for stored
  // activations.
  return validated->candidate.reportBytes();
}

}  // namespace orvelo
