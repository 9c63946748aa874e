#pragma once

// The command the injector starts for the window overview where no overview application is
// found on disk. Output ports that cannot run it (Linux) recognise it here and do what their
// desktop does for the overview instead, so the command is spelled in one place.

#include <string>
#include <string_view>
#include <vector>

namespace orvelo {

std::string_view overviewLaunchProgram();
const std::vector<std::string>& overviewLaunchArguments();
bool isOverviewLaunch(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace orvelo
