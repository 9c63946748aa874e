// logind's signals and answers come over the system bus from whoever owns the name there: any
// arguments of any type where PrepareForSleep's flag, Inhibit's descriptor or GetSessionByPID's
// session path were expected. Messages of fuzzed contents are read as the adapters read them:
// none may crash, and only an argument of the expected type reads as an answer.
#include <fcntl.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/LogindReplies.h"
#include "support/FuzzInput.h"

namespace {

// A bus that never connects, able to carry descriptors: messages are built and sealed on it,
// never sent.
sd_bus* scratchBus() {
  static sd_bus* bus = [] {
    sd_bus* made = nullptr;
    int fds[2];
    if (sd_bus_new(&made) < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) return made;
    sd_bus_set_fd(made, fds[0], fds[0]);
    sd_bus_negotiate_fds(made, 1);
    sd_bus_start(made);
    return made;
  }();
  return bus;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  static const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  sd_bus* bus = scratchBus();
  if (bus == nullptr) return 0;
  fuzzing::ByteReader in{{data, size}};
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_signal(bus, &m, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep") < 0) {
    return 0;
  }
  char first = 0;  // the type of the first argument
  for (std::size_t n = in.byte() % 4; n > 0 && !in.rest.empty(); --n) {
    const auto bytes = in.bytes(in.byte() % 32);
    const std::string text(bytes.begin(), bytes.end());
    const std::string path = "/" + text;
    int appended = -1;
    char type = 0;
    switch (in.byte() % 6) {
      case 0:
        appended = sd_bus_message_append(m, "b", static_cast<int>(in.byte() & 1));
        type = 'b';
        break;
      case 1:
        appended = sd_bus_message_append(m, "h", descriptor);
        type = 'h';
        break;
      case 2:
        appended = sd_bus_message_append(m, "o", path.c_str());
        type = 'o';
        break;
      case 3:
        appended = sd_bus_message_append(m, "s", text.c_str());
        type = 's';
        break;
      case 4:
        appended = sd_bus_message_append(m, "u", static_cast<std::uint32_t>(in.u16()));
        type = 'u';
        break;
      case 5:
        appended = sd_bus_message_append(m, "(bo)", static_cast<int>(in.byte() & 1), path.c_str());
        type = 'r';
        break;
    }
    if (appended >= 0 && first == 0) first = type;
  }
  if (sd_bus_message_seal(m, 1, 0) >= 0) {
    sd_bus_message_rewind(m, 1);
    if (logindread::sleeping(m).has_value() != (first == 'b')) __builtin_trap();
    sd_bus_message_rewind(m, 1);
    const auto fd = logindread::inhibitorDescriptor(m);
    if (fd.has_value() != (first == 'h') || (fd && *fd < 0)) __builtin_trap();
    sd_bus_message_rewind(m, 1);
    const auto session = logindread::sessionPath(m);
    if (session.has_value() != (first == 'o') || (session && !session->starts_with('/'))) __builtin_trap();
  }
  sd_bus_message_unref(m);
  return 0;
}
