#pragma once
// Desktop key commands on Linux. There is no scripting service to hand them to, so a command text
// ("tell application \"System Events\" to key code 126 using control down") is read for the key
// it names and the modifier it holds, and running it posts that key as a key-down and key-up pair
// through event output, stamped as the driver's own like every other event it posts (the output's
// DesktopIntents then turn Control-arrow into the desktop's overview and workspace shortcuts).
//
// Compiling answers nothing for a text that is not such a command, or whose key code the key
// table does not know; callers log that. Handles stay valid for the life of this object.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ports/EventOutput.h"
#include "ports/SystemKeyScript.h"

namespace orvelo {

class LinuxSystemKeyScript final : public SystemKeyScript {
 public:
  struct KeyCommand {
    std::uint16_t keyCode = 0;
    EventFlags flags = 0;
    friend bool operator==(const KeyCommand&, const KeyCommand&) = default;
  };

  explicit LinuxSystemKeyScript(std::shared_ptr<EventOutput> output) : output_(std::move(output)) {}

  // The key command a text names; none for any other text.
  static std::optional<KeyCommand> parse(std::string_view source);

  std::optional<Handle> compile(std::string_view source) override;
  void execute(Handle handle) override;

  // Posts a key command as execute does.
  void post(const KeyCommand& command);

 private:
  std::shared_ptr<EventOutput> output_;
  std::vector<KeyCommand> compiled_;
};

}  // namespace orvelo
