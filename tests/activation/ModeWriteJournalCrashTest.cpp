// The journal across processes: a writer killed at every step boundary, a lease held by a live
// process, and a folder the journal may not change. Each case forks; a child that must die stops
// itself with SIGKILL exactly at the named boundary, so nothing depends on timing.

#include "activation/ModeWriteJournal.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "activation/JournalFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using Step = ModeWriteJournal::Step;

enum class ChildEnd { killed, exited, other };

// Runs `body` in a child process and waits for it. The child never returns into the test.
ChildEnd runChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return ChildEnd::other;
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::killed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ChildEnd::exited;
  return ChildEnd::other;
}

// A journal that kills its own process when it reaches `killAt`.
Journal dyingAt(const std::filesystem::path& directory, std::optional<Step> killAt) {
  return Journal(directory, [killAt](Step step) {
    if (step == killAt) ::raise(SIGKILL);
  });
}

TEST(ModeWriteJournalCrash, AWriterKilledAtAnyStepLeavesAStateTheNextReconciliationResolves) {
  enum class Operation {
    reserve,            // the reservation before a write
    reserveThenWrite,   // a completed reservation, then the changed report written; killed after
    clearAfterRestore,  // reservation, write, restore of the original report, clear
    retiringReconcile,  // a reconciliation that moves the record aside on a reviewed baseline
  };
  enum class Left { nothing, record, retired };
  struct Case {
    const char* name;
    Operation operation;
    std::optional<Step> killAt;
    // What the controller reports afterwards, as the kill point implies.
    Bytes controller;
    std::optional<Recovery> answer;
    Left left;  // after the fresh journal's answer
  };
  const Case cases[] = {
      {"reserve: folder ready", Operation::reserve, Step::folderReady, kOriginal, std::nullopt, Left::nothing},
      {"reserve: lease taken", Operation::reserve, Step::leaseTaken, kOriginal, std::nullopt, Left::nothing},
      {"reserve: absence checked", Operation::reserve, Step::absenceChecked, kOriginal, std::nullopt, Left::nothing},
      {"reserve: record written, device not yet", Operation::reserve, Step::recordWritten, kOriginal,
       Recovery::originalModeConfirmed, Left::nothing},
      {"device written", Operation::reserveThenWrite, std::nullopt, kChanged,
       Recovery::originalModeOrConnectionUnverified, Left::record},
      {"clear: record removed", Operation::clearAfterRestore, Step::recordRemoved, kOriginal, std::nullopt,
       Left::nothing},
      {"retiring reconcile: lease taken", Operation::retiringReconcile, Step::leaseTaken, kOriginal,
       Recovery::profileBaselineConfirmed, Left::retired},
      {"retiring reconcile: record retired", Operation::retiringReconcile, Step::recordRetired, kOriginal,
       std::nullopt, Left::retired},
  };
  const Parts attachmentsOnly{std::nullopt, attachmentPart(), usbPart()};
  const Parts attachmentsAfterRestart{std::nullopt, attachmentPart(kBootB), usbPart(kBootB)};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const std::filesystem::path support = folder.path() / "support";
    // The parts the surviving process and the fresh one see.
    Parts parts = allParts();
    std::optional<Bytes> baseline;
    if (c.operation == Operation::retiringReconcile) {
      ASSERT_TRUE(reserve(Journal(support), attachmentsOnly));
      parts = attachmentsAfterRestart;
      baseline = kOriginal;
    }

    const auto end = runChild([&] {
      const Journal journal = dyingAt(support, c.killAt);
      switch (c.operation) {
        case Operation::reserve:
          (void)reserve(journal, parts);
          break;
        case Operation::reserveThenWrite:
          if (reserve(journal, parts)) ::raise(SIGKILL);
          break;
        case Operation::clearAfterRestore:
          if (auto lease = reserve(journal, parts)) lease->clear();
          break;
        case Operation::retiringReconcile:
          (void)reconcile(journal, parts, kOriginal, baseline);
          break;
      }
    });
    ASSERT_EQ(end, ChildEnd::killed) << "the child never reached its kill point";

    const Journal fresh(support);
    EXPECT_TRUE(Journal::Lease::acquire(recordPath(fresh))) << "the kill released the lock";
    EXPECT_EQ(reconcile(fresh, parts, c.controller, baseline), c.answer);
    EXPECT_EQ(fresh.hasRecord(kJournalVendor, kJournalProduct), c.left == Left::record);
    EXPECT_EQ(retiredRecords(fresh).size(), c.left == Left::retired ? 1u : 0u);
    if (c.left != Left::record) {
      // Nothing stands in the way of the next write.
      EXPECT_TRUE(reserve(fresh, allParts()));
    }
  }
}

