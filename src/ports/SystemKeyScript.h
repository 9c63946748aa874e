#pragma once
// Key commands for the desktop itself, written as short script texts ("tell application \"System
// Events\" to key code 126 using control down"). Some shortcuts (switching spaces, showing every
// window) are honoured only when they come through the desktop's own scripting service rather
// than as synthesized key events; event output sends those through this port.
//
// A text is compiled once into a handle and the handle run as often as needed. Compilation
// answers nothing when no script object can be made for the text at all; a text that is made but
// does not compile cleanly still gets a handle, and running it simply does nothing useful.
// Running reports nothing: callers ignore script errors. Handles stay valid for the life of the
// port that made them.
//
// Callers build texts only from fixed words and integer key codes, never from outside input.
// Main thread only; running is synchronous.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvelo {

class SystemKeyScript {
 public:
  // An opaque compiled script of one port.
  struct Handle {
    std::uint64_t id = 0;
    friend bool operator==(const Handle&, const Handle&) = default;
  };

  virtual ~SystemKeyScript() = default;

  virtual std::optional<Handle> compile(std::string_view source) = 0;
  // Runs a handle this port made; an unknown handle does nothing.
  virtual void execute(Handle handle) = 0;
};

}  // namespace orvelo
