#pragma once
// Ordered, duplicate-free lists of activation candidates from learned bytes, device profiles and
// generic patterns, and the check of an exactly matching device profile's one activation report.
//
// Byte lists given as learned or profile activations are full reports: the report ID byte, then
// the payload. Lists never hold two candidates of one report ID and payload; the first keeps its
// place and its source. Pure functions; the profile store is only read.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "activation/ActivationCandidate.h"
#include "knowledge/DeviceProfileStore.h"

namespace orvelo {

struct ActivationCandidateProvider {
  ActivationCandidateProvider() = delete;

  using ReportCapability = FeatureReportProbe::ReportCapability;
  using ActivationReport = DeviceProfileV2::Quirks::ActivationReport;

  struct ValidatedProfile {
    ActivationReport entry;
    ActivationCandidate candidate;
  };

  // (0x00, 03 00) and (0x43, 03 00).
  static std::vector<ActivationCandidate> genericCandidates();

  // For each ID in 0...255, ascending: payload 03 00, then 03. Other IDs are skipped.
  static std::vector<ActivationCandidate> exposedReportCandidates(const std::set<int>& featureReportIDs);

  // Every profile's activation reports that are not bound to one descriptor, in store order.
  static std::vector<ActivationCandidate> fromKnownProfiles(const DeviceProfileStore& store);

  // Learned, same-vendor learned, profile bytes, then the generic pattern of each exposed ID 0 or 0x43.
  static std::vector<ActivationCandidate> candidates(const std::optional<std::vector<std::uint8_t>>& learnedActivation,
                                                     std::span<const std::vector<std::uint8_t>> learnedVIDActivations,
                                                     const DeviceProfileStore& store,
                                                     const std::set<int>& featureReportIDs);

  // The same groups, each candidate kept only when the declared reports fit it; the generic
  // patterns must also land on a Device Mode report.
  static std::vector<ActivationCandidate> wizardCandidates(
      const std::optional<std::vector<std::uint8_t>>& learnedActivation,
      std::span<const std::vector<std::uint8_t>> learnedVIDActivations, const DeviceProfileStore& store,
      std::span<const ReportCapability> capabilities);

  // The learned bytes, then the matched profile's, each kept when the declared reports fit it.
  static std::vector<ActivationCandidate> unattendedCandidates(
      const std::optional<std::vector<std::uint8_t>>& learnedActivation,
      const std::optional<std::vector<std::uint8_t>>& matchedProfileActivation,
      std::span<const ReportCapability> capabilities);

  // The first of unattendedCandidates (the learned one when both fit).
  static std::vector<ActivationCandidate> fullDigitizerProfileCandidates(
      const std::optional<std::vector<std::uint8_t>>& matchedProfileActivation,
      std::span<const ReportCapability> capabilities,
      const std::optional<std::vector<std::uint8_t>>& learnedActivation);

  // The profile's one activation report and its candidate, when a matcher names exactly this
  // vendor and product ("0x" and 1 to 4 hex digits each) and fits the context, the report is
  // single, expects no acknowledgement, fits the descriptor, parses, and fits the declared
  // reports. `capabilities` reads the controller's feature reports; it is called only once every
  // other check has passed.
  static std::optional<ValidatedProfile> validatedExactProfile(
      const std::optional<DeviceProfileV2>& profile, std::int64_t vid, std::int64_t pid,
      const DeviceProfileStore::MatchContext& matchContext,
      const std::function<std::vector<ReportCapability>()>& capabilities);

  // The validated candidate's report bytes, or nothing.
  static std::optional<std::vector<std::uint8_t>> exactProfileActivation(
      const std::optional<DeviceProfileV2>& profile, std::int64_t vid, std::int64_t pid,
      std::span<const ReportCapability> capabilities, const DeviceProfileStore::MatchContext& matchContext);
};

}  // namespace orvelo
