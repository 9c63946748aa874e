// Failure records of the verification store: the identity of the running build, the failure
// digest of a preference key and the lookup that defers automatic retries.

#include <algorithm>

#include "activation/ModeVerificationStore.h"
#include "foundation/JsonCoding.h"

namespace orvelo {

std::optional<ModeVerificationStore::AttemptContext> ModeVerificationStore::AttemptContext::current(
    const AppInfo& info) {
  auto version = info.value(AppInfo::kShortVersionKey);
  auto build = info.value(AppInfo::kBuildVersionKey);
  if (!version || !build) return std::nullopt;
  return AttemptContext{std::move(*version), std::move(*build), 1};
}

bool ModeVerificationStore::AttemptContext::isValid() const {
  const auto fits = [](const std::string& text) { return !text.empty() && text.size() <= kMaxTextBytes; };
  return fits(appVersion) && fits(appBuild) && parserRevision > 0;
}

// The preference digest bound to the running build (and, for a port-scoped preference, to the
// physical controller behind the port): a new version, build or parser revision matches no
// earlier record.
std::optional<std::string> ModeVerificationStore::failureDigest(const PreferenceKey& key) const {
  if (!canPersist_ || !attemptContext_ || !attemptContext_->isValid()) return std::nullopt;
  json::Json material{{"scopedPreference", key.digest},
                      {"context",
                       json::Json{{"appVersion", attemptContext_->appVersion},
                                  {"appBuild", attemptContext_->appBuild},
                                  {"parserRevision", attemptContext_->parserRevision}}}};
  if (key.failureUnit) material["physicalUnit"] = *key.failureUnit;
  return digestOf(material);
}

std::optional<bool> ModeVerificationStore::recordFailure(const ModeSequenceRecord& record, const CandidateKeys& candidate,
                                                        const ModeSequenceScope& currentScope) {
  if (!(record.attempt.scope == currentScope)) return std::nullopt;
  // Plans compare by report ID, payload and both wire reports; the candidate's source takes no part.
  if (!(record.attempt.plan == candidate.plan)) return std::nullopt;
  // Only an attempt that left the controller as it found it says something about the plan alone.
  if (!record.restoration || !originalConfirmed(*record.restoration)) return std::nullopt;
  if (record.journalCleared != true) return std::nullopt;
  if (!record.outcome) return std::nullopt;
  std::optional<FailureLayer> layer;
  switch (*record.outcome) {
    case ModeSequenceOutcome::userReportedNoResponse:
      layer = FailureLayer::userReportedNoResponse;
      break;
    case ModeSequenceOutcome::submissionFailed:
      layer = FailureLayer::submissionFailed;
      break;
    case ModeSequenceOutcome::verifiedForSession:
    case ModeSequenceOutcome::multiTouchObservedUnattributed:
    case ModeSequenceOutcome::inconclusive:
      break;
  }
  if (!layer) return std::nullopt;
  auto digest = failureDigest(candidate.preference);
  if (!digest) return std::nullopt;

  File changed = file_;
  auto failures = changed.failures.value_or(std::vector<FailureEntry>{});
  std::erase_if(failures, [&](const FailureEntry& entry) { return entry.digest == *digest; });
  failures.push_back(FailureEntry{std::move(*digest), *layer});
  if (failures.size() > kMaxListEntries) {
    failures.erase(failures.begin(), failures.end() - static_cast<std::ptrdiff_t>(kMaxListEntries));
  }
  changed.failures = std::move(failures);
  return save(std::move(changed));
}

std::optional<ModeVerificationStore::FailureLayer> ModeVerificationStore::automaticRetryFailure(
    const PreferenceKey& key) const {
  const auto digest = failureDigest(key);
  if (!digest || !file_.failures) return std::nullopt;
  const auto& failures = *file_.failures;
  const auto found = std::find_if(failures.rbegin(), failures.rend(),
                                  [&](const FailureEntry& entry) { return entry.digest == *digest; });
  if (found == failures.rend()) return std::nullopt;
  return found->layer;
}

}  // namespace orvelo
