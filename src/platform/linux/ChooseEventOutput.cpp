#include "platform/linux/ChooseEventOutput.h"

#include "platform/linux/UinputEventOutput.h"
#include "platform/linux/XTestEventOutput.h"

namespace orvelo {

std::shared_ptr<EventOutput> chooseEventOutput(const EventOutputOptions& options) {
  const Logger log("EventOutput");
  auto xtest = XTestEventOutput::connect(options.displayName, options.primaryRootOrigin, options.hooks);
  if (xtest) {
    log.info("Posting input through XTest");
    return *xtest;
  }
  auto uinput = UinputEventOutput::create(options.desktopBounds, options.uinputPath, options.hooks);
  if (uinput) {
    log.info("Posting input through the uinput device \"{}\" ({})", pub(std::string(UinputEventOutput::kDeviceName)),
             pub(xtest.error()));
    return *uinput;
  }
  auto reason = xtest.error() + "; " + uinput.error();
  log.error("No input can be posted: {}", pub(reason));
  return std::make_shared<UnavailableEventOutput>(std::move(reason));
}

}  // namespace orvelo
