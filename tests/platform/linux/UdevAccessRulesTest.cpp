/*
 * Checks the udev access rules for a touchscreen and for uinput: each rule has its own file name
 * and text, and the arguments given to the helper parse back into the same rule through
 * parseHelperArguments and ruleFor. The parser must refuse each malformed request with one exact
 * error text. A device's name may appear only in the help's heading, never in the rule text, shell
 * commands, file path or helper arguments.
 */
#include "platform/linux/UdevAccessRules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvelo {
namespace {

TEST(UdevAccessRules, EachControllerHasAFileOfItsOwnMatchingOnlyItsOwnNodes) {
  // bus only labels failure messages; match is the clause expected in both the hidraw line and the
  // input line of the rule.
  struct Case {
    const char* bus;
    UdevTouchscreen touchscreen;
    std::string fileName;
    std::string match;
  };
  // USB with an interface matches the modalias with upper-case IDs and the two-digit interface;
  // USB without one matches idVendor and idProduct in lower case; other buses match KERNELS with
  // the bus padded to four digits, so bus 0x18 gives 0018 in both the file name and the match.
  const std::vector<Case> cases{
      {"USB, the interface known", {.busType = 0x03, .vendorID = 0x04f3, .productID = 0x2494, .usbInterface = 0x01},
       "70-orvelo-04f3-2494-if01.rules", R"(ATTRS{modalias}=="usb:v04F3p2494d*in01*")"},
      {"USB, no interface", {.busType = 0x03, .vendorID = 0x04f3, .productID = 0x2494},
       "70-orvelo-04f3-2494.rules", R"(ATTRS{idVendor}=="04f3", ATTRS{idProduct}=="2494")"},
      {"I2C", {.busType = 0x18, .vendorID = 0x2a94, .productID = 0xd64d},
       "70-orvelo-0018-2a94-d64d.rules", R"(KERNELS=="0018:2A94:D64D.*")"},
      {"Bluetooth", {.busType = 0x05, .vendorID = 0x1234, .productID = 0x00ab},
       "70-orvelo-0005-1234-00ab.rules", R"(KERNELS=="0005:1234:00AB.*")"},
  };
  for (const auto& c : cases) {
    const auto rule = touchscreenRule(c.touchscreen);
    EXPECT_EQ(rule.fileName, c.fileName) << c.bus;
    // The rule is two lines with the same match, one tagging the hidraw node and one the input
    // node, each ending in a newline.
    EXPECT_EQ(rule.text, "SUBSYSTEM==\"hidraw\", " + c.match + ", TAG+=\"uaccess\"\nSUBSYSTEM==\"input\", " + c.match +
                             ", TAG+=\"uaccess\"\n")
        << c.bus;
    // What the window shows is what the helper installs from the arguments it is given.
    std::vector<std::string> arguments = helperArguments({c.touchscreen});
    // The views point into arguments, which stays alive for the rest of this iteration.
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    const auto parsed = parseHelperArguments(views);
    ASSERT_TRUE(parsed) << c.bus << ": " << parsed.error();
    EXPECT_EQ(ruleFor(*parsed), rule) << c.bus;
  }
  // Two controllers of one maker: two files, neither replacing the other.
  EXPECT_NE(touchscreenRule({.busType = 0x03, .vendorID = 0x04f3, .productID = 0x2494, .usbInterface = 0}).fileName,
            touchscreenRule({.busType = 0x03, .vendorID = 0x04f3, .productID = 0x2495, .usbInterface = 0}).fileName);
}

// The uinput request takes no argument, and the help's file path is the rules directory joined to
// the rule's file name.
TEST(UdevAccessRules, TheUinputRuleHasItsOwnFileAndReachesTheStaticNode) {
  const auto rule = uinputRule();
  EXPECT_EQ(rule.fileName, "70-orvelo-uinput.rules");
  EXPECT_EQ(rule.text, "KERNEL==\"uinput\", SUBSYSTEM==\"misc\", OPTIONS+=\"static_node=uinput\", TAG+=\"uaccess\"\n");
  const std::vector<std::string_view> arguments{"uinput"};
  const auto parsed = parseHelperArguments(arguments);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(ruleFor(*parsed), rule);
  EXPECT_EQ(uinputRuleHelp().filePath, "/etc/udev/rules.d/70-orvelo-uinput.rules");
}

// The texts show the parser takes exactly four lower-case hexadecimal digits for bus, vendor and
// product and exactly two for the interface, so a sign, a newline, a quote or upper case all fail,
// and a bus other than 0003 may not carry an interface.
TEST(UdevAccessRules, TheHelperRefusesAnyOtherRequestWhole) {
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases{
      {{}, "no request"},
      {{"remove", "0003", "04f3", "2494"}, "unknown request 'remove'"},
      {{"uinput", "extra"}, "uinput takes no argument"},
      {{"touchscreen", "0003", "04f3"}, "touchscreen takes a bus, a vendor, a product and maybe an interface"},
      {{"touchscreen", "0003", "04f3", "2494", "00", "00"}, "touchscreen takes a bus, a vendor, a product and maybe an interface"},
      {{"touchscreen", "003", "04f3", "2494"}, "the bus is not four lower-case hexadecimal digits"},
      {{"touchscreen", "0003", "04F3", "2494"}, "the vendor ID is not four lower-case hexadecimal digits"},
      {{"touchscreen", "0003", "04f3", "2494\n"}, "the product ID is not four lower-case hexadecimal digits"},
      {{"touchscreen", "0003", "04f3", "+494"}, "the product ID is not four lower-case hexadecimal digits"},
      {{"touchscreen", "0003", "04f3", "2494", "1"}, "the interface is not two lower-case hexadecimal digits"},
      {{"touchscreen", "0003", "04f3", "2494", "0x"}, "the interface is not two lower-case hexadecimal digits"},
      {{"touchscreen", "0018", "04f3", "2494", "00"}, "only a USB touchscreen has an interface"},
      {{"touchscreen", "0003", "04f3", "24\"4"}, "the product ID is not four lower-case hexadecimal digits"},
  };
  for (const auto& [arguments, error] : cases) {
    const auto parsed = parseHelperArguments(arguments);
    ASSERT_FALSE(parsed) << error;
    EXPECT_EQ(parsed.error(), error);
  }
}

// The name mixes shell quoting, command substitution, backticks and an early here-document
// terminator.
TEST(UdevAccessRules, ADevicesNameNeverReachesTheRuleTheCommandsOrTheHelper) {
  const std::string name = "Panel\"; $(touch /tmp/owned) `id` 'EOF'\nEOF\nrm -rf / #";
  const UdevTouchscreen touchscreen{.busType = 0x03, .vendorID = 0x04f3, .productID = 0x2494, .usbInterface = 0};
  const auto help = touchscreenRuleHelp(name, touchscreen);
  EXPECT_EQ(help.heading, "Touchscreen \u201c" + name + "\u201d") << "shown, as text";
  // Panel is in the list so that no part of the name, not just its shell syntax, may leak.
  for (const std::string_view fragment : {"$(", "`", "owned", "rm -rf", "Panel"}) {
    EXPECT_EQ(help.text.find(fragment), std::string::npos) << fragment;
    EXPECT_EQ(help.commands.find(fragment), std::string::npos) << fragment;
    EXPECT_EQ(help.filePath.find(fragment), std::string::npos) << fragment;
    for (const auto& argument : help.helperArguments) EXPECT_EQ(argument.find(fragment), std::string::npos) << fragment;
  }
  // An explicit interface of 0 counts as known, giving a fifth argument 00 and the if00 file,
  // unlike the omitted interface in the first test.
  EXPECT_EQ(help.helperArguments, (std::vector<std::string>{"touchscreen", "0003", "04f3", "2494", "00"}));
  // The commands write the rule through a quoted here-document, so the shell expands nothing.
  EXPECT_EQ(help.commands,
            "sudo tee /etc/udev/rules.d/70-orvelo-04f3-2494-if00.rules > /dev/null <<'EOF'\n" + help.text +
                "EOF\nsudo udevadm control --reload\nsudo udevadm trigger\n");
}

}  // namespace
}  // namespace orvelo
