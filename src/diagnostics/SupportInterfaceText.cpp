// One interface's block of the support report, line by line in a fixed order; each optional line
// only when its field is present. Texts that other records own (the release reason's message, the
// recovery's description, the axes, layout review and frame-origin lines, the element handling
// summary) are printed as they come.

#include <string>
#include <string_view>

#include "diagnostics/SupportInterfaceText.h"
#include "foundation/Saturating.h"

namespace orvelo {
namespace {
// A named namespace of its own, so that these helpers never meet another file's in a combined
// (unity) build of the folder.
namespace interfaceBlock {

using diagnosticText::ReportLines;
using diagnosticText::reportIDList;
using diagnosticText::valueOr;
using Interface = SupportPackageInterface;

// Heading word for the block's first line. An enum value outside the three listed roles falls past
// the switch and yields an empty view, so the heading then begins with the separating blank before
// the ID.
std::string_view roleTitle(Interface::Role role) {
  switch (role) {
    case Interface::Role::touchscreen:
      return "Touchscreen";
    case Interface::Role::companion:
      return "Companion";
    case Interface::Role::relatedHID:
      return "Related HID interface";
  }
  return {};
}

// Maps the passive observation's stage to a sentence. The four stages run from no input at all,
// through input without an eligible press and a press still waiting for its lift, to a completed
// press and lift. An unlisted value returns an empty view, leaving the label with nothing after
// it.
std::string_view progressText(PassiveTouchProgress progress) {
  switch (progress) {
    case PassiveTouchProgress::waitingForInput:
      return "Waiting for HID input";
    case PassiveTouchProgress::inputSeen:
      return "HID input received without an eligible press";
    case PassiveTouchProgress::waitingForLift:
      return "Eligible press received, waiting for lift";
    case PassiveTouchProgress::completedContact:
      return "Press and lift received";
  }
  return {};
}

// Always writes two lines: per-outcome counters, then the callback total with the three counters
// the first line leaves out. Together they show all six counters. Up to two further lines follow
// only when there is something to report.
void addPassiveReport(ReportLines& lines, const PassiveDescriptorReport& report) {
  lines.add("Nonexclusive HID report ", report.reportID, ": ", report.decodedReports, " decoded (",
            report.reportsWithContacts, " with contacts), ", report.rejectedReports, " rejected, ",
            report.transportFailures, " transport failures");
  // Every callback lands in exactly one of these six counters (contacts and interrupted frames
  // are counted beside them). Each counter saturates, so their sum must too.
  std::uint64_t callbacks = 0;
  // Worked example: decoded 10, rejected 2, transport failures 0, partial 3, ignored 1 and
  // unordered 0 give 16 callbacks. If one counter already sits at the uint64 maximum, the total
  // stays at that maximum instead of wrapping to a small number.
  for (const std::uint64_t counter : {report.decodedReports, report.rejectedReports, report.transportFailures,
                                      report.partialReports, report.ignoredReports, report.unorderedCallbacks}) {
    callbacks = saturatingAdd(callbacks, counter);
  }
  lines.add("Report callbacks received by the passive listener: ", callbacks, " (", report.partialReports,
            " partial, ", report.ignoredReports, " ignored by the decoder, ", report.unorderedCallbacks,
            " outside observation time or order)");
  // Only a nonzero count is printed, so a capture without superseded frames adds no line.
  if (report.interruptedFrames != 0) {
    lines.add("Incomplete touch frames superseded by a new scan: ", report.interruptedFrames);
  }
  // The flag describes the last accepted fragment only, not earlier ones.
  if (report.incompleteAtLastCallback) {
    lines.add("The last accepted fragment still needed a continuation to form a touch frame.");
  }
}

// With no recorded conflict kind, only the report ID is printed under the alternate-report label.
// The three hybrid kinds each give one line blaming the selected hybrid report itself. The two
// alternate kinds print the same label line plus a second line with the reason. An enum value
// outside the switch prints nothing.
void addDescriptorConflict(ReportLines& lines, std::uint8_t reportID, const std::optional<DescriptorConflict>& conflict) {
  // Shared label, so the kind-less case and the two alternate-report cases open with an identical
  // line.
  constexpr std::string_view kAlternate = "Alternate descriptor report that interrupted capture: ";
  if (!conflict) {
    lines.add(kAlternate, reportID);
    return;
  }
  switch (*conflict) {
    case DescriptorConflict::invalidHybridFrame:
      lines.add("Selected hybrid report ", reportID, " interrupted capture: invalid or inconsistent frame.");
      return;
    case DescriptorConflict::missingHybridContinuation:
      lines.add("Selected hybrid report ", reportID,
                " interrupted capture: the continuation deadline elapsed before the frame completed.");
      return;
    case DescriptorConflict::hybridTransportFailure:
      lines.add("Selected hybrid report ", reportID,
                " interrupted capture: HID input callback reported a transport error.");
      return;
    case DescriptorConflict::activeContacts:
      lines.add(kAlternate, reportID);
      lines.add("Alternate report contained active contacts");
      return;
    case DescriptorConflict::unreadableReport:
      lines.add(kAlternate, reportID);
      lines.add("Alternate report could not be decoded");
      return;
  }
}

// Writes one headline per Device Mode candidate, then indented lines for each recorded step of its
// trial. Every step line depends on its own field being present, so a candidate that was never
// tried yields only the headline.
void addModeCandidate(ReportLines& lines, const DiagnosticSnapshot::DeviceModeCandidate& candidate) {
  // When the candidate is not selected, the empty literal appends nothing and the headline ends
  // after the source.
  lines.add("Device Mode candidate: report ", candidate.reportID, ", ", candidate.source,
            candidate.selectedForTrial ? ", selected for trial" : "");
  if (candidate.outcome) lines.add("  Trial outcome: ", *candidate.outcome);
  if (candidate.restoration) lines.add("  Restoration: ", *candidate.restoration);
  // The test is for presence. Whatever value is held, negative or not, is what gets printed after
  // the label.
  if (candidate.restorationJournalCleared) {
    lines.add("  Recovery journal cleared: ", *candidate.restorationJournalCleared);
  }
  if (candidate.continuationRequested) {
    lines.add("  Guided continuation requested: ", *candidate.continuationRequested);
  }
  if (candidate.deferredAutomaticRetry) lines.add("  Automatic retry deferred: ", *candidate.deferredAutomaticRetry);
  if (candidate.failureHistorySaved) lines.add("  Failure history saved: ", *candidate.failureHistorySaved);
  // Binding the input in the if-condition scopes the reference to this block. Its five counters
  // share one line.
  if (const auto& input = candidate.input) {
    lines.add("  Trial input: maximum contacts ", input->maximumContacts, ", frames ", input->parsedFrames,
              ", report callbacks ", input->reportCallbacks, ", element callbacks ", input->elementCallbacks,
              ", rejected timestamps ", input->rejectedTimestamps);
  }
}

// Only the Digitizer page's Device Mode and Device Identifier fields say anything to support;
// every other field of a feature report is left out.
void addFeatureLayout(ReportLines& lines, const HIDFeatureLayout::Report& report) {
  // These are the usage page and usage IDs from the HID Usage Tables' Digitizers page that the
  // filter below keys on.
  constexpr std::uint32_t kDigitizerPage = 0x0D;
  constexpr std::uint32_t kDeviceModeUsage = 0x52;
  constexpr std::uint32_t kDeviceIdentifierUsage = 0x53;
  // The header line prints even when no field qualifies, so every feature layout appears at least
  // with its ID and byte length.
  lines.add("Feature report ", report.id, " layout: ", report.payloadLength, " bytes");
  // Fields on any other page are skipped first; then any Digitizer usage besides the two named
  // ones is skipped too.
  for (const auto& field : report.fields) {
    if (field.usagePage != kDigitizerPage) continue;
    std::string_view name;
    if (field.usage == kDeviceModeUsage) {
      name = "Device Mode";
    } else if (field.usage == kDeviceIdentifierUsage) {
      name = "Device Identifier";
    } else {
      continue;
    }
    // The range is printed as minimum, ellipsis character, maximum. For example, a one-byte field
    // at bit 16 holding 0 to 4 prints "bit 16, width 8, range 0…4".
    lines.add("  ", name, ": bit ", field.bitOffset, ", width ", field.bitWidth, ", range ", field.logicalMinimum,
              "\u2026", field.logicalMaximum);
  }
}

// The state and verified IDs always print. Next comes either the selected report or, for the
// unique and ambiguous states without a selection, a note that input stayed as it was. Each
// further list or flag prints only when recorded.
void addDescriptorComparison(ReportLines& lines, const InputObservationSnapshot::DescriptorComparison& comparison) {
  using State = InputObservationSnapshot::DescriptorComparison::State;
  lines.add("Descriptor comparison: ", comparison.state, ", verified report IDs: ",
            reportIDList(comparison.verifiedReportIDs));
  // A selection takes precedence. States other than the two named ones print nothing here when
  // there is no selection.
  if (comparison.selectedReportID) {
    lines.add("Descriptor report selected during comparison: ", *comparison.selectedReportID);
  } else if (comparison.state == State::uniqueReport || comparison.state == State::ambiguous) {
    lines.add("Descriptor comparison ended without switching input");
  }
  // Comparing with false means only a recorded false prints the note. A missing value says nothing
  // about coverage.
  if (comparison.coversAllTouchReports == false) {
    lines.add("Automatic parser switching requires coverage of all declared touch reports");
  }
  // A present but empty list is skipped here. The lists below print whenever present, even when
  // empty, since they are handed to reportIDList as they are.
  if (comparison.uncoveredReportIDs && !comparison.uncoveredReportIDs->empty()) {
    lines.add("Declared touch reports without a compatible parser: ", reportIDList(*comparison.uncoveredReportIDs));
  }
  if (comparison.singleContactCorrelatedReportIDs) {
    lines.add("Descriptor reports correlated with single-contact input: ",
              reportIDList(*comparison.singleContactCorrelatedReportIDs));
  }
  if (comparison.guidedSingleContactReportIDs) {
    lines.add("Descriptor reports that detected the guided single-finger swipe: ",
              reportIDList(*comparison.guidedSingleContactReportIDs));
  }
  if (comparison.reportIDsWithoutConfirmedRelease) {
    lines.add("Descriptor reports without a confirmed touch release: ",
              reportIDList(*comparison.reportIDsWithoutConfirmedRelease));
  }
  // A missing value counts as false, so only a recorded true adds the line.
  if (comparison.endedWithCapture.value_or(false)) lines.add("Descriptor comparison stopped when touch capture ended");
  if (comparison.idleAlternativeReportIDs) {
    lines.add("Descriptor report IDs that only decoded idle frames: ", reportIDList(*comparison.idleAlternativeReportIDs));
  }
  // Both lists are required. If only one was recorded, neither prints, so the two always appear
  // side by side.
  if (comparison.candidateReportIDs && comparison.decodedReportIDs) {
    lines.add("Descriptor candidate report IDs: ", reportIDList(*comparison.candidateReportIDs),
              ", decoded report IDs: ", reportIDList(*comparison.decodedReportIDs));
  }
}

// The first matching rule wins. Verified independent touch outranks any contact count, so verified
// input with a maximum of 1 still gets the first sentence. Next comes exactly one contact, then
// two or more; only zero reaches the last sentence.
std::string_view inputAssessment(const SupportPackageInput& input) {
  if (input.independentTouchVerified) {
    return "Independent multi-touch input verified. Display mapping and receiving-app response require separate "
           "confirmation.";
  }
  if (input.maximumObservedContacts == 1) {
    return "One active contact observed. The touchscreen\u2019s multi-touch capability remains unverified.";
  }
  if (input.maximumObservedContacts >= 2) {
    return "Multiple contacts observed; independent multi-touch input is still unverified.";
  }
  return "No active contacts parsed in this observation. Callback counts below show whether input reached Orvelo.";
}

// Six fixed lines come first, with the assessment sentence ahead of the raw counts it summarises.
// Optional sections follow in a fixed order, and the per-report callback counts come last.
void addInput(ReportLines& lines, const SupportPackageInput& input) {
  lines.add("Input evidence: ", inputAssessment(input));
  lines.add("Input state: ", input.state, ", independent touch verified: ", input.independentTouchVerified);
  lines.add("Maximum observed contacts: ", input.maximumObservedContacts);
  lines.add("Elements: ", input.elementCallbacks, ", frames: ", input.frames, ", stale inputs: ",
            input.staleInputRejected);
  lines.add("Last report length: ", input.lastReportLength, ", input rejected: ", input.rejectedInput);
  lines.add("WCH raw input: ", input.usesWCHRawReports);
  // Each hybrid report gets its own line. Its two optional flags go through valueOr with "not
  // recorded" as the fallback text, so a missing flag is not shown as false.
  if (input.hybridReports) {
    for (const auto& hybrid : *input.hybridReports) {
      lines.add("Hybrid report ", hybrid.reportID, ": ", hybrid.completedFrames, " complete frames, ",
                hybrid.maximumActiveContacts, " maximum active contacts, independent touch verified: ",
                valueOr(hybrid.independentTouchVerified, "not recorded"),
                ", selected for output: ", valueOr(hybrid.selectedForOutput, "not recorded"));
    }
  }
  if (input.descriptorComparison) addDescriptorComparison(lines, *input.descriptorComparison);
  if (input.descriptorRoute) lines.add("Descriptor route: ", *input.descriptorRoute);
  if (input.observedFrameOrigins) lines.add(input.observedFrameOrigins->summary());
  if (const auto& actions = input.recognizedTouchActions) {
    lines.add("Recognized touch actions: ", actions->primaryTaps, " primary taps, ", actions->doubleTapCompletions,
              " double-tap completions, ", actions->contextMenus, " context-menu actions, ",
              actions->twoFingerSecondaryTaps, " two-finger secondary taps, ", actions->dragStarts,
              " drag starts. Event submission and app response are unverified.");
  }
  // A missing value counts as false; only a recorded true prints the line.
  if (input.fourFingerSwipeRecognized.value_or(false)) lines.add("Four-finger swipe recognized by Orvelo");
  if (const auto& submitted = input.gestureOutputSubmissions) {
    lines.add("Gesture updates submitted to the desktop: ", submitted->scrollUpdates, " scroll, ",
              submitted->zoomUpdates, " zoom. App response is unverified.");
  }
  // The companion's pairing only means something on the raw route that reads it.
  if (input.usesWCHRawReports) {
    // The open status goes through the same statusCode formatting as the interface's own open
    // status.
    lines.add("Companion paired: ", input.companionPaired, ", open status: ",
              diagnosticText::statusCode(input.companionOpenStatus));
  }
  // One line per entry of input.reports, in that container's iteration order. An empty container
  // adds nothing.
  for (const auto& [reportID, count] : input.reports) lines.add("Input report ", reportID, ": ", count, " callbacks");
}

// The catalog line comes first, then each possible model, then each piece of evidence, all
// indented by two spaces. An empty list adds no lines.
void addCatalogHint(ReportLines& lines, const CompatibilityHint& hint) {
  lines.add("Catalog: ", hint.controller, ", revision ", hint.catalogRevision);
  for (const auto& display : hint.possibleDisplays) lines.add("  Possible model: ", display.brand, " ", display.model);
  for (const auto& evidence : hint.evidence) {
    lines.add("  ", evidence.grade, ": ", evidence.finding, " ", evidence.limitation);
  }
}

// Route, descriptor sizes and parser maxima always print. Every later section depends on its own
// field. The input section sits in the middle, so the element-release counts and the parser
// comparison come after the input evidence.
void addTouch(ReportLines& lines, const SupportPackageTouch& touch) {
  lines.add("Operating route: ", description(touch.connectionMode));
  lines.add("Descriptor: ", touch.descriptorByteCount, " bytes, ", touch.fingerCollections, " finger collections, ",
            touch.mappedSlots, " mapped slots");
  lines.add("Element parser maxima: ", touch.logicalMaxX, ", ", touch.logicalMaxY, ", Contact Count declared: ",
            touch.hasContactCount);
  if (touch.declaredAxes) lines.add(touch.declaredAxes->description());
  if (touch.modeVerification) lines.add("Mode verification: ", *touch.modeVerification);
  // The history status prints whenever a preference exists. Its scope prints only when recorded.
  if (const auto& preference = touch.modePreference) {
    lines.add("Successful mode history: ", preference->status);
    if (preference->scope) lines.add("Mode history scope: ", *preference->scope);
  }
  if (touch.possibleSingleSlotHybridReportIDs) {
    lines.add("Reports with a possible single-slot hybrid layout: ",
              reportIDList(*touch.possibleSingleSlotHybridReportIDs));
  }
  if (touch.touchInputLayout) {
    // The layout supplies its own finished lines, and each is added unchanged.
    for (const auto& line : touch.touchInputLayout->textLines()) lines.add(line);
  }
  if (touch.touchParserCandidates) {
    // Both branches of the conditional are std::string, hence the explicit wrap of the literal.
    // Otherwise the conditional would not have a single type.
    for (const auto& candidate : *touch.touchParserCandidates) {
      // A plan without a revision prints revision 0, as the catalog numbers plans from 1.
      lines.add("Touch parser candidate: report ", candidate.reportID, ", ",
                candidate.catalogPlanID ? "catalog plan " + *candidate.catalogPlanID + " revision " +
                                              diagnosticText::value(candidate.catalogPlanRevision.value_or(0))
                                        : std::string("current HID descriptor"));
    }
  }
  if (touch.deviceModeCandidates) {
    for (const auto& candidate : *touch.deviceModeCandidates) addModeCandidate(lines, candidate);
  }
  // Every readback prints, with only its ID and byte count, not its contents.
  for (const auto& readback : touch.featureReadbacks) {
    lines.add("Readable feature report ", readback.reportID, ": ", readback.byteCount, " bytes");
  }
  if (touch.featureLayouts) {
    for (const auto& report : *touch.featureLayouts) addFeatureLayout(lines, report);
  }
  if (touch.input) addInput(lines, *touch.input);
  if (touch.observedElementReleases) {
    lines.add("Tip releases observed by the element parser: ", *touch.observedElementReleases);
  }
  // This count and the next split element releases that lacked an assembled contact by axis
  // freshness: both axes fresh here, fewer than two below.
  if (touch.unpublishedCompleteElementReleases) {
    lines.add("Element releases with both fresh axes and no assembled contact: ",
              *touch.unpublishedCompleteElementReleases);
  }
  if (touch.unpublishedIncompleteElementReleases) {
    lines.add("Element releases with fewer than two fresh axes and no assembled contact: ",
              *touch.unpublishedIncompleteElementReleases);
  }
  if (touch.guidedElementFraming) lines.add("Guided element framing: ", *touch.guidedElementFraming);
  if (touch.elementAssembly) {
    // The label warns that raw routes may bypass this configuration. The summary text itself comes
    // from the element-assembly record.
    lines.add("Configured element handling (raw routes may bypass): ", touch.elementAssembly->diagnosticSummary());
  }
  if (const auto& comparison = touch.parserComparison) {
    // Passing strategies are joined with ", " after each goes through diagnosticText::value. An
    // empty list prints "none" rather than leaving the label bare, and both branches are
    // std::string for the same conditional-type reason as above.
    lines.add("Parser comparison: ", comparison->state, ", passing: ",
              comparison->verifiedStrategies.empty()
                  ? std::string("none")
                  : diagnosticText::joined(comparison->verifiedStrategies, ", ", [](auto strategy) {
                      return diagnosticText::value(strategy);
                    }));
    // The raw statistics sub-line appears only when recorded. "r" prefixes the plan revision, so
    // revision 3 reads "r3".
    if (const auto& raw = comparison->rawStatistics) {
      lines.add("  ", raw->planID, " r", raw->planRevision, ", ", raw->reportsCompared, " reports, ",
                raw->disagreements, " disagreements, ", raw->wchRejections, " WCH and ", raw->descriptorRejections,
                " descriptor rejections");
    }
  }
  // Each hint becomes its own catalog sub-block, in list order.
  if (touch.catalogHints) {
    for (const auto& hint : *touch.catalogHints) addCatalogHint(lines, hint);
  }
}

}  // namespace interfaceBlock
}  // namespace

// Entry point and the only function here visible outside this file. Heading, state and open status
// always print. The remaining lines each need their own field, in a fixed order, with the whole
// touch section last.
void addSupportInterfaceBlock(diagnosticText::ReportLines& lines, const SupportPackageInterface& interface) {
  using namespace interfaceBlock;
  // The empty first line separates this block from whatever the report printed before it.
  lines.add("");
  lines.add(roleTitle(interface.role), " ", interface.id);
  lines.add("State: ", interface.state);
  lines.add("Open status: ", diagnosticText::statusCode(interface.openStatus));
  // Both halves are required. A vendor ID without a product ID, or the reverse, prints no USB ID
  // line.
  if (interface.vendorID && interface.productID) {
    lines.add("USB ID: ", diagnosticText::hex4(*interface.vendorID), ":", diagnosticText::hex4(*interface.productID));
  }
  if (interface.firmwareVersion) lines.add("Firmware revision: ", *interface.firmwareVersion);
  if (interface.usbGroupID) lines.add("USB group: ", *interface.usbGroupID);
  if (interface.usbInterfaceNumber) lines.add("USB interface number: ", *interface.usbInterfaceNumber);
  // As with the USB ID, the usage page and usage print only as a pair.
  if (interface.primaryUsagePage && interface.primaryUsage) {
    lines.add("Primary HID usage: ", diagnosticText::hex4(*interface.primaryUsagePage), ":",
              diagnosticText::hex4(*interface.primaryUsage));
  }
  if (interface.relatedTouchscreenID) lines.add("Paired touchscreen: ", *interface.relatedTouchscreenID);
  if (interface.companionReports) lines.add("Companion reports: ", *interface.companionReports);
  if (interface.modeWriteAttempted) lines.add("Device Mode write attempted: ", *interface.modeWriteAttempted);
  // A missing value counts as false; only a recorded true prints the deferral.
  if (interface.captureDeferredForDisplay.value_or(false)) {
    lines.add("Touch capture deferred: waiting for the confirmed display to return");
  }
  if (interface.modeWriteOutcome) lines.add("Device Mode write result: ", *interface.modeWriteOutcome);
  if (interface.modeRestoreOutcome) lines.add("Device Mode restore result: ", *interface.modeRestoreOutcome);
  if (interface.passiveTouchProgress) {
    lines.add("Nonexclusive observation: ", progressText(*interface.passiveTouchProgress));
  }
  if (interface.passiveDescriptorReport) addPassiveReport(lines, *interface.passiveDescriptorReport);
  if (interface.releaseReason) lines.add(message(*interface.releaseReason));
  // The conflict's report ID gates the line. The kind is passed as an optional, so an ID without a
  // kind still prints the alternate-report line.
  if (interface.descriptorConflictReportID) {
    addDescriptorConflict(lines, *interface.descriptorConflictReportID, interface.descriptorConflict);
  }
  if (interface.interruptedModeRecovery) {
    lines.add("Interrupted Device Mode recovery: ", description(*interface.interruptedModeRecovery));
  }
  if (interface.touch) addTouch(lines, *interface.touch);
}

}  // namespace orvelo
