/*
 * Turns a touchscreen's bus type, vendor, product and optional USB interface into a udev rule
 * file, the shell lines that install it, and the administrator helper's argument list, and parses
 * that list back. helperArguments() writes the numbers as fixed-width lower-case hex, and
 * parseHelperArguments() accepts exactly that form, so a request survives the round trip
 * unchanged. ruleFor() then builds the same rule on either side. ruleHelp() gathers file path,
 * rule text, commands and arguments from one request for the window.
 */
#include "platform/linux/UdevAccessRules.h"

#include <cstdio>

namespace orvelo {
namespace {

// The HID bus type of USB. It selects the modalias or idVendor match instead of the kernel-name
// match.
constexpr std::uint16_t kBusUsb = 0x03;

// Zero-padded to `digits`: hex(0x4f3, 4) is "04f3", and "04F3" with upper set. A wider value
// prints in full rather than being cut.
std::string hex(unsigned value, int digits, bool upper = false) {
  char text[16];
  std::snprintf(text, sizeof text, upper ? "%0*X" : "%0*x", digits, value);
  return text;
}

// Exactly `digits` lower-case hexadecimal digits.
std::optional<unsigned> strictHex(std::string_view text, std::size_t digits) {
  // The length is checked first, so "4f3" or "004f3" fails for four digits. Upper-case letters
  // fail too, leaving one spelling per number.
  if (text.size() != digits) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Callers ask for at most four digits, so the value stays within 16 bits and their casts to
    // uint16_t lose nothing.
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

UdevTouchscreen udevTouchscreenOf(const SysfsHidInfo& info) {
  // Only the low 16 bits of the sysfs IDs are kept, matching the four-digit fields of rules and
  // helper arguments.
  UdevTouchscreen touchscreen{.busType = info.busType,
                              .vendorID = static_cast<std::uint16_t>(info.vendorID & 0xFFFF),
                              .productID = static_cast<std::uint16_t>(info.productID & 0xFFFF)};
  if (info.usbDevice) {
    // The HID device hangs from its USB interface, which names its number in hex.
    if (const auto text = readSysfsText(info.hidDevice.parent_path() / "bInterfaceNumber")) {
      // Text that is not a hex number of up to two digits leaves usbInterface empty. The rule then
      // matches vendor and product on any interface.
      if (const auto number = SysfsHidInfo::parseHex(*text, 2)) touchscreen.usbInterface = static_cast<std::uint8_t>(*number);
    }
  }
  return touchscreen;
}

UdevRuleFile touchscreenRule(const UdevTouchscreen& touchscreen) {
  std::string name = "70-orvelo-";
  std::string match;
  // For example, USB vendor 0x04f3, product 0x2494 and interface 0 give
  // 70-orvelo-04f3-2494-if00.rules matching "usb:v04F3p2494d*in00*".
  if (touchscreen.busType == kBusUsb) {
    name += hex(touchscreen.vendorID, 4) + "-" + hex(touchscreen.productID, 4);
    if (touchscreen.usbInterface) {
      name += "-if" + hex(*touchscreen.usbInterface, 2);
      // The interface's modalias: "usb:vVVVVpPPPPdRRRR…inII…", upper-case hex.
      match = "ATTRS{modalias}==\"usb:v" + hex(touchscreen.vendorID, 4, true) + "p" +
              hex(touchscreen.productID, 4, true) + "d*in" + hex(*touchscreen.usbInterface, 2, true) + "*\"";
    } else {
      // idVendor and idProduct are matched in lower case, as four-digit hex.
      match = "ATTRS{idVendor}==\"" + hex(touchscreen.vendorID, 4) + "\", ATTRS{idProduct}==\"" +
              hex(touchscreen.productID, 4) + "\"";
    }
  } else {
    // The bus is added to the name so equal IDs on different buses get separate files. Bus 0x18
    // gives 70-orvelo-0018-04f3-2494.rules and KERNELS=="0018:04F3:2494.*".
    name += hex(touchscreen.busType, 4) + "-" + hex(touchscreen.vendorID, 4) + "-" + hex(touchscreen.productID, 4);
    match = "KERNELS==\"" + hex(touchscreen.busType, 4, true) + ":" + hex(touchscreen.vendorID, 4, true) + ":" +
            hex(touchscreen.productID, 4, true) + ".*\"";
  }
  // The same match tags both the hidraw node and the input nodes, each line ending in a newline.
  return {name + ".rules", "SUBSYSTEM==\"hidraw\", " + match + ", TAG+=\"uaccess\"\n" + "SUBSYSTEM==\"input\", " +
                               match + ", TAG+=\"uaccess\"\n"};
}

UdevRuleFile uinputRule() {
  // A static node: the tag has to reach it before any device event does.
  return {std::string(kUinputRuleFileName),
          "KERNEL==\"uinput\", SUBSYSTEM==\"misc\", OPTIONS+=\"static_node=uinput\", TAG+=\"uaccess\"\n"};
}

// rule.text ends in a newline, so EOF lands on a line of its own. Reload then trigger makes udev
// read the new file and replay events for devices already present.
std::string applyCommands(const UdevRuleFile& rule) {
  // Quoted here-document: the shell expands nothing in the rule's lines.
  return "sudo tee " + std::string(kUdevRulesFolder) + "/" + rule.fileName + " > /dev/null <<'EOF'\n" + rule.text +
         "EOF\nsudo udevadm control --reload\nsudo udevadm trigger\n";
}

std::vector<std::string> helperArguments(const UdevHelperRequest& request) {
  // A request without a touchscreen is the uinput request, one word long.
  if (!request.touchscreen) return {"uinput"};
  const auto& touchscreen = *request.touchscreen;
  std::vector<std::string> arguments{"touchscreen", hex(touchscreen.busType, 4), hex(touchscreen.vendorID, 4),
                                     hex(touchscreen.productID, 4)};
  if (touchscreen.usbInterface) arguments.push_back(hex(*touchscreen.usbInterface, 2));
  return arguments;
}

Expected<UdevHelperRequest, std::string> parseHelperArguments(std::span<const std::string_view> arguments) {
  // Each check refuses the whole list with its own message. The order of the checks decides which
  // message a list with several problems gets.
  if (arguments.empty()) return Unexpected(std::string("no request"));
  if (arguments[0] == "uinput") {
    if (arguments.size() != 1) return Unexpected(std::string("uinput takes no argument"));
    return UdevHelperRequest{};
  }
  if (arguments[0] != "touchscreen") return Unexpected("unknown request '" + std::string(arguments[0]) + "'");
  // The command plus bus, vendor and product, and optionally the interface.
  if (arguments.size() != 4 && arguments.size() != 5) {
    return Unexpected(std::string("touchscreen takes a bus, a vendor, a product and maybe an interface"));
  }
  const auto bus = strictHex(arguments[1], 4);
  const auto vendor = strictHex(arguments[2], 4);
  const auto product = strictHex(arguments[3], 4);
  if (!bus) return Unexpected(std::string("the bus is not four lower-case hexadecimal digits"));
  if (!vendor) return Unexpected(std::string("the vendor ID is not four lower-case hexadecimal digits"));
  if (!product) return Unexpected(std::string("the product ID is not four lower-case hexadecimal digits"));
  UdevTouchscreen touchscreen{.busType = static_cast<std::uint16_t>(*bus),
                              .vendorID = static_cast<std::uint16_t>(*vendor),
                              .productID = static_cast<std::uint16_t>(*product),
                              .usbInterface = std::nullopt};
  if (arguments.size() == 5) {
    const auto interface = strictHex(arguments[4], 2);
    if (!interface) return Unexpected(std::string("the interface is not two lower-case hexadecimal digits"));
    // The interface is parsed before the bus is checked, so a malformed interface is reported even
    // on a non-USB bus.
    if (*bus != kBusUsb) return Unexpected(std::string("only a USB touchscreen has an interface"));
    touchscreen.usbInterface = static_cast<std::uint8_t>(*interface);
  }
  return UdevHelperRequest{touchscreen};
}

UdevRuleFile ruleFor(const UdevHelperRequest& request) {
  return request.touchscreen ? touchscreenRule(*request.touchscreen) : uinputRule();
}

namespace {

// The rule is built once, and the file path, text, commands and helper arguments all come from the
// same request. What the window shows therefore matches what the helper installs.
AccessRuleHelp ruleHelp(std::string heading, std::string grants, const UdevHelperRequest& request, std::string nextStep) {
  const auto rule = ruleFor(request);
  return {.heading = std::move(heading),
          .grants = std::move(grants),
          .filePath = std::string(kUdevRulesFolder) + "/" + rule.fileName,
          .text = rule.text,
          .commands = applyCommands(rule),
          .nextStep = std::move(nextStep),
          .helperArguments = helperArguments(request)};
}

}  // namespace

// The device's name reaches only the heading; everything else depends on the numbers.
AccessRuleHelp touchscreenRuleHelp(const std::string& name, const UdevTouchscreen& touchscreen) {
  std::string grants = "Lets the user logged in at this computer read this touchscreen";
  // The grant sentence follows the same three cases as touchscreenRule(): USB with an interface,
  // USB without one, and other buses.
  if (touchscreen.busType == kBusUsb) {
    grants += touchscreen.usbInterface ? " (its hidraw and input nodes on this USB interface only)."
                                       : " (the hidraw and input nodes of this USB vendor and product).";
  } else {
    grants += " (the hidraw and input nodes of this HID device).";
  }
  // Both ways of applying it end in "udevadm trigger": the change event hands the nodes that
  // exist to the seat's session at once, and the permission poll reopens what was refused.
  return ruleHelp("Touchscreen \u201c" + name + "\u201d", std::move(grants), UdevHelperRequest{touchscreen},
                  "Once it is applied, Orvelo opens the touchscreen by itself within a few seconds.");
}

AccessRuleHelp uinputRuleHelp() {
  return ruleHelp("Pointer and gesture output",
                  "Lets the user logged in at this computer write to /dev/uinput, which Orvelo posts pointer, scroll "
                  "and key input through where there is no X display with XTest.",
                  UdevHelperRequest{},
                  // Where the uinput module is not loaded yet there is no device for the trigger to
                  // change: the static node's access is handed out when a session starts.
                  "Once it is applied, log out and in again if this rule is still listed here: /dev/uinput may "
                  "take its new access only at the next login.");
}

}  // namespace orvelo
