#pragma once
// The diagnostic records of every touchscreen with the two permissions the input pipeline
// depends on, as one text and one JSON document. The coordinator builds one on request from the
// device layer's records (live ones first) and the permission answers of that moment; each report
// gets its own identifier, so two reports of the same state can still be told apart.
//
// A plain value, built and rendered on the caller's thread (the main thread); never read back.

#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticSnapshot.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"

namespace orvelo {

struct DiagnosticReport {
  static constexpr std::int64_t kSchemaVersion = 1;

  std::int64_t schemaVersion = kSchemaVersion;
  Uuid reportID;
  std::vector<DiagnosticSnapshot> devices;  // in the order given
  bool accessibilityGranted = false;        // the process is trusted for accessibility
  bool inputMonitoringGranted = false;      // input monitoring passed its preflight

  // A report with a fresh random identifier.
  DiagnosticReport(std::vector<DiagnosticSnapshot> devices, bool accessibilityGranted, bool inputMonitoringGranted);

  // Four header lines (identifier, device count, the two permissions), an empty line, then each
  // device's block; consecutive blocks are separated by two empty lines. Never fails.
  std::string renderText() const;

  // Pretty JSON with sorted keys: "accessibilityGranted", "devices" (the records' objects),
  // "inputMonitoringGranted", "reportID" (upper-case text), "schemaVersion". Fails only for a
  // number that has no JSON form, naming its key path.
  Expected<std::vector<std::uint8_t>, JsonError> renderJSON() const;
};

}  // namespace orvelo
