/*
 * Starts helper processes with posix_spawn and gives each a private pipe as descriptor 3 for its
 * one-line announcement. Standard input and output go either to a socket and pipe the test talks
 * through, or to /dev/null and a temporary log file; standard error always goes to the log. start,
 * readLine and reap wait only through polls bounded by a deadline. pid_ drops to 0 once the child
 * is reaped, so running, stop and the destructor become no-ops afterwards, and the destructor
 * deletes the log file after stopping.
 */
#include "support/ServiceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/linux/DetachedProcess.h"

extern char** environ;

namespace orvelo::testing {

namespace {

std::string readLog(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for the child to end, for at most `timeout`; whether it ended.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
  // The pidfd becomes readable when the child exits, so poll waits up to `timeout` without a sleep
  // loop; if pidfd_open fails there is no wait, and the single WNOHANG check below decides.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd watch{pidfd, POLLIN, 0};
    ::poll(&watch, 1, static_cast<int>(timeout.count()));
    ::close(pidfd);
  }
  // ECHILD (already reaped, or not our child) is counted as ended, so stop never loops on a gone
  // process.
  const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
  return done == pid || (done < 0 && errno == ECHILD);
}

// Resetting to -1 makes a second close of the same field do nothing, which lets stop run twice.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The text before the first '='; an entry without '=' yields the whole string, so a bare "NAME"
// override matches the inherited "NAME=...".
std::string variableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::optional<std::filesystem::path> ServiceProcess::find(const std::string& program) {
  const auto path = findProgram(program);
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

std::vector<std::string> ServiceProcess::environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = variableName(text);
    bool replaced = false;
    // Any override naming this variable drops the inherited entry, whether it sets or removes it.
    for (const auto& change : overrides) replaced = replaced || variableName(change) == name;
    if (!replaced) result.push_back(text);
  }
  // Only overrides with '=' are added back, so bare names act as removals; e.g. {HOME=/h, PATH=/p}
  // with {"PATH=/x", "HOME"} gives {PATH=/x}.
  for (const auto& change : overrides) {
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}

Expected<std::unique_ptr<ServiceProcess>, std::string> ServiceProcess::start(const std::filesystem::path& program,
                                                                            const std::vector<std::string>& arguments,
                                                                            std::chrono::seconds timeout,
                                                                            Options options) {
  const std::string name = program.filename().string();
  std::string logPattern = (std::filesystem::temp_directory_path() / ("orvelo-" + name + "-XXXXXX")).string();
  // mkstemp fills in the XXXXXX in place, so logPattern then names the real file; the child
  // reopens it with O_APPEND, so this descriptor is closed at once.
  const int logFd = ::mkstemp(logPattern.data());
  if (logFd < 0) return Unexpected(std::string("mkstemp: ") + std::strerror(errno));
  ::close(logFd);
  const std::filesystem::path logFile = logPattern;

  int fds[2];
  // O_CLOEXEC keeps both ends out of the child; only the dup2 copy at descriptor 3 survives exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Unexpected(std::string("pipe: ") + std::strerror(errno));
  int inputPipe[2] = {-1, -1};
  int outputPipe[2] = {-1, -1};
  // The input is a socket so that writing to a process that has ended fails instead of raising
  // SIGPIPE in the test.
  if (options.talks && (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPipe) != 0 ||
                        ::pipe2(outputPipe, O_CLOEXEC) != 0)) {
    const std::string reason = std::strerror(errno);
    // Descriptors never created are still -1 and are skipped.
    for (int fd : {fds[0], fds[1], inputPipe[0], inputPipe[1], outputPipe[0], outputPipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return Unexpected("pipe: " + reason);
  }
  // The write end becomes descriptor 3 of the service (dup2 clears close-on-exec).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kAnnounceFd);
  if (options.talks) {
    posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_APPEND, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_APPEND, 0);
  std::vector<std::string> args{program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environment) {
    for (auto& entry : *options.environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  pid_t pid = 0;
  // A pipe whose write end already is descriptor 3 would keep close-on-exec through a no-op dup2.
  const int spawned = fds[1] == kAnnounceFd ? EBADF
                                            : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                                                            options.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent drops its copies of the child's ends so that reads on fds[0] and outputPipe_ see
  // end-of-file once the child exits.
  closeFd(inputPipe[0]);
  closeFd(outputPipe[1]);
  // posix_spawn returns the error number rather than setting errno, hence strerror(spawned).
  if (spawned != 0) {
    ::close(fds[0]);
    closeFd(inputPipe[1]);
    closeFd(outputPipe[0]);
    std::filesystem::remove(logFile);
    return Unexpected("cannot start " + name + ": " + std::strerror(spawned));
  }
  // The object exists before the announcement wait so the failure path below can call stop to kill
  // and reap the child.
  std::unique_ptr<ServiceProcess> service(new ServiceProcess(pid, logFile));
  service->input_ = inputPipe[1];
  service->outputPipe_ = outputPipe[0];
  // A service that does not announce is returned at once; the caller waits for its readiness
  // itself.
  if (!options.announces) {
    ::close(fds[0]);
    return service;
  }

  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Recomputed every round, so retries and partial reads together never wait past `timeout`.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::close(fds[0]);
      return Unexpected(name + " did not announce itself within " + std::to_string(timeout.count()) + " s: " +
                        readLog(logFile));
    }
    pollfd watch{fds[0], POLLIN, 0};
    // A poll timeout or interruption just loops; the deadline check above ends the wait.
    if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means every write end is closed: the child exited or closed descriptor 3 before
    // writing a newline.
    if (got <= 0) {
      ::close(fds[0]);
      service->stop();
      return Unexpected(name + " exited before announcing itself: " + readLog(logFile));
    }
    line.append(buffer, static_cast<std::size_t>(got));
    // Only the first line is kept; e.g. a read of "ready\nmore" stores "ready" and drops the rest.
    if (const auto end = line.find('\n'); end != std::string::npos) {
      line.resize(end);
      break;
    }
  }
  ::close(fds[0]);
  service->announcement_ = std::move(line);
  return service;
}

ServiceProcess::ServiceProcess(pid_t pid, std::filesystem::path logFile) : pid_(pid), logFile_(std::move(logFile)) {}

std::string ServiceProcess::output() const { return readLog(logFile_); }

bool ServiceProcess::running() {
  // After a reap pid_ is 0, so later calls return false without calling waitpid.
  if (pid_ <= 0) return false;
  const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
  if (done == pid_ || (done < 0 && errno == ECHILD)) {
    pid_ = 0;
    return false;
  }
  return true;
}

Expected<void, std::string> ServiceProcess::sendLine(const std::string& line) {
  if (input_ < 0) return Unexpected(std::string("the process's input is closed"));
  const std::string text = line + "\n";
  std::size_t sent = 0;
  // send may write only part of the text, so the loop continues from `sent` until the whole line
  // is out.
  while (sent < text.size()) {
    const ssize_t wrote = ::send(input_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Unexpected("cannot write to the process: " + std::string(std::strerror(errno)));
    sent += static_cast<std::size_t>(wrote);
  }
  return {};
}

Expected<std::string, std::string> ServiceProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered lines are handed out before the closed-output check, so lines written just before
    // exit are still returned.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (outputPipe_ < 0) return Unexpected("the process closed its output: " + output());
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Unexpected("no line within " + std::to_string(timeout.count()) + " ms: " + output());
    pollfd watch{outputPipe_, POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(outputPipe_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End-of-file closes the pipe and loops once more, returning any complete buffered line or
    // else the closed-output error; a partial last line without a newline is never returned.
    if (got <= 0) {
      closeFd(outputPipe_);
      continue;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void ServiceProcess::stop() {
  // The talking descriptors are closed even when the process has already been reaped.
  closeFd(input_);
  closeFd(outputPipe_);
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // SIGTERM gets up to 10 s, then SIGKILL another 10 s; pid_ is cleared even if that second reap
  // fails.
  if (!reap(pid_, std::chrono::seconds(10))) {
    ::kill(pid_, SIGKILL);
    reap(pid_, std::chrono::seconds(10));
  }
  pid_ = 0;
}

ServiceProcess::~ServiceProcess() {
  stop();
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when the file is already gone.
  std::filesystem::remove(logFile_, ignored);
}

}  // namespace orvelo::testing
