#pragma once
// What the system has learned, across launches, about switching one touch controller into
// multi-touch mode in one device scope:
//   - verified: plans that kept working across a USB reconnect;
//   - preferred: plans and report-framing configurations proven and to be tried first, most
//     recent last;
//   - failures: plans whose trial failed in the running application build.
// Nothing readable about a device is stored: every entry is a 64-digit lower-case hexadecimal
// SHA-256 digest of a canonical JSON description of the scope and the plan, salted with a random
// UUID kept in the same file.
//
// The file is "verified_touch_modes.json" beside the learned-device list. A file that cannot be
// used (unreadable, more than 65536 bytes, invalid) switches persistence off for the rest of the
// process and is never touched again, so a file written by a newer version survives; a missing
// file is a fresh store, created by its first save. Every save replaces the whole file atomically
// and changes memory only when the write succeeded.
//
// The device layer owns one store for the whole process; every call comes from its main thread.
// Times are seconds of system uptime, passed in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activation/FeatureModePlan.h"
#include "activation/ModePreferenceEvidence.h"
#include "activation/ModeSequenceRecord.h"
#include "decoding/HIDReportParser.h"
#include "foundation/AppInfo.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/StoredFileState.h"
#include "foundation/Uuid.h"
#include "knowledge/DeviceProfileV2.h"
#include "routing/InstanceKey.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {

class ModeVerificationStore {
 public:
  static constexpr std::string_view kFileName = "verified_touch_modes.json";
  static constexpr std::size_t kMaxFileBytes = 65536;
  static constexpr std::size_t kMaxListEntries = 256;
  static constexpr std::size_t kMaxPendingObservations = 256;
  static constexpr std::int64_t kFileVersion = 1;
  // A reconnect counts only when the new attachment appeared at least this long after the old
  // one was removed (a re-enumeration of the same plug is faster).
  static constexpr double kMinimumReconnectGapSeconds = 2.0;
  // A pending observation is proven again within this long, or forgotten.
  static constexpr double kPendingWindowSeconds = 1800.0;

  // Why an automatic attempt failed. Stored by its text.
  enum class FailureLayer {
    userReportedNoResponse,  // the user said the touchscreen stopped responding
    submissionFailed,        // the Device Mode write could not be submitted
  };

  // One failure record: the failure digest of a preference key in one application build.
  struct FailureEntry {
    std::string digest;
    FailureLayer layer = FailureLayer::userReportedNoResponse;

    friend bool operator==(const FailureEntry&, const FailureEntry&) = default;
  };

  // The file's content. JSON: {"version", "salt", "verified", "preferred"?, "failures"?}, keys
  // sorted, no whitespace; the optional lists are left out until first written.
  struct File {
    std::int64_t version = kFileVersion;
    Uuid salt;                                         // upper-case text in the file
    std::vector<std::string> verified;                 // oldest first, at most 256
    std::optional<std::vector<std::string>> preferred;  // oldest first; the last is the most recent
    std::optional<std::vector<FailureEntry>> failures;  // oldest first, at most one per digest

    // Every acceptance rule of a stored file: at most 65536 bytes, well-formed JSON with every
    // required key, version 1, each list at most 256 entries, every entry a digest, every failure
    // layer known. The error names what was wrong. Pure; shared by the loader and the fuzz target.
    static Expected<File, JsonError> decode(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> encode() const;

    friend bool operator==(const File&, const File&) = default;
  };

  // A plan proven in a device-instance scope, as the reconnect proof knows it.
  struct Key {
    std::string digest;
    friend bool operator==(const Key&, const Key&) = default;
  };

  // A plan or a framing configuration in one scope. `failureUnit` is the physical controller
  // under which failures of a port-scoped preference are recorded; it is part of equality.
  struct PreferenceKey {
    std::string digest;
    std::optional<InstanceKey> failureUnit;
    friend bool operator==(const PreferenceKey&, const PreferenceKey&) = default;
  };

