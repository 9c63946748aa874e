/*
 * Tests saving a support diagnostic package as a zip archive with one text entry and one JSON
 * entry. A save checks rendering and size at once, then runs build and commit as two jobs on a
 * worker queue, delivers its result through a completion posted to the main queue, and arms a
 * deadline on that queue. The job and the deadline share a SaveState so only one of them reports.
 * The fixture gives each test its own TMPDIR and fails if any scratch file is left in it. libzip,
 * plus unzip or Python when found, reads each archive back, and every failure must leave an
 * existing destination unchanged.
 */
#include "diagnostics/SupportArchive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "support/ServiceProcess.h"
#include "support/TemporaryFolder.h"
#include "support/UnprivilegedFileAccess.h"

// Passed to posix_spawn so the spawned reader inherits this process's environment.
extern char** environ;

namespace orvelo {
namespace {

namespace fs = std::filesystem;
using Kind = SupportArchiveError::Kind;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;
using testing::UnprivilegedFileAccess;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
  // Creates or truncates the file; used to plant an existing destination whose survival the tests
  // check.
  std::ofstream(path, std::ios::binary) << text;
}

struct ArchiveEntry {
  std::string name;
  std::string bytes;
  int extraFields = 0;  // central and local, together
  // The Unix file type and permissions an extraction gives the entry.
  mode_t mode = S_IFREG | 0600;
  friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};

std::ostream& operator<<(std::ostream& out, const ArchiveEntry& entry) {
  return out << entry.name << " (" << entry.bytes.size() << " bytes, " << entry.extraFields << " extra fields, mode 0"
             << std::oct << entry.mode << std::dec << ")";
}

// The archive's entries as libzip's reader sees them after a consistency check; empty when it
// cannot be opened.
std::vector<ArchiveEntry> readArchive(const fs::path& path) {
  int error = 0;
  // ZIP_CHECKCONS makes the open fail on an archive whose central directory and local headers
  // disagree.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "libzip cannot open " << path << ": error " << error;
    return {};
  }
  std::vector<ArchiveEntry> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    // The buffer is sized from the stat, so the read below must fill it exactly.
    ArchiveEntry entry{.name = stat.name, .bytes = std::string(stat.size, '\0')};
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    EXPECT_NE(file, nullptr) << entry.name;
    if (file != nullptr) {
      EXPECT_EQ(zip_fread(file, entry.bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size)) << entry.name;
      zip_fclose(file);
    }
    entry.extraFields = zip_file_extra_fields_count(archive, index, ZIP_FL_CENTRAL) +
                        zip_file_extra_fields_count(archive, index, ZIP_FL_LOCAL);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    EXPECT_EQ(zip_file_get_external_attributes(archive, index, 0, &system, &attributes), 0) << entry.name;
    // The Unix mode sits in the upper 16 bits of the external attributes. Entries from any other
    // system get mode 0, which never equals the expected S_IFREG | 0600.
    entry.mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
    entries.push_back(std::move(entry));
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return entries;
}

// Exit status of `program arguments...` with its output discarded; nullopt when it could not run.
std::optional<int> runQuietly(const fs::path& program, std::vector<std::string> arguments) {
  // argv[0] is the program path and argv ends in the null pointer posix_spawn needs; the strings
  // live in arguments until the spawn returns.
  arguments.insert(arguments.begin(), program.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 are opened on /dev/null so the tool's output stays out of the test log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  // waitpid is retried whenever a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives nullopt, which never equals the expected exit status 0.
  return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
}

// An outside reader's opinion of the archive: `unzip -t`, else Python's zipfile, else only the
// libzip consistency check that readArchive makes.
void expectOutsideReaderAccepts(const fs::path& archive) {
  // When neither tool is installed, readArchive's consistency check is the only check.
  if (const auto unzip = testing::ServiceProcess::find("unzip")) {
    EXPECT_EQ(runQuietly(*unzip, {"-tqq", archive.string()}), 0) << "unzip -t rejects " << archive;
  } else if (const auto python = testing::ServiceProcess::find("python3")) {
    EXPECT_EQ(runQuietly(*python, {"-m", "zipfile", "-t", archive.string()}), 0) << "zipfile rejects " << archive;
  }
}

SupportDiagnosticPackage package() {
  const FakeClock clock;
  return SupportDiagnosticPackage::create("1.4 (212)", true, false, 0, {}, clock);
}

std::string jsonText(const SupportDiagnosticPackage& package) {
  const auto json = package.renderJSON();
  // Empty when rendering fails, which cannot match an entry that holds real JSON.
  return json ? std::string(json->begin(), json->end()) : std::string();
}

// The job's two steps in turn, with no deadline between them.
SupportArchiveResult writeNow(const SupportArchive::Contents& contents, const fs::path& destination,
                              SupportArchive::SaveState& state, std::size_t maxArchiveBytes = SupportArchive::kMaxBytes) {
  // build's result goes straight into commit on the calling thread, so these cases test the job
  // with no queue and no deadline; maxArchiveBytes caps the archive read back after building.
  return SupportArchive::commit(SupportArchive::build(contents, state, maxArchiveBytes), destination, state);
}

// Every save runs over a temporary directory of its own, which must be empty again afterwards:
// no case, successful or not, may leave a scratch folder behind.
class SupportArchiveTest : public ::testing::Test {
 protected:
  // TMPDIR points at root/tmp for the fixture's lifetime; the ScopedEnvironment is held in an
  // optional so it is set only after the folder exists.
  SupportArchiveTest() {
    fs::create_directory(temporary);
    tmpdir.emplace("TMPDIR", temporary.string());
  }
  void TearDown() override {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(temporary)) left.push_back(entry.path());
    // gtest streams the message only on failure, which is the only case where left has a front
    // element.
    EXPECT_TRUE(left.empty()) << "left in the temporary directory: " << left.front();
  }

  // Limits take their default values unless a case overrides one.
  SupportArchive::Services services(SupportArchive::Limits limits = {}) { return {mainQueue, worker, limits}; }
  SupportArchiveCompletion record() {
    return [this](SupportArchiveResult result) { results.push_back(std::move(result)); };
  }
  void runWorkerThenMain() {
    // The worker runs first because its jobs post their completions to the main queue.
    worker.runAll();
    mainQueue.runUntilIdle();
  }

  TemporaryFolder root;
  fs::path temporary = root / "tmp";
  std::optional<ScopedEnvironment> tmpdir;
  ManualMainQueue mainQueue;
  ManualSerialQueue worker;
  std::vector<SupportArchiveResult> results;
};

