/*
 * Reads single arguments out of logind messages with sd_bus_message_read, turning a short or
 * mistyped message into an empty result instead of a default value.
 */
#include "platform/linux/LogindReplies.h"

#include <cerrno>

namespace orvelo::logindread {

std::optional<bool> sleeping(sd_bus_message* message) {
  int value = 0;
  // 0: the message ended before its argument, which must not read as "woke up".
  if (sd_bus_message_read(message, "b", &value) <= 0) return std::nullopt;
  return value != 0;
}

Expected<int, int> inhibitorDescriptor(sd_bus_message* message) {
  int fd = -1;
  const int read = sd_bus_message_read(message, "h", &fd);
  if (read < 0) return Unexpected(read);
  // A zero read means the argument was absent; that case, like a negative descriptor, becomes
  // -EBADMSG.
  if (read == 0 || fd < 0) return Unexpected(-EBADMSG);
  return fd;
}

std::optional<std::string> sessionPath(sd_bus_message* message) {
  const char* path = nullptr;
  if (sd_bus_message_read(message, "o", &path) <= 0 || path == nullptr) return std::nullopt;
  return std::string(path);
}

}  // namespace orvelo::logindread