  struct CandidateKeys {
    FeatureModePlan plan;
    PreferenceKey preference;
    std::optional<Key> verification;  // only for device-instance scopes
    friend bool operator==(const CandidateKeys&, const CandidateKeys&) = default;
  };

  struct FramingPreference {
    HIDReportParser::FlushConfig config;
    PreferenceKey key;
    friend bool operator==(const FramingPreference&, const FramingPreference&) = default;
  };

  // One HID attachment as the reconnect proof sees it.
  struct Attachment {
    Uuid id;                        // the attachment UUID
    std::uint64_t usbParentID = 0;  // registry entry ID of the USB device above the HID interface
    double discoveredAt = 0;        // uptime seconds
    friend bool operator==(const Attachment&, const Attachment&) = default;
  };

  // The result of observe().
  enum class Status {
    notPersisted,             // noted (or ignored); no reconnect proof yet
    persistedAfterReconnect,  // proven on a new USB attachment after a real reconnect; now verified
    alreadyPersisted,         // the key was verified before
  };

  // The identity of the running build; failure records hold only within it. JSON: {"appVersion",
  // "appBuild", "parserRevision"}.
  struct AttemptContext {
    static constexpr std::size_t kMaxTextBytes = 128;

    std::string appVersion;
    std::string appBuild;
    std::int64_t parserRevision = 1;

    // From the application's version and build number; nothing when either is missing.
    static std::optional<AttemptContext> current(const AppInfo& info = AppInfo::main());
    // Version and build each 1...128 UTF-8 bytes, and a positive parser revision.
    bool isValid() const;

    friend bool operator==(const AttemptContext&, const AttemptContext&) = default;
  };

  // Whether the presence of a USB device is known, by its registry entry ID.
  using ParentPresence = std::function<bool(std::uint64_t usbParentID)>;

  // Loads "verified_touch_modes.json" from `directory`. Never fails: problems switch persistence
  // off and leave a fresh state in memory (loadProblem() says why). Never writes.
  ModeVerificationStore(const std::filesystem::path& directory, std::optional<AttemptContext> attemptContext);

  // 64 bytes, each "0"-"9" or "a"-"f".
  static bool isDigest(std::string_view text);

  const std::filesystem::path& url() const { return url_; }
  // What was last read or saved, or the fresh default.
  const File& file() const { return file_; }
  bool canPersist() const { return canPersist_; }
  // Why persistence is off, for the log and the support report (naming no path); nothing while
  // it is on.
  const std::optional<std::string>& loadProblem() const { return loadProblem_; }
  // How the file was found at construction: unreadable and invalid both leave it untouched for
  // the whole run (a file of a newer version must survive), the state in memory only.
  StoredFileState fileState() const { return fileState_; }

  // The keys of each usable plan, in plan order; a plan whose scope is incomplete (no usable
  // fingerprint, descriptor digest, firmware or interface), or any plan while persistence is off,
  // gets none.
  std::vector<CandidateKeys> candidateKeys(std::span<const FeatureModePlan> plans,
                                           const std::optional<TouchscreenFingerprint>& fingerprint,
                                           std::optional<std::uint32_t> firmware,
                                           std::optional<std::uint8_t> interface,
                                           const std::optional<DeviceProfileV2>& profile,
                                           const std::optional<InstanceKey>& physicalUnit) const;

  // Notes that `key` was proven on `attachment` and persists it once it is proven again on
  // another USB attachment after a real reconnect: the earlier attachment was removed, the new
  // one appeared at least 2 s later on another USB parent, the earlier parent is gone
  // (`priorParentIsPresent` answers false), and no more than 1800 s passed since the earlier
  // observation.
  Status observe(const Key& key, const Attachment& attachment, double now, const ParentPresence& priorParentIsPresent);
  // The device layer saw `attachment` go away at `time`.
  void markRemoved(const Attachment& attachment, double time);
  // Drops every pending observation (before sleep and on reactivation).
  void discardPending() { pending_.clear(); }
  // Drops the pending observation of one key (its identity turned out to be shared).
  void discardPending(const Key& key) {
    std::erase_if(pending_, [&](const auto& entry) { return entry.first == key; });
  }