TEST_F(SupportArchiveTest, ReplacesTheDestinationWithExactlyTheTwoRenderings) {
  const auto report = package();
  const auto destination = root / "Orvelo-support.zip";
  const auto second = root / "again.zip";
  writeText(destination, "an older report");

  // writeArchive renders the package and starts a save. Until the worker runs, no completion
  // arrives and the old file stays in place.
  report.writeArchive(destination, services(), record());
  mainQueue.runUntilIdle();
  EXPECT_TRUE(results.empty()) << "the save waits for its worker";
  EXPECT_EQ(readText(destination), "an older report");
  runWorkerThenMain();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].has_value()) << results[0].error().message;

  expectOutsideReaderAccepts(destination);
  // Extracted, each entry is readable by its owner only.
  const std::vector<ArchiveEntry> expected = {{SupportArchive::kTextEntryName, report.renderText(), 0, S_IFREG | 0600},
                                              {SupportArchive::kJsonEntryName, jsonText(report), 0, S_IFREG | 0600}};
  EXPECT_EQ(readArchive(destination), expected);
  struct stat info{};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  // The archive file itself is owner-only as well: permission bits 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // The deadline of a save that has reported stays silent.
  mainQueue.advance(SupportArchive::kDeadlineSeconds + 1);
  EXPECT_EQ(results.size(), 1u);

  // A second save of the same package carries the same JSON: its identifier and capture time are
  // the package's, not the save's.
  report.writeArchive(second, services(), record());
  runWorkerThenMain();
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[1].has_value()) << results[1].error().message;
  EXPECT_EQ(readArchive(second), expected);
}

