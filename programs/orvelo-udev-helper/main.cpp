// orvelo-udev-helper: installs one of Orvelo's udev access rules and reloads udev. Run as root
// through pkexec by the "Allow Access" window, with the rule's numbers as separate arguments:
//   orvelo-udev-helper touchscreen BBBB VVVV PPPP [II]
//   orvelo-udev-helper uinput
// It writes only the one rule file those numbers name under /etc/udev/rules.d, then runs udevadm
// at its fixed path (never a shell). Anything else is refused with status 2 and nothing written.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/UdevAccessRules.h"

namespace {

constexpr int kRefused = 2;

bool writeAtomically(const std::filesystem::path& target, const std::string& text) {
  const auto temporary = target.string() + ".tmp";
  (void)::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::cerr << "orvelo-udev-helper: cannot create " << temporary << ": " << std::strerror(errno) << "\n";
    return false;
  }
  std::string_view left = text;
  while (!left.empty()) {
    const ssize_t written = ::write(fd, left.data(), left.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      std::cerr << "orvelo-udev-helper: cannot write " << temporary << ": " << std::strerror(errno) << "\n";
      ::close(fd);
      (void)::unlink(temporary.c_str());
      return false;
    }
    left.remove_prefix(static_cast<std::size_t>(written));
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temporary.c_str(), target.c_str()) != 0) {
    std::cerr << "orvelo-udev-helper: cannot install " << target << ": " << std::strerror(errno) << "\n";
    (void)::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Runs udevadm with `arguments`; true when it ended with status 0.
bool udevadm(std::vector<std::string> arguments) {
  std::string program;
  for (const char* candidate : {"/usr/bin/udevadm", "/bin/udevadm", "/usr/sbin/udevadm", "/sbin/udevadm"}) {
    if (::access(candidate, X_OK) == 0) {
      program = candidate;
      break;
    }
  }
  if (program.empty()) {
    std::cerr << "orvelo-udev-helper: udevadm is not installed\n";
    return false;
  }
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    char* const environment[] = {nullptr};
    ::execve(program.c_str(), argv.data(), environment);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto request = orvelo::parseHelperArguments(arguments);
  if (!request) {
    std::cerr << "orvelo-udev-helper: refused: " << request.error() << "\n";
    return kRefused;
  }
  if (::geteuid() != 0) {
    std::cerr << "orvelo-udev-helper: must run as root (through pkexec)\n";
    return kRefused;
  }
  const auto rule = orvelo::ruleFor(*request);
  const std::filesystem::path target = std::filesystem::path(orvelo::kUdevRulesFolder) / rule.fileName;
  if (!writeAtomically(target, rule.text)) return EXIT_FAILURE;
  if (!udevadm({"control", "--reload"})) {
    std::cerr << "orvelo-udev-helper: installed " << target << " but udev did not reload\n";
    return EXIT_FAILURE;
  }
  const bool uinput = !request->touchscreen;
  std::vector<std::string> trigger{"trigger", "--action=change"};
  for (const char* subsystem : uinput ? std::vector<const char*>{"misc"} : std::vector<const char*>{"hidraw", "input"}) {
    trigger.push_back(std::string("--subsystem-match=") + subsystem);
  }
  if (!udevadm(trigger)) {
    std::cerr << "orvelo-udev-helper: installed " << target << " but udev did not apply it\n";
    return EXIT_FAILURE;
  }
  std::cout << "Installed " << target.string() << "\n";
  return EXIT_SUCCESS;
}