  // Whether stored history can be used for the scope.
  ModePreferenceEvidence::Status preferenceAvailability(const std::optional<TouchscreenFingerprint>& fingerprint,
                                                        std::optional<std::uint32_t> firmware,
                                                        std::optional<std::uint8_t> interface) const;
  // The identity is usable and occurs exactly once among the identities of all attachments.
  static bool hasUnambiguousPreferenceIdentity(const std::optional<InstanceKey>& identity,
                                               std::span<const std::optional<InstanceKey>> identities);
  // The candidate to try first: the most recently recommended one among them, else the first
  // verified one. Only digests are compared.
  std::optional<PreferenceKey> preferredKey(std::span<const PreferenceKey> keys) const;
  // As preferredKey(), leaving out candidates with a failure record in this build.
  std::optional<PreferenceKey> preferredAutomaticKey(std::span<const PreferenceKey> keys) const;
  // Makes the key the most recent preference, clears its failure record, and saves.
  bool recommend(const PreferenceKey& key);
  // The three fixed framing configurations of a device-instance scope with their keys; empty for
  // any other scope or while history is unavailable.
  std::vector<FramingPreference> framingPreferences(const std::optional<TouchscreenFingerprint>& fingerprint,
                                                    std::optional<std::uint32_t> firmware,
                                                    std::optional<std::uint8_t> interface) const;
  // Removes the given framing keys from the preferred list and saves; true only when something
  // was removed and saved.
  bool forgetFramingPreferences(std::span<const FramingPreference> preferences);

  // Remembers that a finished trial attempt failed, so that automatic retries of its plan wait
  // until the plan is proven again or the build changes. Nothing (and no change) unless the
  // attempt belongs to `currentScope`, tried `candidate`'s plan, ended with the user reporting no
  // response or a failed submission, had its original mode confirmed restored and its journal
  // cleared, and the key has a failure digest (persistence on, a valid attempt context). Otherwise
  // whether the record was saved.
  std::optional<bool> recordFailure(const ModeSequenceRecord& record, const CandidateKeys& candidate,
                                    const ModeSequenceScope& currentScope);
  // The layer of the failure recorded for the key in this build, if any.
  std::optional<FailureLayer> automaticRetryFailure(const PreferenceKey& key) const;

 private:
  struct Observation {
    Attachment attachment;
    double observedAt = 0;
    std::optional<double> removedAt;
  };

  // SHA-256 of the compact, key-sorted JSON text of `material`; nothing when it holds text that
  // is not UTF-8 (such a text could not be told apart from its repaired form).
  static std::optional<std::string> digestOf(const json::Json& material);
  std::optional<std::string> failureDigest(const PreferenceKey& key) const;
  // Replaces the file with `changed`; false (and nothing changed) while persistence is off or
  // when the write fails.
  bool save(File changed);
  bool persist(const Key& key);

  std::filesystem::path url_;
  std::optional<AttemptContext> attemptContext_;
  File file_;
  bool canPersist_ = true;
  std::optional<std::string> loadProblem_;
  StoredFileState fileState_ = StoredFileState::missing;
  // In observation order; at most 256. Never written to disk.
  std::vector<std::pair<Key, Observation>> pending_;
};

template <>
struct EnumText<ModeVerificationStore::FailureLayer> {
  using L = ModeVerificationStore::FailureLayer;
  static constexpr std::array<std::pair<L, std::string_view>, 2> entries{{
      {L::userReportedNoResponse, "userReportedNoResponse"},
      {L::submissionFailed, "submissionFailed"},
  }};
};

template <>
struct EnumText<ModeVerificationStore::Status> {
  using S = ModeVerificationStore::Status;
  static constexpr std::array<std::pair<S, std::string_view>, 3> entries{{
      {S::notPersisted, "notPersisted"},
      {S::persistedAfterReconnect, "persistedAfterReconnect"},
      {S::alreadyPersisted, "alreadyPersisted"},
  }};
};

}  // namespace orvelo