TEST_F(SupportArchiveTest, RefusesWhatItCannotRenderOrWhatIsTooLargeBeforeAnyWork) {
  struct Case {
    const char* name;
    std::string text;
    Expected<std::vector<std::uint8_t>, JsonError> json;
    std::size_t maxContentBytes;
    std::optional<Kind> failure;
  };
  const std::vector<std::uint8_t> json = {'{', '}'};
  // Content size is text plus JSON, 4 + 2 = 6 bytes, so a limit of 5 refuses and a limit of 6
  // accepts.
  const std::vector<Case> cases = {
      {"JSON rendering failed", "text", Unexpected(JsonError{"touchSurfaceProbe.delay", "not a finite number"}),
       SupportArchive::kMaxBytes, Kind::renderingFailed},
      {"one byte over the limit", "text", json, 5, Kind::tooLarge},
      {"exactly at the limit", "text", json, 6, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    results.clear();
    const auto destination = root / "out.zip";
    writeText(destination, "kept");

    SupportArchive::save(c.text, c.json, destination, services({.maxContentBytes = c.maxContentBytes}), record());
    EXPECT_TRUE(results.empty()) << "the completion never runs inside the call";
    if (c.failure) {
      EXPECT_EQ(worker.pendingCount(), 0u) << "nothing goes to the worker";
      EXPECT_EQ(mainQueue.pendingCount(), 1u) << "the completion alone: no deadline is armed";
    }
    runWorkerThenMain();
    ASSERT_EQ(results.size(), 1u);
    if (c.failure) {
      ASSERT_FALSE(results[0].has_value());
      EXPECT_EQ(results[0].error().kind, *c.failure) << results[0].error().message;
      EXPECT_FALSE(results[0].error().message.empty());
      EXPECT_EQ(readText(destination), "kept");
    } else {
      EXPECT_TRUE(results[0].has_value()) << results[0].error().message;
      EXPECT_EQ(readArchive(destination).size(), 2u);
    }
  }
}

TEST_F(SupportArchiveTest, JobFailuresLeaveTheDestinationAsItWas) {
  const auto report = package();
  const SupportArchive::Contents contents{report.renderText(), *report.renderJSON()};
  const auto existing = root / "existing.zip";
  writeText(existing, "kept");

  {
    SCOPED_TRACE("archive over its read-back cap");
    SupportArchive::SaveState state;
    // The 64-byte cap is passed as maxArchiveBytes; the archive built from these contents goes
    // over it, so the job fails with tooLarge.
    const auto result = writeNow(contents, existing, state, 64);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::tooLarge) << result.error().message;
    EXPECT_EQ(readText(existing), "kept");
    // claimForDeadline returns false because the failing job already claimed the state, so a later
    // deadline would not report a second result.
    EXPECT_FALSE(state.claimForDeadline()) << "the job reports its own failure";
  }
  {
    SCOPED_TRACE("temporary directory missing: its parents are not made");
    // TMPDIR names a folder whose parent does not exist; the job fails with fileFailed and does
    // not create it.
    ScopedEnvironment missing("TMPDIR", (root / "gone" / "tmp").string());
    SupportArchive::SaveState state;
    const auto result = writeNow(contents, existing, state);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::fileFailed) << result.error().message;
    EXPECT_FALSE(fs::exists(root / "gone"));
    EXPECT_EQ(readText(existing), "kept");
  }
  {
    SCOPED_TRACE("destination folder not writable");
    // The scratch folder must still be possible for an unprivileged writer, as /tmp is.
    fs::permissions(root.path(), fs::perms::others_exec, fs::perm_options::add);
    // The scratch folder gets mode 1777 like /tmp, and root gains others_exec so an unprivileged
    // writer can reach it.
    fs::permissions(temporary, fs::perms::all | fs::perms::sticky_bit);
    const auto locked = root / "locked";
    fs::create_directory(locked);
    // Mode 0555: readable and searchable but not writable, so creating the destination inside it
    // fails.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    UnprivilegedFileAccess unprivileged;
    // Skips when the lowered privileges do not take effect, since the write would then succeed.
    if (!unprivileged.effective()) GTEST_SKIP() << "this process may write into a folder of mode 0555";
    SupportArchive::SaveState state;
    const auto result = writeNow(contents, locked / "Orvelo-support.zip", state);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::fileFailed) << result.error().message;
    // The error message must name the folder that could not be written.
    EXPECT_NE(result.error().message.find(locked.string()), std::string::npos) << result.error().message;
    // Nothing is left in the folder, not even a partial file.
    EXPECT_TRUE(fs::is_empty(locked));
  }
}

TEST_F(SupportArchiveTest, AWorkerThatMissesTheDeadlineChangesNothing) {
  const auto destination = root / "Orvelo-support.zip";
  writeText(destination, "kept");
  package().writeArchive(destination, services(), record());

  // The deadline runs on the main queue's clock alone: 0.1 s before it nothing is reported, and at
  // it a timedOut result arrives even though the worker never ran.
  mainQueue.advance(SupportArchive::kDeadlineSeconds - 0.1);
  EXPECT_TRUE(results.empty());
  mainQueue.advance(0.1);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_FALSE(results[0].has_value());
  EXPECT_EQ(results[0].error().kind, Kind::timedOut);
  // The message must state the deadline as "30 s".
  EXPECT_NE(results[0].error().message.find("30 s"), std::string::npos) << results[0].error().message;

  // The job runs late: it finds the deadline's claim, writes nothing and reports nothing more.
  runWorkerThenMain();
  // Advancing well past the deadline checks that no second completion appears.
  mainQueue.advance(60);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(readText(destination), "kept");
}

// The deadline fires after the archive was built and read back, before the commit: it reports,
// and the commit that runs afterwards neither replaces the destination nor reports again.
TEST_F(SupportArchiveTest, AJobThatCrossesTheDeadlineLeavesTheDestinationAlone) {
  const auto destination = root / "Orvelo-support.zip";
  writeText(destination, "kept");
  package().writeArchive(destination, services(), record());

  // runOne runs the build job, which queues the commit as a second job.
  ASSERT_TRUE(worker.runOne());
  ASSERT_EQ(worker.pendingCount(), 1u) << "the commit is still to run";
  // Advancing exactly kDeadlineSeconds fires the deadline, which claims the state and reports
  // timedOut.
  mainQueue.advance(SupportArchive::kDeadlineSeconds);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_FALSE(results[0].has_value());
  EXPECT_EQ(results[0].error().kind, Kind::timedOut);

  runWorkerThenMain();
  mainQueue.advance(60);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(readText(destination), "kept");
}

}  // namespace
}  // namespace orvelo
