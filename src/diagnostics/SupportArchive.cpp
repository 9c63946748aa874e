#include "diagnostics/SupportArchive.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <sstream>
#include <system_error>

#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Files.h"
#include "foundation/MainQueue.h"
#include "foundation/SerialQueue.h"
#include "foundation/Uuid.h"

namespace orvelo {
namespace {

using ArchiveKind = SupportArchiveError::Kind;

constexpr const char* kArchiveScratchName = "Support.zip";
// Entries extract as files only their owner may read: the report describes this computer and its
// user, and an extraction into a shared folder must not hand it to everyone.
constexpr zip_uint32_t kArchiveEntryAttributes = static_cast<zip_uint32_t>(S_IFREG | 0600) << 16;

Unexpected<SupportArchiveError> archiveFailure(ArchiveKind kind, std::string message) {
  return Unexpected(SupportArchiveError{kind, std::move(message)});
}

Unexpected<SupportArchiveError> archiveTimedOut(std::string_view limit = "its time limit") {
  std::string message = "The support archive was not saved within ";
  message += limit;
  message += "; nothing was written.";
  return archiveFailure(ArchiveKind::timedOut, std::move(message));
}

Unexpected<SupportArchiveError> archiveTooLarge(std::string_view what, std::size_t limit) {
  std::string message = "The support ";
  message += what;
  message += " is larger than the ";
  message += std::to_string(limit);
  message += " bytes allowed; nothing was written.";
  return archiveFailure(ArchiveKind::tooLarge, std::move(message));
}

Unexpected<SupportArchiveError> archiveFileFailure(const files::FileError& error) {
  return archiveFailure(ArchiveKind::fileFailed, error.message);
}

// The private folder one save builds its archive in: "<temporary directory>/<UUID>", owner only.
// Removed with everything in it when this goes out of scope; a failed removal is ignored, since
// it must never replace the save's own outcome.
class SupportArchiveScratch {
 public:
  static Expected<std::unique_ptr<SupportArchiveScratch>, SupportArchiveError> create() {
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (!error) temporary = std::filesystem::absolute(temporary, error);
    if (error) {
      return archiveFailure(ArchiveKind::fileFailed, "The temporary folder is not usable: " + error.message());
    }
    const auto path = temporary / Uuid::random().toString();
    // No parents: a temporary directory that is missing is an error, not something to make.
    if (::mkdir(path.c_str(), files::kPrivateFolderMode) != 0) {
      return archiveFailure(ArchiveKind::fileFailed, "Could not create the folder " + path.string() + ": " +
                                                         std::generic_category().message(errno));
    }
    auto scratch = std::unique_ptr<SupportArchiveScratch>(new SupportArchiveScratch(path));
    // Exactly 0700 whatever the umask took away.
    if (::chmod(path.c_str(), files::kPrivateFolderMode) != 0) {
      return archiveFailure(ArchiveKind::fileFailed, "Could not make the folder " + path.string() +
                                                         " private: " + std::generic_category().message(errno));
    }
    return scratch;
  }

