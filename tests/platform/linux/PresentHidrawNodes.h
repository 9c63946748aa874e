#pragma once
// udev as a HID manager hears it in a test: a fixed list of hidraw nodes present at the open, and
// no hot-plug monitor.

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/HidrawIo.h"

namespace orvelo::testing {

class PresentHidrawNodes final : public HidrawDiscovery {
 public:
  explicit PresentHidrawNodes(std::vector<std::string> nodes) : nodes_(std::move(nodes)) {}
  std::vector<std::string> present() override { return nodes_; }
  int monitorFd() override { return -1; }
  std::vector<Event> receive() override { return {}; }

 private:
  std::vector<std::string> nodes_;
};

}  // namespace orvelo::testing
