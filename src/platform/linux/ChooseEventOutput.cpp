/*
 * Turns the environment into an ordered list of event outputs to try, then answers the first one
 * that opens. planEventOutput reads everything through an injectable lookup, so it can run without
 * touching the process environment. chooseEventOutput walks plan.outputs in order and collects
 * each failure's text. When every output fails, it returns an UnavailableEventOutput carrying the
 * joined reasons rather than null.
 */
#include "platform/linux/ChooseEventOutput.h"

#include <stdlib.h>

#include "platform/linux/UinputEventOutput.h"
#include "platform/linux/XTestEventOutput.h"

namespace orvelo {

std::optional<std::string> processEnvironment(std::string_view name) {
  // The name is copied because getenv needs a terminated string, which a string_view need not be.
  const char* value = ::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string_view sessionKindText(SessionKind kind) {
  switch (kind) {
    case SessionKind::x11:
      return "X11";
    case SessionKind::wayland:
      return "Wayland";
  }
  // Only a value outside the enumerators gets here; it reads as X11, the plan's default.
  return "X11";
}

EventOutputPlan planEventOutput(const EnvironmentLookup& environment) {
  EventOutputPlan plan;
  const auto sessionType = environment("XDG_SESSION_TYPE");
  const auto waylandDisplay = environment("WAYLAND_DISPLAY");
  // An unset variable compares unequal to "wayland", so presence needs no separate check.
  if (sessionType == "wayland") {
    plan.session = SessionKind::wayland;
    plan.why = "XDG_SESSION_TYPE=wayland";
  } else if (waylandDisplay && !waylandDisplay->empty()) {
    plan.session = SessionKind::wayland;
    plan.why = "WAYLAND_DISPLAY is set";
  } else {
    // The session stays X11; the reason quotes the reported type, e.g. "XDG_SESSION_TYPE=tty", or
    // "no Wayland display" when it is unset.
    plan.why = sessionType ? "XDG_SESSION_TYPE=" + *sessionType : std::string("no Wayland display");
  }

  const auto override = environment("ORVELO_EVENT_OUTPUT");
  // A recognised override replaces the list and the reason but keeps the detected session kind for
  // the log; no fallback is tried.
  if (override == "xtest" || override == "uinput") {
    plan.outputs = {*override == "xtest" ? EventOutputKind::xtest : EventOutputKind::uinput};
    plan.why = "ORVELO_EVENT_OUTPUT=" + *override;
    return plan;
  }
  // The match is exact, so "XTest" is rejected and the session's default list applies; an empty
  // value is not warned about.
  if (override && !override->empty()) plan.rejectedOverride = *override;
  switch (plan.session) {
    case SessionKind::x11:
      plan.outputs = {EventOutputKind::xtest, EventOutputKind::uinput};
      break;
    case SessionKind::wayland:
      plan.outputs = {EventOutputKind::uinput};
      break;
  }
  return plan;
}

std::shared_ptr<EventOutput> chooseEventOutput(const EventOutputOptions& options) {
  const Logger log("EventOutput");
  const auto plan = planEventOutput(options.environment ? options.environment : EnvironmentLookup(processEnvironment));
  const auto session = sessionKindText(plan.session);
  if (plan.rejectedOverride) {
    log.error("ORVELO_EVENT_OUTPUT=\"{}\" names no output (xtest or uinput): ignored",
                pub(*plan.rejectedOverride));
  }
  std::string failures;
  for (const auto kind : plan.outputs) {
    // The separator goes in before each attempt that follows a failure, giving "first; second".
    if (!failures.empty()) failures += "; ";
    switch (kind) {
      case EventOutputKind::xtest: {
        auto xtest = XTestEventOutput::connect(options.displayName, options.primaryRootOrigin, options.hooks);
        if (xtest) {
          log.info("{} session ({}): posting input through XTest", pub(session), pub(plan.why));
          return *xtest;
        }
        failures += xtest.error();
        break;
      }
      case EventOutputKind::uinput: {
        auto uinput = UinputEventOutput::create(options.desktopBounds, options.uinputPath, options.hooks);
        if (uinput) {
          // When XTest failed first, its failure is appended in parentheses to explain the
          // fallback.
          log.info("{} session ({}): posting input through the uinput device \"{}\"{}", pub(session), pub(plan.why),
                   pub(std::string(UinputEventOutput::kDeviceName)), pub(failures.empty() ? "" : " (" + failures + ")"));
          return *uinput;
        }
        failures += uinput.error();
        break;
      }
    }
  }
  auto reason = failures;
  // This also holds for an override naming uinput in a Wayland session.
  if (plan.session == SessionKind::wayland && plan.outputs.size() == 1 &&
      plan.outputs.front() == EventOutputKind::uinput) {
    reason += " (a Wayland session posts through uinput only)";
  }
  log.error("{} session ({}): no input can be posted: {}", pub(session), pub(plan.why), pub(reason));
  return std::make_shared<UnavailableEventOutput>(std::move(reason));
}

}  // namespace orvelo
