/*
 * Tests LinuxSystemKeyScript, which accepts only exact System Events key-code text and turns it
 * into key presses on an EventOutput. parse maps the text to a key code and modifier flags, or
 * refuses it. compile gives a handle only for text that parses. execute then posts a key-down and
 * a key-up marked as the driver's own events.
 */
#include "platform/linux/LinuxSystemKeyScript.h"

#include <gtest/gtest.h>

#include "output/InteractionEventIdentity.h"
#include "platform/sim/SimEventOutput.h"

namespace orvelo {
namespace {

using Command = LinuxSystemKeyScript::KeyCommand;

TEST(LinuxSystemKeyScript, ReadsTheKeyCommandsEventOutputWrites) {
  const std::string prefix = "tell application \"System Events\" to key code ";
  // Parsing is strict: any text after the code or the modifier clause, a code outside 0 to 65535,
  // or one the key table lacks refuses the whole script.
  const std::vector<std::pair<std::string, std::optional<Command>>> cases{
      {prefix + "126 using control down", Command{126, EventFlag::control}},
      {prefix + "123 using command down", Command{123, EventFlag::command}},
      {prefix + "125", Command{125, 0}},
      {prefix + "126 using control down ", std::nullopt},     // trailing text
      {prefix + "126 using hyper down", std::nullopt},        // unknown modifier
      {prefix + "126; do shell script \"x\"", std::nullopt},  // anything else after the code
      {prefix + "-1", std::nullopt},
      {prefix + "65536", std::nullopt},
      {prefix + "999", std::nullopt},  // a code the key table does not know
      {prefix, std::nullopt},
      {"tell application \"Finder\" to key code 126", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(LinuxSystemKeyScript::parse(text), expected) << text;
}

TEST(LinuxSystemKeyScript, RunningPostsTheKeyPairStampedAsOurOwn) {
  const auto output = std::make_shared<SimEventOutput>();
  LinuxSystemKeyScript script(output);
  EXPECT_EQ(script.compile("tell application \"System Events\" to key code 999"), std::nullopt);
  const auto up = script.compile("tell application \"System Events\" to key code 126 using control down");
  const auto left = script.compile("tell application \"System Events\" to key code 123 using control down");
  ASSERT_TRUE(up && left);
  // Each distinct script gets its own handle, so executing one never posts the other's key.
  EXPECT_NE(*up, *left);

  script.execute(*up);
  script.execute(*up);
  ASSERT_EQ(output->posted().size(), 4u);
  // Two runs of up post down, up, down, up in that order, each carrying the code and flag the
  // script named.
  for (std::size_t i = 0; i < 4; ++i) {
    const SynthEvent& event = output->posted()[i];
    EXPECT_EQ(event.type, i % 2 == 0 ? SynthEvent::Type::keyDown : SynthEvent::Type::keyUp);
    EXPECT_EQ(event.keyCode, 126);
    EXPECT_EQ(event.flags, EventFlag::control);
    EXPECT_TRUE(InteractionEventIdentity::isOwnEvent(event));
  }

  // Unknown handles do nothing; when the key-up cannot be made, not even the key-down is posted.
  output->clearRecords();
  script.execute({});
  script.execute({.id = 99});
  // The left script is run with creations refused, and posted stays empty although the key-down
  // alone could have been made.
  output->refuseCreations(1, 1);
  script.execute(*left);
  EXPECT_TRUE(output->posted().empty());
}

}  // namespace
}  // namespace orvelo
