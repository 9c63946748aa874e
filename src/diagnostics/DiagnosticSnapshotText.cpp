// The diagnostic record's plain-text block. The labels, rule lengths and placeholders are what
// support staff read and compare across reports, so they stay exactly as they are; every line,
// the last included, ends with a line feed.

#include <string>
#include <string_view>

#include "diagnostics/DiagnosticSnapshot.h"
#include "diagnostics/DiagnosticText.h"

namespace orvelo {
namespace {

// Collects the block as one growing string; each added line, the empty one included, gets its own
// line feed, which is how the block always ends with one.
class Lines {
 public:
  void add(std::string_view line) {
    text_ += line;
    text_ += '\n';
  }
  // An empty line, the heading and its rule of `ruleLength` dashes.
  void section(std::string_view heading, std::size_t ruleLength) {
    // The leading empty line is what keeps one blank line between a section and whatever came
    // before it.
    add("");
    add(heading);
    add(std::string(ruleLength, '-'));
  }
  // Moves the text out, leaving this collector's string in a moved-from state, so it is called
  // once, as the last step.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

using diagnosticText::joined;

// "0x" and at least `digits` upper-case hexadecimal digits, more when the value needs them.
// Identifiers are never negative; should one be, its two's complement bits are shown.
std::string hexText(std::uint64_t value, int digits) { return "0x" + diagnosticText::upperHexDigits(value, digits); }

// "0x%04X (n)" of a USB identifier.
std::string identifierText(std::int64_t value) {
  // For example 4660 prints as "0x1234 (4660)" and 13 as "0x000D (13)"; the decimal part keeps the
  // value's sign, the hexadecimal part shows the cast bits.
  return hexText(static_cast<std::uint64_t>(value), 4) + " (" + std::to_string(value) + ")";
}

// Prints the controller line, then for each possible display its evidence IDs in brackets and one
// indented line per declaration, then one line per evidence item and per source; a display with no
// evidence gives "[]", and the variant and URL are appended only when present.
void addHint(Lines& lines, const CompatibilityHint& hint) {
  lines.add("Catalog controller: " + hint.controller + " (catalog revision " + std::to_string(hint.catalogRevision) +
            ")");
  for (const auto& display : hint.possibleDisplays) {
    lines.add("Possible model    : " + display.brand + " " + display.model + " [" +
              joined(display.associationEvidence, ", ", [](const std::string& id) { return id; }) + "]");
    for (const auto& declaration : display.declarations) {
      std::string line = "  Manufacturer declares " + std::to_string(declaration.touchPoints) + " points";
      if (declaration.variant) line += " (" + *declaration.variant + ")";
      lines.add(line + " [" + declaration.evidenceID + "]");
    }
  }
  for (const auto& evidence : hint.evidence) {
    lines.add("  " + evidence.id + " [" + std::string(toString(evidence.grade)) + ", " + evidence.sourceID +
              "]: " + evidence.finding + " " + evidence.limitation);
  }
  for (const auto& source : hint.sources) {
    std::string line = "  " + source.id + ": " + source.reference + ", reviewed " + source.reviewedOn;
    if (source.url) line += " " + source.url->text();
    lines.add(line);
  }
}

void addObservation(Lines& lines, const InputObservationSnapshot& observation) {
  lines.add("Observation       : " + observation.summary());
  lines.add("Connection session: " + observation.sessionID.toString());
  lines.add("Input epoch       : " + observation.inputEpoch.toString() +
            "; stale reports rejected: " + std::to_string(observation.staleInputRejected));
  lines.add("Observed maximum  : " + std::to_string(observation.maximumObservedContacts) +
            " (not a verified capability limit)");
}

// An empty strategy list prints as "none" rather than an empty text; the raw comparison line is
// added only when raw statistics exist.
void addParserComparison(Lines& lines, const ParserComparisonSnapshot& comparison) {
  const std::string verified =
      comparison.verifiedStrategies.empty()
          ? std::string("none")
          : joined(comparison.verifiedStrategies, ", ",
                   [](ParserComparisonSnapshot::Strategy strategy) { return std::string(toString(strategy)); });
  lines.add("Parser comparison : " + std::string(toString(comparison.state)) + "; verified strategies: " + verified);
  if (const auto& raw = comparison.rawStatistics) {
    lines.add("Raw comparison    : " + raw->planID + " r" + std::to_string(raw->planRevision) + ", " +
              std::to_string(raw->reportsCompared) + " reports, " + std::to_string(raw->disagreements) +
              " disagreements, " + std::to_string(raw->wchRejections) + " WCH rejections, " +
              std::to_string(raw->descriptorRejections) + " descriptor rejections");
  }
}

}  // namespace

// Sections come in a fixed order and each rule's length equals its heading's text without any
// count in parentheses, so the rule under "HID elements" stays 12 dashes whatever the element
// count.
std::string DiagnosticSnapshot::renderText() const {
  Lines lines;
  lines.add("OrveloDriver Diagnostic Report");
  lines.add(std::string(33, '='));
  lines.add("App version       : " + appVersion);

  lines.section("Device", 6);
  lines.add("Name              : " + productName);
  lines.add("Manufacturer      : " + manufacturerName);
  lines.add("Vendor ID         : " + identifierText(vendorID));
  lines.add("Product ID        : " + identifierText(productID));
  lines.add("Parser max X/Y    : " + std::to_string(logicalMaxX) + " / " + std::to_string(logicalMaxY));
  // The declared axes add their own description line only when known.
  if (declaredAxes) lines.add(declaredAxes->description());
  lines.add("Has ContactCount  : " + diagnosticText::value(hasContactCount));
  lines.add("Finger collections: " + std::to_string(fingerCollectionCount));
  lines.add("Mapped slots      : " + std::to_string(slotCount));
  // The layout assessment supplies its own lines, added one by one without indentation.
  if (touchInputLayout) {
    for (const auto& line : touchInputLayout->textLines()) lines.add(line);
  }

  lines.section("Detection", 9);
  // A record with no matched profile shows the placeholder instead of an empty value.
  lines.add("Matched profile   : " + matchedProfileName.value_or("(none — generic handling)"));
  lines.add("Operational route : " + std::string(description(connectionMode)));
  // These counters and the framing lines below appear only when an element parser has recorded
  // them, so records from other routes lack them entirely.
  if (observedElementReleases) {
    lines.add("Tip releases observed by the element parser: " + std::to_string(*observedElementReleases));
  }
  if (unpublishedCompleteElementReleases) {
    lines.add("Element releases with both fresh axes and no assembled contact: " +
              std::to_string(*unpublishedCompleteElementReleases));
  }
  if (unpublishedIncompleteElementReleases) {
    lines.add("Element releases with fewer than two fresh axes and no assembled contact: " +
              std::to_string(*unpublishedIncompleteElementReleases));
  }
  if (guidedElementFraming) lines.add("Guided element framing: " + std::string(toString(*guidedElementFraming)));
  if (elementAssembly) {
    lines.add("Configured element handling (raw routes may bypass): " + elementAssembly->diagnosticSummary());
  }
  lines.add("Reason            : " + detectorReason);
  if (compatibilityHints) {
    for (const auto& hint : *compatibilityHints) addHint(lines, hint);
  }

  lines.section("Activation attempts", 19);
  if (modeVerification) lines.add("Mode verification: " + std::string(toString(*modeVerification)));
  if (modePreference) {
    lines.add("Successful mode history: " + std::string(toString(modePreference->status)));
    if (modePreference->scope) lines.add("Mode history scope: " + std::string(toString(*modePreference->scope)));
  }
  // An empty log prints a single "(none)" line; otherwise each entry is indented by two spaces.
  if (activationLog.empty()) lines.add("(none)");
  for (const auto& entry : activationLog) lines.add("  " + entry);

  lines.section("Input observation (current connection)", 38);
  if (inputObservation) addObservation(lines, *inputObservation);
  // The placeholder covers only the diagnostic entries; an observation set above it and a parser
  // comparison below still print.
  if (inputDiagnostics.empty()) lines.add("(not recorded by this snapshot)");
  for (const auto& entry : inputDiagnostics) lines.add(entry);
  if (parserComparison) addParserComparison(lines, *parserComparison);

  lines.section("Feature reports", 15);
  lines.add("Connect-time snapshot, captured before activation; not post-write readback.");
  // With no feature reports a single placeholder line follows the fixed notice.
  if (featureReports.empty()) lines.add("(none accessible)");
  for (const auto& entry : featureReports) lines.add("  " + entry);

  lines.section("HID elements (" + std::to_string(elements.size()) + ")", 12);
  for (const auto& element : elements) {
    // Usage page and usage use at least two digits, so page 13 and usage 81 print as "page=0x0D
    // usage=0x51", and larger values grow past two.
    lines.add("  page=" + hexText(element.usagePage, 2) + " usage=" + hexText(element.usage, 2) + " " + element.kind +
              " reportID=" + std::to_string(element.reportID) + " size=" + std::to_string(element.reportSize) +
              " count=" + std::to_string(element.reportCount));
  }

  lines.section("Raw HID report descriptor (" + std::to_string(reportDescriptorByteCount) + " bytes)", 25);
  // The byte count in the heading prints even when the descriptor text is empty and
  // "(unavailable)" stands in for it.
  lines.add(reportDescriptorHex.empty() ? std::string("(unavailable)") : reportDescriptorHex);
  return lines.take();
}

}  // namespace orvelo
