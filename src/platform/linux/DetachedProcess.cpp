/*
 * Looks up a program and starts it through a double fork, answering whether the exec happened. The
 * intermediate child forks the real process and exits at once, so the caller reaps only it. A
 * close-on-exec pipe carries an errno back if a fork or the exec fails, and closes without data
 * when the exec succeeds.
 */
#include "platform/linux/DetachedProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace orvelo {

std::optional<std::string> findProgram(const std::string& program) {
  if (program.empty()) return std::nullopt;
  // A name containing a slash is a path and is not searched for on PATH.
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), X_OK) == 0) return program;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  // Without PATH a fixed list is searched; empty entries are skipped, not read as the current
  // folder.
  std::stringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

Expected<void, std::string> spawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
  const auto path = findProgram(program);
  if (!path) return Unexpected(program + " was not found or is not executable");
  // Everything the children need is prepared here: after fork only async-signal-safe calls.
  std::vector<std::string> strings{*path};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into strings, which must stay unchanged until execve.
  for (auto& text : strings) argv.push_back(text.data());
  argv.push_back(nullptr);

  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return Unexpected(std::string("pipe: ") + std::strerror(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(status[0]);
    ::close(status[1]);
    return Unexpected(std::string("fork: ") + std::strerror(error));
  }
  if (child == 0) {
    ::close(status[0]);
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(status[1], &error, sizeof error);
      }
      ::_exit(0);
    }
    ::setsid();
    // Standard error stays inherited. The descriptor is closed unless it landed on one of the
    // three standard numbers.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
    ::execve(argv[0], argv.data(), environ);
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(status[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(status[1]);
  // Reaps the intermediate child, which exits at once, retrying when a signal interrupts.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // Closed without a word once the exec succeeded (close-on-exec); an errno otherwise.
  int error = 0;
  ssize_t got = 0;
  // Returns once every write end has closed: the parent's, the intermediate child's by exit, and
  // the grandchild's by exec or exit.
  do {
    got = ::read(status[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(status[0]);
  // Any bytes mean an errno was sent, e.g. ENOENT becomes "cannot start <path>: No such file or
  // directory".
  if (got > 0) return Unexpected("cannot start " + *path + ": " + std::strerror(error));
  return {};
}

}  // namespace orvelo