TEST(ModeWriteJournalCrash, ALeaseHeldByAnotherProcessRefusesReservationAndReconciliation) {
  TemporaryFolder folder;
  const Journal journal(folder.path());
  ASSERT_TRUE(files::createDirectories(journal.folder(), 0700));
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    auto lease = Journal::Lease::acquire(recordPath(journal));
    const char held = lease ? 'y' : 'n';
    (void)!::write(ready[1], &held, 1);
    char ignored;
    (void)!::read(release[0], &ignored, 1);  // returns when the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');

  EXPECT_FALSE(reserve(journal, allParts()));
  EXPECT_FALSE(journal.hasRecord(kJournalVendor, kJournalProduct)) << "a refused reservation writes nothing";
  // A record the other process is working on.
  Journal::Record record;
  record.salt = Uuid::random();
  record.reportID = kReportID;
  record.originalDigest = Journal::digest(record.salt, unitPart(), kReportID, kOriginal);
  ASSERT_TRUE(files::writeFileAtomically(recordPath(journal), record.encode(), 0600));
  EXPECT_EQ(reconcile(journal, allParts(), kOriginal), Recovery::recordUnavailable);
  EXPECT_TRUE(journal.hasRecord(kJournalVendor, kJournalProduct));

  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(ready[0]);
  EXPECT_EQ(reconcile(journal, allParts(), kOriginal), Recovery::originalModeConfirmed);
}

// Gives the tree to an unprivileged user and drops to it: root may change any folder.
bool becomeUnprivilegedOwnerOf(const std::filesystem::path& root) {
  if (::geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  if (::lchown(root.c_str(), kNobody, kNobody) != 0) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return false;
  }
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

TEST(ModeWriteJournalCrash, AFolderTheJournalMayNotChangeKeepsEveryRecord) {
  TemporaryFolder folder;
  const Journal journal(folder.path());
  const Parts attachmentsOnly{std::nullopt, attachmentPart(), usbPart()};
  const Parts attachmentsAfterRestart{std::nullopt, attachmentPart(kBootB), usbPart(kBootB)};
  const auto reserveModel = [&](std::int64_t product, const Parts& parts) {
    return journal.reserve(kJournalVendor, product, kReportID, kOriginal, parts.unit, parts.attachment, parts.usb);
  };
  ASSERT_TRUE(reserveModel(5, allParts()));        // to be confirmed: removal fails
  ASSERT_TRUE(reserveModel(6, attachmentsOnly));   // to be retired: the move fails
  ASSERT_TRUE(reserveModel(8, allParts()));        // copied below without its lock file
  std::filesystem::copy_file(*journal.recordURL(kJournalVendor, 8), *journal.recordURL(kJournalVendor, 9));

  int results[2];
  ASSERT_EQ(::pipe(results), 0);
  const auto end = runChild([&] {
    ::close(results[0]);
    std::string out;
    if (!becomeUnprivilegedOwnerOf(folder.path()) || ::chmod(journal.folder().c_str(), 0500) != 0) {
      out = "setup failed";
    } else if (const int probe = ::open((journal.folder() / "probe").c_str(), O_CREAT | O_WRONLY, 0600); probe >= 0) {
      out = "folder still writable";
    } else {
      const auto ask = [&](std::int64_t product, const Parts& parts, std::optional<Bytes> baseline) {
        const auto answer = journal.reconcile(kJournalVendor, product, parts.unit, parts.attachment, parts.usb,
                                              answering(baseline), answering(kOriginal));
        return std::string(answer ? toString(*answer) : "none");
      };
      out = ask(5, allParts(), std::nullopt) + " " + ask(6, attachmentsAfterRestart, kOriginal) + " " +
            ask(9, allParts(), std::nullopt) + " " + (reserveModel(7, allParts()) ? "reserved" : "refused");
    }
    (void)!::write(results[1], out.data(), out.size());
  });
  ::close(results[1]);
  std::string out;
  char buffer[256];
  for (ssize_t got; (got = ::read(results[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
  ::close(results[0]);
  ASSERT_EQ(end, ChildEnd::exited);
  if (out == "folder still writable") GTEST_SKIP() << "this process may write into a folder of mode 0500";

  // A failed removal or move, and a lock file that cannot be created, all answer that the record
  // could not be accessed; a reservation needing a new lock file is refused.
  EXPECT_EQ(out, "recordUnavailable recordUnavailable recordUnavailable refused");
  for (const std::int64_t product : {5, 6, 9}) EXPECT_TRUE(journal.hasRecord(kJournalVendor, product)) << product;
  EXPECT_TRUE(retiredRecords(journal).empty());
  EXPECT_FALSE(journal.hasRecord(kJournalVendor, 7));
}

}  // namespace
}  // namespace orvelo
