#pragma once
// Lets a test check file permissions as an unprivileged user would meet them, even when the tests
// run as root (as CI does), whose file access ignores modes.

#include <sys/fsuid.h>
#include <unistd.h>

namespace orvelo::testing {

// For its lifetime, file access from this thread is checked as for an unprivileged user, so
// folder permissions hold even for root (whose other capabilities stay). False from
// `effective()` when the access rights could not be dropped.
class UnprivilegedFileAccess {
 public:
  UnprivilegedFileAccess() {
    if (::geteuid() != 0) return;
    constexpr uid_t kNobody = 65534;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
    dropped_ = static_cast<uid_t>(::setfsuid(kNobody)) == kNobody;
  }
  ~UnprivilegedFileAccess() {
    if (::geteuid() != 0) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  UnprivilegedFileAccess(const UnprivilegedFileAccess&) = delete;
  UnprivilegedFileAccess& operator=(const UnprivilegedFileAccess&) = delete;

  bool effective() const { return ::geteuid() != 0 || dropped_; }

 private:
  bool dropped_ = false;
};

}  // namespace orvelo::testing
