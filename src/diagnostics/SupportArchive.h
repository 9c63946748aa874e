#pragma once
// The support archive the user saves from the support report window: one ZIP holding the plain
// text report as "Orvelo-support.txt" and the package's JSON as "Orvelo-support.json", nothing
// else (no folder entry, no extended-attribute entries).
//
// Saving never blocks the main thread. `SupportArchive::save` (which the package's writeArchive
// calls with its two renderings) checks the size on the calling thread, then hands the job to a
// worker queue and arms a deadline on the main queue. The job runs as two items on the worker: the
// build makes the archive in a private scratch folder under the temporary directory ($TMPDIR
// honoured) and reads it back with a cap; the commit replaces the destination in one atomic step.
// The deadline may fire during either or between them. The job and the deadline share one
// SaveState: whichever claims it first reports, so the completion runs on the main queue exactly
// once, and a job that lost to the deadline never touches the destination. The scratch folder is
// removed on every path.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

class MainQueue;
class SerialQueue;

struct SupportArchiveError {
  enum class Kind {
    fileFailed,       // a file-system step failed: the scratch folder, reading back, the destination
    renderingFailed,  // the package has no JSON form (the encoder's error)
    archiveFailed,    // the ZIP archive could not be made
    tooLarge,         // the report or the archive exceeds its size limit; nothing was written
    timedOut,         // the save did not reach its commit before the deadline; nothing was written
  };
  Kind kind;
  std::string message;  // for the alert the report window shows; names the path or limit

  friend bool operator==(const SupportArchiveError&, const SupportArchiveError&) = default;
};

using SupportArchiveResult = Expected<void, SupportArchiveError>;
using SupportArchiveCompletion = std::function<void(SupportArchiveResult)>;

class SupportArchive {
 public:
  static constexpr const char* kTextEntryName = "Orvelo-support.txt";
  static constexpr const char* kJsonEntryName = "Orvelo-support.json";

  static constexpr std::size_t kMaxBytes = 16u * 1024 * 1024;
  static constexpr double kDeadlineSeconds = 30.0;

  struct Limits {
    // Text plus JSON, checked before anything is written.
    std::size_t maxContentBytes = kMaxBytes;
    // The finished archive, checked as it is read back.
    std::size_t maxArchiveBytes = kMaxBytes;
    // From the call until the job claims its commit, in main-queue seconds.
    double deadlineSeconds = kDeadlineSeconds;
  };

  // The two files of the archive, already rendered.
  struct Contents {
    std::string text;               // UTF-8, no byte-order mark
    std::vector<std::uint8_t> json;
  };

  // Who reports a save: the job (its commit, or its own failure) or the deadline, whichever
  // claims first. Shared by the worker and the main thread; every member is thread-safe.
  class SaveState {
   public:
    // The job takes the report over; false when the deadline already has it.
    bool claimForJob() { return claim(Owner::job); }
    // The deadline takes the report over; false when the job already has it.
    bool claimForDeadline() { return claim(Owner::deadline); }
    // The deadline won: the job stops at its next check and must not touch the destination.
    bool isTimedOut() const { return owner_.load(std::memory_order_acquire) == Owner::deadline; }

   private:
    enum class Owner : std::uint8_t {
      none,      // the job is still working and nobody has reported
      job,       // the job reports: it claimed its commit or failed first
      deadline,  // the deadline reported timedOut; the job's work is discarded
    };
    bool claim(Owner by) {
      Owner expected = Owner::none;
      return owner_.compare_exchange_strong(expected, by, std::memory_order_acq_rel);
    }
    std::atomic<Owner> owner_{Owner::none};
  };

  // The job's first step, on the worker (tests call both steps directly): the archive's bytes.
  // Makes the archive in a new scratch folder "<temporary directory>/<UUID>" (mode 0700, parents
  // never created, removed before returning) and reads it back with at most `maxArchiveBytes`.
  // The state is checked before every step and while libzip writes: timedOut once the deadline
  // claimed it. Claims nothing.
  using Built = Expected<std::vector<std::uint8_t>, SupportArchiveError>;
  static Built build(const Contents& contents, SaveState& state, std::size_t maxArchiveBytes = kMaxBytes);

  // The job's second step, on the worker: returns the outcome to report. Claims the state, then
  // replaces `destination` atomically (mode 0600) with the built bytes, or reports the build's
  // failure. timedOut when the deadline claimed the state first, in which case the deadline has
  // reported and the destination is left alone. So exactly one side reports.
  static SupportArchiveResult commit(Built built, const std::filesystem::path& destination, SaveState& state);

  // Where a save runs: the main queue gets the completion and the deadline, the worker the job.
  // Both must outlive the save.
  struct Services {
    MainQueue& mainQueue;
    SerialQueue& worker;
    Limits limits{};
  };

  // Starts a save from the two renderings; main thread. A JSON rendering that failed, or
  // contents over `maxContentBytes`, complete at once (on the main queue) with nothing written
  // and no job. Otherwise the job runs on the worker and the completion comes on the main queue
  // exactly once: the job's result, or timedOut when the deadline passes first.
  static void save(std::string text, Expected<std::vector<std::uint8_t>, JsonError> json,
                   std::filesystem::path destination, const Services& services, SupportArchiveCompletion completion);
};

using SupportArchiveServices = SupportArchive::Services;

template <>
struct EnumText<SupportArchiveError::Kind> {
  using K = SupportArchiveError::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 5> entries{{
      {K::fileFailed, "fileFailed"},
      {K::renderingFailed, "renderingFailed"},
      {K::archiveFailed, "archiveFailed"},
      {K::tooLarge, "tooLarge"},
      {K::timedOut, "timedOut"},
  }};
};

}  // namespace orvelo
