#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace orvelo::testing {

namespace {

constexpr int kDisplayFd = 3;

std::string readLog(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for the child to end, for at most `timeout`; whether it ended.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd watch{pidfd, POLLIN, 0};
    ::poll(&watch, 1, static_cast<int>(timeout.count()));
    ::close(pidfd);
  }
  const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
  return done == pid || (done < 0 && errno == ECHILD);
}

}  // namespace

std::optional<std::filesystem::path> XvfbServer::program() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const auto candidate = std::filesystem::path(folder) / "Xvfb";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

Expected<std::unique_ptr<XvfbServer>, std::string> XvfbServer::start(int width, int height,
                                                                      std::chrono::seconds timeout) {
  const auto path = program();
  if (!path) return Unexpected(std::string("Xvfb is not installed"));

  std::string logPattern = (std::filesystem::temp_directory_path() / "orvelo-xvfb-XXXXXX").string();
  const int logFd = ::mkstemp(logPattern.data());
  if (logFd < 0) return Unexpected(std::string("mkstemp: ") + std::strerror(errno));
  ::close(logFd);
  const std::filesystem::path logFile = logPattern;

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Unexpected(std::string("pipe: ") + std::strerror(errno));
  // The write end becomes descriptor 3 of the server (dup2 clears close-on-exec).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_APPEND, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_APPEND, 0);
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args{path->string(), "-displayfd", std::to_string(kDisplayFd), "-nolisten", "tcp",
                                "-noreset", "-screen", "0", geometry};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A pipe whose write end already is descriptor 3 would keep close-on-exec through a no-op dup2.
  const int spawned = fds[1] == kDisplayFd ? EBADF : ::posix_spawn(&pid, path->c_str(), &actions, nullptr,
                                                                     argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    std::filesystem::remove(logFile);
    return Unexpected(std::string("cannot start Xvfb: ") + std::strerror(spawned));
  }
  std::unique_ptr<XvfbServer> server(new XvfbServer(pid, "", logFile));

  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::close(fds[0]);
      return Unexpected("Xvfb did not announce a display within " + std::to_string(timeout.count()) + " s: " +
                        readLog(logFile));
    }
    pollfd watch{fds[0], POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[16];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fds[0]);
      server->stop();
      return Unexpected("Xvfb exited before announcing a display: " + readLog(logFile));
    }
    number.append(buffer, static_cast<std::size_t>(got));
    if (const auto end = number.find('\n'); end != std::string::npos) {
      number.resize(end);
      break;
    }
  }
  ::close(fds[0]);
  server->displayName_ = ":" + number;
  return server;
}

XvfbServer::XvfbServer(pid_t pid, std::string displayName, std::filesystem::path logFile)
    : pid_(pid), displayName_(std::move(displayName)), logFile_(std::move(logFile)) {}

void XvfbServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!reap(pid_, std::chrono::seconds(10))) {
    ::kill(pid_, SIGKILL);
    reap(pid_, std::chrono::seconds(10));
  }
  pid_ = 0;
}

XvfbServer::~XvfbServer() {
  stop();
  std::error_code ignored;
  std::filesystem::remove(logFile_, ignored);
}

}  // namespace orvelo::testing
