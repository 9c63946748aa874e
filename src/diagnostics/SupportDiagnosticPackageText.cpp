// The plain-text support report: the header, one section per part of the package that is
// present, the environment, then one block per HID interface (SupportInterfaceText.cpp). The
// sentences that say what an observation does not prove are part of the format that support staff
// read, and stay exactly as they are. Labels that would name another desktop system name ours.

#include <string>
#include <string_view>

#include "diagnostics/DiagnosticText.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "diagnostics/SupportInterfaceText.h"

namespace orvelo {
namespace {
// A named namespace of its own, so that these helpers never meet another file's in a combined
// (unity) build of the folder.
namespace packageSections {

using diagnosticText::ReportLines;
using diagnosticText::valueOr;

// "focused", "unfocused", or "unread" when the focus was not read.
std::string_view supportLabelFocusText(const std::optional<bool>& focused) {
  // An absent value means the focus was never read, which is reported as "unread" and kept
  // distinct from false ("unfocused").
  if (!focused) return "unread";
  return *focused ? "focused" : "unfocused";
}

// Each of the four bases has its own phrase. The return after the switch yields an empty label
// only for a value outside the listed cases.
std::string_view suggestionBasisText(SupportDiagnosticPackage::DisplaySuggestion::Basis basis) {
  using Basis = SupportDiagnosticPackage::DisplaySuggestion::Basis;
  switch (basis) {
    case Basis::documentedControllerAssociation:
      return "documented controller association";
    case Basis::documentedTouchscreen:
      return "documented touchscreen model";
    case Basis::documentedDisplayName:
      return "display name matches a documented touchscreen model";
    case Basis::documentedManufacturerNumber:
      return "EDID manufacturer and reported model number match a documented touchscreen";
  }
  return {};
}

// Returns the whole report line, label included, not only the case name. addTouchCheck adds it as
// it is.
std::string_view recoveryLine(SupportDiagnosticPackage::TouchCheckRecovery recovery) {
  using Recovery = SupportDiagnosticPackage::TouchCheckRecovery;
  switch (recovery) {
    case Recovery::originalModeConfirmed:
      return "Touch check recovery: originalModeConfirmed (the controller\u2019s original touch mode was confirmed).";
    case Recovery::originalModeUnconfirmed:
      return "Touch check recovery: originalModeUnconfirmed (Orvelo could not confirm the controller\u2019s original "
             "touch mode).";
  }
  return {};
}

// The header is written for every package, whatever else is present. It has eight lines, and the
// interface count is printed even when it is 0.
void addHeader(ReportLines& lines, const SupportDiagnosticPackage& package) {
  lines.add("Orvelo Support Report");
  lines.add("Report ID: ", package.packageID());
  lines.add("Captured at: ", package.capturedAt());
  lines.add("App version: ", package.appVersion());
  lines.add("Accessibility granted: ", package.accessibilityGranted());
  lines.add("Touchscreen access granted: ", package.inputMonitoringGranted());
  lines.add("HID manager open status: ", diagnosticText::statusCode(package.managerOpenStatus()));
  lines.add("Interfaces in this report: ", package.interfaces.size());
}

// The second half of a store line; it completes the sentence built in addStoresNotInUse.
std::string_view storeEffectText(SupportDiagnosticPackage::StoreNotInUse::Effect effect) {
  using Effect = SupportDiagnosticPackage::StoreNotInUse::Effect;
  switch (effect) {
    case Effect::keptInMemory:
      return "changes are kept in memory for this session";
    case Effect::refused:
      return "changes are refused for this session";
    case Effect::builtInInForce:
      return "the built-in catalog is in force";
  }
  return {};
}

// What support must see first: a store running without its file explains settings that do not
// stick and devices that are met as new.
void addStoresNotInUse(ReportLines& lines, const SupportDiagnosticPackage& package) {
  // One line per store, in list order. For example, "Settings" with reason R and keptInMemory
  // prints "Settings file not in use: R. The file is left as it is; changes are kept in memory for
  // this session." renderText calls this right after the header, so these lines come before every
  // other section.
  for (const auto& store : package.storesNotInUse) {
    lines.add(store.store, " file not in use: ", store.reason, ". The file is left as it is; ",
              storeEffectText(store.effect), ".");
  }
}

// The touch-check outcome is printed here, near the top, and not in addTouchCheck with the other
// touch-check fields.
void addPolicyAndSettings(ReportLines& lines, const SupportDiagnosticPackage& package) {
  if (package.touchCheckOutcome) lines.add("Touch check outcome: ", *package.touchCheckOutcome);
  if (package.loginItemState) {
    lines.add("Launch at Login system state: ", *package.loginItemState,
              ". Read-only status; no registration change performed.");
  }
  if (const auto& policy = package.outputPolicy) {
    // The policy takes two lines: the answer with its four inputs, then the two report-only
    // activities together with the sentence on what capture permission does not prove.
    lines.add("Current capture policy: allowed ", policy->captureAllowedByPolicy, "; runtime accessibility trusted ",
              policy->runtimeAccessibilityTrusted, "; gestures enabled ", policy->gesturesEnabled, "; paused ",
              policy->paused, "; touchscreen access blocked ", policy->inputMonitoringBlocked, ".");
    lines.add("Calibration active: ", policy->calibrationActive, "; touch check active: ", policy->touchCheckActive,
              ". Capture permission does not prove a display route, gesture submission or receiving-app response.");
  }
  if (const auto& gestures = package.gestureConfiguration) {
    // An empty list prints "none". Otherwise the labels are joined with ", " in the order
    // disabledActions gives, for example "Tap, Double-click".
    const auto disabled = gestures->disabledActions();
    lines.add("Gesture actions disabled in settings: ",
              disabled.empty() ? std::string("none")
                               : diagnosticText::joined(disabled, ", ", [](std::string_view label) { return label; }));
    lines.add("Three-finger setting: ", gestures->threeFingerMode);
  }
}

void addOutputEvidence(ReportLines& lines, const SupportDiagnosticPackage& package) {
  // Printed only when the scroll evidence is present; all five counters share one line.
  if (const auto& scroll = package.scrollContactBoundary) {
    lines.add("Scroll contact boundaries (active output path): ", scroll->newContactSequences, " new sequences, ",
              scroll->contactsAfterScroll, " after scroll; ", scroll->mayBeginSubmissions, " mayBegin and ",
              scroll->cancellationSubmissions, " cancellation events submitted; App momentum enabled: ",
              scroll->appMomentumEnabled, ". Receiving app response is unverified.");
  }
  // The zoom summary line is printed whenever routing evidence is present, even with no
  // cancellations.
  if (const auto& zoom = package.magnifyRouting) {
    lines.add("Zoom routing: category ", zoom->applicationCategory, ", backend ", zoom->backend, ", Preview shortcuts ",
              zoom->previewShortcuts, ", active ", zoom->active, ", foreground-change cancellations ",
              zoom->foregroundChangeCancellations, ". Routing does not prove receiving-app response.");
    // The last cancelled route needs both the category and the backend; with only one of them
    // present, no line is printed.
    if (zoom->lastCancelledCategory && zoom->lastCancelledBackend) {
      lines.add("Last foreground-cancelled zoom route: category ", *zoom->lastCancelledCategory, ", backend ",
                *zoom->lastCancelledBackend, ". Retained after later successful input.");
    }
  }
  if (const auto& tap = package.secondaryTap) {
    // The "up to 8" in this sentence is fixed text. The loop below prints one indented line for
    // each entry recentAttempts holds.
    lines.add("Secondary tap: ", tap->menuSubmissions,
              " menus submitted; up to 8 recent submission traces. Selection preservation and receiving app response "
              "are unverified.");
    for (const auto& attempt : tap->recentAttempts) {
      // The two optional facts fall back to different words: "unknown" when the start was not
      // determined and "unobserved" when the button state was not seen. Neither prints as false.
      lines.add("  Anchor: ", attempt.anchor, "; primary presses: ", attempt.primaryPresses,
                "; drag updates: ", attempt.dragUpdates, "; provisional moves: ", attempt.provisionalMoves,
                "; restorations: ", attempt.pointerRestorations, "; started at last primary action: ",
                valueOr(attempt.beganAtLastPrimaryAction, "unknown"), "; cursor aligned before submission: ",
                attempt.cursorAlignedBeforeSubmission, "; native primary button down: ",
                valueOr(attempt.nativePrimaryButtonDownBeforeSubmission, "unobserved"), ".");
    }
  }
}

// The probe's `mode` is not printed: it only ever says the probe observes.
void addSurfaceProbe(ReportLines& lines, const TouchSurfaceProbeEvidence& probe) {
  // The counter line is always printed when the probe is present. The optional details below
  // follow as indented lines.
  lines.add("Touch surface probing (observation only): ", probe.requests, " requests; ", probe.completed,
            " completed; ", probe.timedOut, " timed out; ", probe.discarded, " discarded; ", probe.busy, " busy; ",
            probe.cacheHits,
            " cache suggestions. Suggestions do not enable new gestures or prove application behavior.");
  if (probe.lastProbeStatus) lines.add("  Last probe status: ", *probe.lastProbeStatus, ".");
  if (const auto& collection = probe.lastCollection) {
    lines.add("  Collection checkpoint: ", collection->step, "; outcome: ", collection->outcome,
              ". No document contents, window identities or native error descriptions were collected.");
    // The role path is printed only when the last collection recorded a hierarchy.
    if (const auto& shape = collection->hierarchy) {
      lines.add("  Collection role path: ", shape->summary(), "; termination: ", shape->termination,
                "; file label focus: ", supportLabelFocusText(shape->listLabelFocused),
                ". Standard tokens only; no content values.");
    }
  }
  for (const auto& failure : probe.collectionFailures) {
    // A retained failure without a hierarchy still prints, with "unread" for both roles and
    // termination.
    const auto& shape = failure.hierarchy;
    lines.add("  Retained collection failure: ", failure.step, "/", failure.outcome,
              "; roles: ", shape ? shape->summary() : std::string("unread"),
              "; termination: ", shape ? diagnosticText::value(shape->termination) : std::string("unread"), ".");
  }
  // A monitoring state with no failed step shows "none" for the step.
  if (const auto& monitoring = probe.lastMonitoring) {
    lines.add("  Window monitoring: ", monitoring->state, "; step: ", valueOr(monitoring->failedStep, "none"),
              ". No application title or native error text was collected.");
  }
  if (const auto& text = probe.lastTextCapabilities) {
    lines.add("  Advertised text interfaces: selected range ", text->selectedRange, ", multiple ranges ",
              text->multipleSelectedRanges, ", range at position ", text->rangeAtPosition, ", bounds for range ",
              text->boundsForRange, ", native menu ", text->showMenu, ", value access ", text->valueAccess,
              ". Text content was not read; advertised interfaces do not prove selection or menu behavior.");
  }
  // Printed for every probe, with zero counts too, after the optional detail lines.
  lines.add("  Monitored contexts: ", probe.watchedContexts, "; window invalidations: ", probe.windowInvalidations,
            "; surface invalidations: ", probe.surfaceInvalidations,
            ". Notification support does not prove complete app coverage.");
  // One indented line per recent region decision, in the order the evidence holds them.
  for (const auto& decision : probe.recentDecisions) {
    lines.add("  Region: ", decision.region, "; suggested: ", decision.recommended, "; effective: ",
              decision.effective, "; reason: ", decision.reason, ".");
  }
}

// The runtime evidence's `fileTiming` and the click decisions' `recent` samples are not printed:
// the double clicks below are the samples support needs.
void addInteractionRouting(ReportLines& lines, const TouchInteractionRuntimeEvidence& runtime) {
  // The routing counters are printed whenever runtime evidence is present. The sections below are
  // optional or repeated.
  lines.add("Touch interaction routing: ", runtime.contacts, " contact sequences; ", runtime.directContacts,
            " direct, ", runtime.classicContacts, " classic, ", runtime.suppressedContacts, " suppressed; ",
            runtime.evaluationContacts, " evaluation-scoped decisions; ", runtime.externalInputCancellations,
            " external-input cancellations. Routing does not prove receiving-app behavior.");
  if (const auto& clicks = runtime.fileClickDecisions) {
    lines.add("File click decisions: ", clicks->primaryClicks, " primary clicks, ", clicks->doubleClickCompletions,
              " double-click completions, ", clicks->pointerMovesWithinCompletedFile,
              " idle pointer moves within the completed native file target retained. Recognition only; "
              "receiving-app behavior is unverified.");
    // A sample's missing timing shows as "unknown" rather than 0, so a zero interval and an
    // unmeasured one stay distinct.
    for (const auto& sample : clicks->recentDoubleClicks) {
      lines.add("Recent file double-click: pressMs=", valueOr(sample.pressMilliseconds, "unknown"),
                ", gapMs=", valueOr(sample.previousReleaseGapMilliseconds, "unknown"),
                ", systemIntervalMs=", valueOr(sample.systemDoubleClickMilliseconds, "unknown"),
                ", nativeIdentity=", sample.nativeFileIdentityPresent, ", anchorRehit=", sample.anchorRehitVerified);
    }
  }
  for (const auto& scene : runtime.sceneRoutes) {
    lines.add("  Scene: ", scene.surfaceProfile, "; contacts: ", scene.contacts, "; verified direct: ",
              scene.verifiedDirectContacts, "; evaluation direct: ", scene.evaluationDirectContacts,
              "; unattributed direct: ", scene.unattributedDirectContacts, "; classic: ", scene.classicContacts,
              "; suppressed: ", scene.suppressedContacts, ".");
  }
  // Each recent route prints two to four lines: the route line, an optional probe line, an
  // optional submission-failure line, and then its scene line.
  for (const auto& entry : runtime.recent) {
    // The prefix, for example "  Route #12", is built once and reused so that the optional lines
    // name the same route.
    const std::string route = "  Route #" + diagnosticText::value(entry.sequence);
    lines.add(route, ": collection=", valueOr(entry.collectionOutcome, "unavailable"),
              ", file click count submitted=", valueOr(entry.submittedFileClickCount, "none"), ".");
    if (entry.collectionStep) {
      lines.add(route, " probe: step=", *entry.collectionStep, ", hitRole=", valueOr(entry.hitRole, "unread"),
                ", listLabelFocus=", supportLabelFocusText(entry.listLabelFocused), ".");
    }
    if (entry.failedFileClickCount) {
      lines.add(route, " recognized click count ", *entry.failedFileClickCount,
                ", but mouse event submission failed.");
    }
    // The scene line carries no route prefix; it follows the route's own lines.
    lines.add("  Scene: ", valueOr(entry.surfaceProfile, "unclassified"), "; region: ", entry.decision.region,
              "; effective: ", entry.decision.effective, "; rule: ", entry.ruleSource, "; reason: ",
              entry.decision.reason, ".");
  }
}

void addInteractionSettings(ReportLines& lines, const SupportDiagnosticPackage& package) {
  // Each of the two records is printed only when present, preference first and then the text
  // selection menu.
  if (const auto& preference = package.touchInteractionPreference) {
    lines.add("Touch interaction preference: ", preference->effectivePreference, "; saved record: ",
              preference->recordState, ". Automatic preference does not prove application-rule acceptance.");
  }
  if (const auto& menu = package.touchSelectionMenu) {
    lines.add("Text selection menu: ", menu->selectionEnds, " selection drag ends; ", menu->checksStarted,
              " checks; ", menu->menusSubmitted, " native menu submissions (", menu->evaluationSubmissions,
              " evaluation). Submission does not prove selection preservation or receiving-app behavior; no text, "
              "ranges or coordinates are exported.");
    // One indented line per recent menu outcome.
    for (const auto& entry : menu->recent) lines.add("  Outcome: ", entry.outcome, "; rule: ", entry.ruleSource, ".");
  }
}

// Only present fields print. The order is recovery, button signal, user report, missing evidence,
// listener refresh with its own evidence, then the alternate parser pair, contacts and suggestion.
// The outcome itself was printed earlier by addPolicyAndSettings.
void addTouchCheck(ReportLines& lines, const SupportDiagnosticPackage& package) {
  if (package.touchCheckRecovery) lines.add(recoveryLine(*package.touchCheckRecovery));
  if (package.touchCheckButtonSignal) lines.add("Touch check button signal: ", *package.touchCheckButtonSignal);
  if (package.userReportedNoMultitouch) {
    lines.add("User reported no multi-touch response: ", *package.userReportedNoMultitouch);
  }
  if (package.missingTouchEvidence) lines.add("Missing touch evidence: ", *package.missingTouchEvidence);
  if (package.touchListenerRefreshed) lines.add("Touch listener refreshed: ", *package.touchListenerRefreshed);
  if (package.refreshedListenerMissingEvidence) {
    lines.add("Missing touch evidence after listener refresh: ", *package.refreshedListenerMissingEvidence);
  }
  if (package.alternateTouchParserTried) {
    lines.add("Alternate touch parser tried: ", *package.alternateTouchParserTried);
  }
  if (package.alternateTouchParserMissingEvidence) {
    lines.add("Alternate touch parser missing evidence: ", *package.alternateTouchParserMissingEvidence);
  }
  if (package.observedContactsForDisplaySelection) {
    lines.add("Touch contacts observed for display selection: ", *package.observedContactsForDisplaySelection);
  }
  if (const auto& suggestion = package.displaySuggestion) {
    // The suggestion always carries "confirmation required"; the basis is given as its phrase, not
    // its case name.
    lines.add("Suggested display: ", suggestion->displayNumber, " (", suggestionBasisText(suggestion->basis),
              "; confirmation required)");
  }
}

// number is 1-based. Number 1 gets the primary-display wording in the geometry line; every other
// number gets the per-display wording.
void addDisplay(ReportLines& lines, const SupportPackageEnvironment::Display& display, std::size_t number) {
  using Hint = SupportPackageEnvironment::Display::ModelHint;
  // A present code is shown in its four-digit hex form, and an absent one as "unknown".
  const auto code = [](const std::optional<std::uint16_t>& value) {
    return value ? diagnosticText::hex4(*value) : std::string("unknown");
  };
  lines.add("Display ", number, " (", code(display.manufacturerCode), ":", code(display.productCode),
            "): ", valueOr(display.catalogModel, "unknown model"), ", rotation ",
            valueOr(display.rotationDegrees, "unknown"), ", built-in ", valueOr(display.isBuiltin, "unknown"));
  if (const auto& hint = display.catalogModelHint) {
    lines.add("Possible model from ", hint->basis == Hint::Basis::displayName ? "display name" : "manufacturer number",
              ": ", hint->model);
  }
  // The waiting line appears only while the display has no usable frame.
  if (!display.hasUsableDisplayFrame) {
    lines.add(number == 1 ? "Waiting for primary display geometry before mapping touch coordinates."
                          : "Waiting for this display\u2019s geometry before mapping touch to it.");
  }
  if (const auto& nonTouch = display.catalogNonTouchEvidence) {
    lines.add("Catalog lists this display as non-touch (matched by ",
              *nonTouch == DisplayModelCatalog::NonTouchEvidence::edidModel ? "EDID model" : "display name", ").");
  }
  if (display.catalogEDIDSource) lines.add("Public EDID source: ", *display.catalogEDIDSource);
  // An absent flag counts as false, so no line is printed.
  if (display.catalogVariantIdentityUnconfirmed.value_or(false)) {
    lines.add(
        "Catalog model variant is unconfirmed; specification counts are research hints, not a limit on the "
        "connected touchscreen.");
  }
  if (display.touchSpecificationMatchedByName.value_or(false)) {
    lines.add("Matched the manufacturer touch specification by display name.");
  }
  // Joins counts with ", ", for example {10, 20} gives "10, 20".
  const auto counts = [](const std::vector<std::int64_t>& values) {
    return diagnosticText::joined(values, ", ", [](std::int64_t value) { return diagnosticText::value(value); });
  };
  // The list of specifications takes precedence. The single catalogTouchSpecification text prints
  // only when the list is absent; a present but empty list prints nothing and hides it.
  if (const auto& specifications = display.catalogTouchSpecifications) {
    for (const auto& specification : *specifications) {
      // A specification counts as published only when it lists at least one maximum. The note
      // about omitted maxima is printed only for a published one.
      const bool published = !specification.maximumContactCounts.empty();
      if (published && specification.includesUnspecifiedMaximum) {
        lines.add("Some records for this specification omit the maximum contact count.");
      }
      // For example, source S with counts {10, 20} prints "Manufacturer touch specification: S
      // (published maximum: 10, 20)"; with no counts, only the source is printed.
      lines.add("Manufacturer touch specification: ", specification.source,
                published ? " (published maximum: " + counts(specification.maximumContactCounts) + ")"
                          : std::string());
    }
  } else if (display.catalogTouchSpecification) {
    lines.add("Manufacturer touch specification: ", *display.catalogTouchSpecification);
  }
  if (display.manufacturerDeclaredMaximumContacts) {
    lines.add("Manufacturer-declared maximum contacts: ", *display.manufacturerDeclaredMaximumContacts);
  }
  // Printed only when the variant maxima are present, joined like the specification counts.
  if (display.manufacturerVariantMaximumContacts) {
    lines.add("Different published maximum contact counts: ", counts(*display.manufacturerVariantMaximumContacts));
  }
}

// The system, build, model and display count lines always print. Absent build or model shows as
// "unavailable".
void addEnvironment(ReportLines& lines, const SupportPackageEnvironment& environment) {
  lines.add("System: ", environment.operatingSystem, " (", environment.architecture, ")");
  lines.add("OS build: ", valueOr(environment.operatingSystemBuild, "unavailable"));
  lines.add("Machine model: ", valueOr(environment.macModel, "unavailable"));
  lines.add("Displays: ", environment.displays.size());
  // Displays are numbered from 1 in list order, which is the number addDisplay prints and compares
  // with 1.
  for (std::size_t index = 0; index < environment.displays.size(); ++index) {
    addDisplay(lines, environment.displays[index], index + 1);
  }
  // One line per touch binding. A binding without a display number shows "unavailable".
  for (const auto& binding : environment.bindings) {
    lines.add("Touch binding: display ", valueOr(binding.displayNumber, "unavailable"), ", rotation ",
              binding.touchRotation, ", saved calibration ", binding.savedCalibration, ", reconfirmation needed ",
              binding.needsReconfirmation);
  }
}

}  // namespace packageSections
}  // namespace

// The report order is fixed: header, stores not in use, policy and settings, output evidence,
// probe, routing, interaction settings, touch check, environment, then one block per interface in
// assembly order. A section whose record is absent adds no lines, while the header always prints.
std::string SupportDiagnosticPackage::renderText() const {
  using namespace packageSections;
  ReportLines lines;
  addHeader(lines, *this);
  addStoresNotInUse(lines, *this);
  addPolicyAndSettings(lines, *this);
  addOutputEvidence(lines, *this);
  if (touchSurfaceProbe) addSurfaceProbe(lines, *touchSurfaceProbe);
  if (touchInteractionRuntime) addInteractionRouting(lines, *touchInteractionRuntime);
  addInteractionSettings(lines, *this);
  addTouchCheck(lines, *this);
  if (environment) addEnvironment(lines, *environment);
  for (const auto& interface : interfaces) addSupportInterfaceBlock(lines, interface);
  // Joins every added line with "\n" and ends the text with a final "\n".
  return lines.text();
}

}  // namespace orvelo
