// AT-SPI replies come from whatever application owns the focused window: any values of any type
// where a name, a list of children, a state set or the extents were asked for. Replies of fuzzed
// contents are read by every reader the accessibility adapter uses, alone and one after another
// as a reply of several fields is read: none may crash, return more than its cap, or accept a
// reply of another shape.
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/AtspiBus.h"
#include "support/FuzzInput.h"

namespace {

using namespace orvelo;

// A bus that never connects: messages are built and sealed on it, never sent.
sd_bus* scratchBus() {
  static sd_bus* bus = [] {
    sd_bus* made = nullptr;
    int fds[2];
    if (sd_bus_new(&made) < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) return made;
    sd_bus_set_fd(made, fds[0], fds[0]);
    sd_bus_start(made);
    return made;
  }();
  return bus;
}

std::string text(fuzzing::ByteReader& in) {
  const auto bytes = in.bytes(in.byte() % 40);
  return std::string(bytes.begin(), bytes.end());
}

// Appends one fuzzed item; sd-bus refuses what is not valid for its type (a string that is not
// UTF-8, a malformed object path), which then is simply missing from the reply.
void appendItem(sd_bus_message* m, fuzzing::ByteReader& in, int depth) {
  switch (in.byte() % 12) {
    case 0:
      sd_bus_message_append(m, "s", text(in).c_str());
      break;
    case 1: {
      const std::string path = "/" + text(in);
      sd_bus_message_append(m, "o", path.c_str());
      break;
    }
    case 2:
      sd_bus_message_append(m, "i", static_cast<std::int32_t>(in.u16() << 16 | in.u16()));
      break;
    case 3:
      sd_bus_message_append(m, "u", static_cast<std::uint32_t>(in.u16() << 16 | in.u16()));
      break;
    case 4:
      sd_bus_message_append(m, "b", static_cast<int>(in.byte() & 1));
      break;
    case 5:
      sd_bus_message_append(m, "d", static_cast<double>(static_cast<std::int16_t>(in.u16())) / 7.0);
      break;
    case 6: {
      const std::string name = text(in);
      const std::string path = "/" + text(in);
      sd_bus_message_append(m, "(so)", name.c_str(), path.c_str());
      break;
    }
    case 7: {
      if (sd_bus_message_open_container(m, 'a', "(so)") < 0) break;
      for (std::size_t n = in.byte() % 6; n > 0; --n) {
        const std::string name = text(in);
        sd_bus_message_append(m, "(so)", name.c_str(), "/org/a11y/atspi/accessible/1");
      }
      sd_bus_message_close_container(m);
      break;
    }
    case 8: {
      if (sd_bus_message_open_container(m, 'a', "s") < 0) break;
      for (std::size_t n = in.byte() % 6; n > 0; --n) sd_bus_message_append(m, "s", text(in).c_str());
      sd_bus_message_close_container(m);
      break;
    }
    case 9: {
      if (sd_bus_message_open_container(m, 'a', "u") < 0) break;
      for (std::size_t n = in.byte() % 6; n > 0; --n) sd_bus_message_append(m, "u", static_cast<std::uint32_t>(in.u16()));
      sd_bus_message_close_container(m);
      break;
    }
    case 10:
      sd_bus_message_append(m, "(iiii)", static_cast<std::int32_t>(static_cast<std::int16_t>(in.u16())),
                            static_cast<std::int32_t>(static_cast<std::int16_t>(in.u16())), static_cast<std::int32_t>(in.u16()),
                            static_cast<std::int32_t>(in.u16()));
      break;
    case 11:
      if (depth < 2 && sd_bus_message_open_container(m, 'v', "(so)") >= 0) {
        sd_bus_message_append(m, "(so)", text(in).c_str(), "/a");
        sd_bus_message_close_container(m);
      }
      break;
  }
}

// Runs reader `which` on the message at its read position.
void read(sd_bus_message* m, std::uint8_t which) {
  switch (which % 9) {
    case 0:
      if (const auto s = atspiread::string(m); s && s->size() > atspi::kMaxNameBytes) __builtin_trap();
      break;
    case 1:
      if (const auto s = atspiread::string(m, 8); s && s->size() > 8) __builtin_trap();
      break;
    case 2:
      (void)atspiread::int32(m);
      break;
    case 3:
      (void)atspiread::boolean(m);
      break;
    case 4:
      (void)atspiread::number(m);
      break;
    case 5:
      if (const auto ref = atspiread::objectRef(m); ref && ref->busName.size() > atspi::kMaxNameBytes) __builtin_trap();
      break;
    case 6:
      if (const auto refs = atspiread::objectRefs(m, 3); refs && refs->size() > 3) __builtin_trap();
      break;
    case 7:
      if (const auto list = atspiread::strings(m, 3); list && list->size() > 3) __builtin_trap();
      if (const auto values = atspiread::uint32s(m, 3); values && values->size() > 3) __builtin_trap();
      break;
    case 8:
      (void)atspiread::extents(m);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sd_bus* bus = scratchBus();
  if (bus == nullptr) return 0;
  fuzzing::ByteReader in{{data, size}};
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_signal(bus, &m, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "Reply") < 0) {
    return 0;
  }
  for (std::size_t n = in.byte() % 6; n > 0 && !in.rest.empty(); --n) appendItem(m, in, 0);
  if (sd_bus_message_seal(m, 1, 0) >= 0) {
    // Every reader on the whole reply, then a fuzzed sequence of readers as a reply of several
    // fields is read.
    for (std::uint8_t which = 0; which < 9; ++which) {
      sd_bus_message_rewind(m, 1);
      read(m, which);
    }
    sd_bus_message_rewind(m, 1);
    for (std::size_t n = 0; n < 8 && !in.rest.empty(); ++n) read(m, in.byte());
  }
  sd_bus_message_unref(m);
  return 0;
}
