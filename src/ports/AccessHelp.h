#pragma once
// What this user lacks to use the touchscreens, as rules an administrator installs: the platform
// describes them, the "Allow Access" window shows them. Values.

#include <string>
#include <vector>

namespace orvelo {

// One rule to install, as the platform describes it.
struct AccessRuleHelp {
  std::string heading;   // "Touchscreen “Name”", "Event output"
  std::string grants;    // what the rule grants, one sentence
  std::string filePath;  // where the rule goes
  std::string text;      // the rule's lines
  std::string commands;  // the shell lines that apply it as root
  std::string nextStep;  // what the user does once it is applied, one sentence
  // What the administrator helper takes to install exactly this rule.
  std::vector<std::string> helperArguments;
  friend bool operator==(const AccessRuleHelp&, const AccessRuleHelp&) = default;
};

struct AccessHelpState {
  std::vector<AccessRuleHelp> rules;
  friend bool operator==(const AccessHelpState&, const AccessHelpState&) = default;
};

}  // namespace orvelo
