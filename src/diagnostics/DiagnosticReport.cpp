/*
 * Builds the all-device diagnostic report. Construction draws a random report ID. renderText
 * writes a header of the device count and both permission flags, followed by each device's own
 * text. renderJSON puts the same fields into a key-sorted document and passes it through the
 * shared diagnostic renderer.
 */
#include "diagnostics/DiagnosticReport.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "diagnostics/DiagnosticJson.h"
#include "foundation/JsonCoding.h"

namespace orvelo {

DiagnosticReport::DiagnosticReport(std::vector<DiagnosticSnapshot> devices, bool accessibilityGranted,
                                   bool inputMonitoringGranted)
    : reportID(Uuid::random()),
      devices(std::move(devices)),
      accessibilityGranted(accessibilityGranted),
      inputMonitoringGranted(inputMonitoringGranted) {}

std::string DiagnosticReport::renderText() const {
  std::string text = "Report: " + reportID.toString() + "\n";
  text += "Tracked touch devices: " + std::to_string(devices.size()) + "\n";
  text += std::string("Accessibility trusted: ") + (accessibilityGranted ? "true" : "false") + "\n";
  text += std::string("Touchscreen access preflight: ") + (inputMonitoringGranted ? "true" : "false");
  // This blank line sets the header apart, devices are separated by blank lines, and nothing
  // follows the last device.
  text += "\n\n";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i != 0) text += "\n\n";
    text += devices[i].renderText();
  }
  return text;
}

Expected<std::vector<std::uint8_t>, JsonError> DiagnosticReport::renderJSON() const {
  json::Json document = json::Json::object();
  document["schemaVersion"] = schemaVersion;
  document["reportID"] = reportID;
  // Keys are sorted by json::Json, so the order of these assignments does not change the output.
  document["devices"] = devices;
  document["accessibilityGranted"] = accessibilityGranted;
  document["inputMonitoringGranted"] = inputMonitoringGranted;
  // The solidus stays plain here, and a non-finite number in any device snapshot makes the whole
  // report fail with that number's key path instead of bytes.
  return diagnosticJson::render(document);
}

}  // namespace orvelo
