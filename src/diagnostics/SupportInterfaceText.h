#pragma once
// The support report's block for one HID interface of a reported USB device (the touchscreen,
// its companion or another HID service): an empty separator line, then what the device layer
// knew about the interface and, for a touchscreen, its touch and input evidence. Internal to the
// report's renderer.

#include "diagnostics/DiagnosticText.h"
#include "diagnostics/SupportInterfaceRecords.h"

namespace orvelo {

void addSupportInterfaceBlock(diagnosticText::ReportLines& lines, const SupportPackageInterface& interface);

}  // namespace orvelo