  ~SupportArchiveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SupportArchiveScratch(const SupportArchiveScratch&) = delete;
  SupportArchiveScratch& operator=(const SupportArchiveScratch&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit SupportArchiveScratch(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Unexpected<SupportArchiveError> zipFailure(std::string_view step, const std::filesystem::path& path,
                                           std::string_view detail) {
  std::string message = "Could not ";
  message += step;
  message += " the archive ";
  message += path.string();
  message += ": ";
  message += detail;
  return archiveFailure(ArchiveKind::archiveFailed, std::move(message));
}

// Adds one in-memory file as a top-level entry. The bytes must outlive zip_close.
bool addArchiveEntry(zip_t* archive, const char* name, const void* data, std::size_t size) {
  zip_source_t* source = zip_source_buffer(archive, size == 0 ? "" : data, size, 0);
  if (source == nullptr) return false;
  const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  return zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                          kArchiveEntryAttributes) == 0;
}

// Writes the two entries to `path` with libzip. The deadline can stop the write in its middle
// through libzip's cancel callback, which libzip asks while it compresses and writes.
SupportArchiveResult makeArchive(const SupportArchive::Contents& contents, const std::filesystem::path& path,
                                 SupportArchive::SaveState& state) {
  int openError = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &openError);
  if (archive == nullptr) return zipFailure("create", path, zipErrorText(openError));

  const auto cancelled = [](zip_t*, void* context) -> int {
    return static_cast<const SupportArchive::SaveState*>(context)->isTimedOut() ? 1 : 0;
  };
  zip_register_cancel_callback_with_state(archive, cancelled, nullptr, &state);

  if (!addArchiveEntry(archive, SupportArchive::kTextEntryName, contents.text.data(), contents.text.size()) ||
      !addArchiveEntry(archive, SupportArchive::kJsonEntryName, contents.json.data(), contents.json.size())) {
    auto failure = zipFailure("fill", path, zip_strerror(archive));
    zip_discard(archive);
    return failure;
  }
  if (zip_close(archive) != 0) {
    const int code = zip_error_code_zip(zip_get_error(archive));
    auto failure = zipFailure("write", path, zip_strerror(archive));
    zip_discard(archive);
    if (code == ZIP_ER_CANCELLED) return archiveTimedOut();
    return failure;
  }
  return {};
}

// Everything before the commit: the archive's bytes, read back from the scratch folder.
Expected<std::vector<std::uint8_t>, SupportArchiveError> buildArchiveBytes(const SupportArchive::Contents& contents,
                                                                           const std::filesystem::path& scratch,
                                                                           SupportArchive::SaveState& state,
                                                                           std::size_t maxArchiveBytes) {
  const auto archivePath = scratch / kArchiveScratchName;
  if (state.isTimedOut()) return archiveTimedOut();
  if (auto made = makeArchive(contents, archivePath, state); !made) return Unexpected(made.error());
  if (state.isTimedOut()) return archiveTimedOut();
  auto bytes = files::readFileCapped(archivePath, maxArchiveBytes);
  if (!bytes) {
    if (bytes.error().kind == files::FileErrorKind::tooLarge) return archiveTooLarge("archive", maxArchiveBytes);
    return archiveFileFailure(bytes.error());
  }
  return std::move(*bytes);
}

std::string secondsText(double seconds) {
  std::ostringstream text;
  text << seconds << " s";
  return text.str();
}

}  // namespace

SupportArchive::Built SupportArchive::build(const Contents& contents, SaveState& state, std::size_t maxArchiveBytes) {
  if (state.isTimedOut()) return archiveTimedOut();
  auto scratch = SupportArchiveScratch::create();
  if (!scratch) return Unexpected(scratch.error());
  return buildArchiveBytes(contents, (*scratch)->path(), state, maxArchiveBytes);
}

SupportArchiveResult SupportArchive::commit(Built built, const std::filesystem::path& destination, SaveState& state) {
  // Once claimed, the deadline stays silent and this outcome is reported, however long the
  // replacement takes; when the deadline claimed first (also while the build was failing), it has
  // reported and the destination is never touched.
  if (!state.claimForJob()) return archiveTimedOut();
  if (!built) return Unexpected(std::move(built.error()));
  if (auto written = files::writeFileAtomically(destination, *built, files::kPrivateFileMode); !written) {
    return archiveFileFailure(written.error());
  }
  return {};
}

void SupportArchive::save(std::string text, Expected<std::vector<std::uint8_t>, JsonError> json,
                          std::filesystem::path destination, const Services& services,
                          SupportArchiveCompletion completion) {
  MainQueue& mainQueue = services.mainQueue;
  const auto completeNow = [&](Unexpected<SupportArchiveError> failure) {
    mainQueue.post([completion = std::move(completion), failure = std::move(failure)] { completion(failure); });
  };
  if (!json) {
    completeNow(archiveFailure(ArchiveKind::renderingFailed,
                               "The support report has no JSON form: " + json.error().text()));
    return;
  }
  const std::size_t limit = services.limits.maxContentBytes;
  if (text.size() > limit || json->size() > limit - text.size()) {
    completeNow(archiveTooLarge("report", limit));
    return;
  }

  // Shared by the job and the deadline. The completion is only ever called, moved and dropped
  // on the main thread, so nothing the caller captured is destroyed on the worker.
  struct Save {
    SaveState state;
    SupportArchiveCompletion completion;
    std::shared_ptr<WorkItem> deadline;
    void finish(SupportArchiveResult result) {
      auto done = std::move(completion);
      completion = nullptr;
      if (done) done(std::move(result));
    }
  };
  auto save = std::make_shared<Save>();
  save->completion = std::move(completion);
  save->deadline = mainQueue.postAfter(services.limits.deadlineSeconds,
                                       [save, limit = secondsText(services.limits.deadlineSeconds)] {
                                         if (save->state.claimForDeadline()) save->finish(archiveTimedOut(limit));
                                       });

  // The commit runs as a second item, queued once the build has finished (its scratch folder
  // removed): the deadline may claim the save between the two as at any other moment.
  SerialQueue& worker = services.worker;
  worker.async([save, contents = Contents{std::move(text), std::move(*json)}, destination = std::move(destination),
                maxArchiveBytes = services.limits.maxArchiveBytes, mainQueue = &mainQueue, &worker]() mutable {
    worker.async([save, built = build(contents, save->state, maxArchiveBytes), destination = std::move(destination),
                  mainQueue]() mutable {
      auto result = commit(std::move(built), destination, save->state);
      // Lost to the deadline: it has reported, and this job wrote nothing.
      if (save->state.isTimedOut()) return;
      mainQueue->post([save, result = std::move(result)]() mutable {
        save->deadline->cancel();
        save->finish(std::move(result));
      });
    });
  });
}

void SupportDiagnosticPackage::writeArchive(const std::filesystem::path& destination,
                                            const SupportArchiveServices& services,
                                            SupportArchiveCompletion completion) const {
  SupportArchive::save(renderText(), renderJSON(), destination, services, std::move(completion));
}

}  // namespace orvelo
