/*
 * Reads one fixed form of key command text into a key code and at most one modifier flag. Compiled
 * commands are kept in a vector that the handle indexes, and executing a handle posts a key-down
 * and key-up pair through the event output.
 */
#include "platform/linux/LinuxSystemKeyScript.h"

#include <array>
#include <utility>

#include "foundation/AsciiText.h"
#include "output/InteractionEventIdentity.h"
#include "platform/linux/KeyTranslation.h"

namespace orvelo {

namespace {

constexpr std::string_view kPrefix = "tell application \"System Events\" to key code ";
constexpr std::string_view kUsing = " using ";
constexpr std::array<std::pair<std::string_view, EventFlags>, 4> kModifiers{{
    {"control down", EventFlag::control},
    {"command down", EventFlag::command},
    {"option down", EventFlag::option},
    {"shift down", EventFlag::shift},
}};

}  // namespace

std::optional<LinuxSystemKeyScript::KeyCommand> LinuxSystemKeyScript::parse(std::string_view source) {
  if (!source.starts_with(kPrefix)) return std::nullopt;
  source.remove_prefix(kPrefix.size());
  std::size_t digits = 0;
  std::uint32_t code = 0;
  // Example: "key code 126 using control down" gives digits 1, 2, 6, so code goes 1, 12, 126. The
  // 0xFFFF check runs after each digit: "65536" fails on its last digit, and a long run of digits
  // cannot overflow the 32-bit accumulator.
  while (digits < source.size() && ascii::isDigit(source[digits])) {
    code = code * 10 + static_cast<std::uint32_t>(source[digits] - '0');
    if (code > 0xFFFF) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  source.remove_prefix(digits);
  KeyCommand command{static_cast<std::uint16_t>(code), 0};
  // Nothing but an optional modifier clause may follow the number.
  if (!source.empty()) {
    if (!source.starts_with(kUsing)) return std::nullopt;
    source.remove_prefix(kUsing.size());
    bool known = false;
    for (const auto& [words, flag] : kModifiers) {
      // The whole remainder must equal one phrase, so two modifiers, such as "control down, shift
      // down", are rejected.
      if (source == words) {
        command.flags = flag;
        known = true;
      }
    }
    if (!known) return std::nullopt;
  }
  // Codes the key table cannot translate fail here at compile time instead of posting nothing when
  // executed.
  if (!linuxKeyFor(command.keyCode)) return std::nullopt;
  return command;
}

std::optional<SystemKeyScript::Handle> LinuxSystemKeyScript::compile(std::string_view source) {
  const auto command = parse(source);
  if (!command) return std::nullopt;
  compiled_.push_back(*command);
  // Handles count from 1, so the default handle (0) names no command.
  return Handle{compiled_.size()};
}

void LinuxSystemKeyScript::execute(Handle handle) {
  // Handle 0 and any id past the end are ignored.
  if (handle.id == 0 || handle.id > compiled_.size()) return;
  post(compiled_[handle.id - 1]);
}

void LinuxSystemKeyScript::post(const KeyCommand& command) {
  if (!output_) return;
  EventSource source;
  InteractionEventIdentity::tag(source);
  auto down = output_->createKeyboardEvent(source, command.keyCode, true);
  auto up = output_->createKeyboardEvent(source, command.keyCode, false);
  // If either event cannot be created, neither is posted, so no key is left held down.
  if (!down || !up) return;
  // Both events carry the modifier, so the release matches the press.
  down->flags = command.flags;
  up->flags = command.flags;
  output_->post(*down);
  output_->post(*up);
}

}  // namespace orvelo
