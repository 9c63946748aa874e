// Members of the device layer that later work builds. Each answers as a layer that does nothing
// yet: no raw sample recording. The work that builds a member moves it out of this file; the
// last one removes it.

#include "connection/DeviceConnection.h"

namespace orvelo {

void DeviceConnection::recordRawSampleReport(ActiveRawSample&, std::uint32_t, std::span<const std::uint8_t>, double) {}

}  // namespace orvelo
