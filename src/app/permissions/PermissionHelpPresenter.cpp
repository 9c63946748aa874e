/*
 * The presenter keeps one window and one copy of the access state, and rebuilds the window's
 * content from makeView whenever that state or the last Apply's outcome changes. present opens the
 * window the first time, reads the state, draws it and starts a poll that reschedules itself only
 * while the window is visible; closing the window cancels it. Every callback it hands out holds a
 * weak pointer, so a late callback after the presenter is gone does nothing. The wrapper below
 * sends openPrivacyPane to present while the presenter lives.
 */
#include "app/permissions/PermissionHelpPresenter.h"

#include <algorithm>
#include <utility>

namespace orvelo {

PermissionHelpPresenter::PermissionHelpPresenter(std::shared_ptr<WindowSystem> windows, std::shared_ptr<MainQueue> queue,
                                                 Environment environment)
    : windows_(std::move(windows)), queue_(std::move(queue)), environment_(std::move(environment)) {}

// The poll's callback holds only a weak pointer and would return early anyway; cancelling keeps it
// from running at all.
PermissionHelpPresenter::~PermissionHelpPresenter() {
  if (poll_) poll_->cancel();
}

PermissionHelpView PermissionHelpPresenter::makeView(const AccessHelpState& state, bool canApply,
                                                     std::optional<std::string> applyStatus) {
  PermissionHelpView view;
  // With no rules the view says access is allowed, shows no Apply buttons and no note, even when
  // an Apply helper exists.
  view.headline = std::string(state.rules.empty() ? PermissionHelpView::kAllowed : PermissionHelpView::kMissing);
  view.rules = state.rules;
  view.canApply = canApply && !state.rules.empty();
  if (!state.rules.empty()) {
    view.note = std::string(canApply ? PermissionHelpView::kApplyNote : PermissionHelpView::kTerminalNote);
  }
  view.applyStatus = std::move(applyStatus);
  return view;
}

void PermissionHelpPresenter::present() {
  if (!window_) {
    WindowSpec spec{.kind = WindowSpec::Kind::titled,
                    .title = std::string(PermissionHelpView::kWindowTitle),
                    .contentSize = {PermissionHelpView::kWidth, PermissionHelpView::kHeight},
                    .closable = true,
                    .resizable = true,
                    .floating = false,
                    .origin = std::nullopt};
    // Opened with an empty view; the draw below fills it.
    window_ = windows_->open(std::move(spec), PermissionHelpView{});
    const std::weak_ptr<PermissionHelpPresenter> weak = weak_from_this();
    windowSubscriptions_.push_back(window_->onWillClose([weak] {
      const auto self = weak.lock();
      if (self && self->poll_) self->poll_->cancel();
    }));
    windowSubscriptions_.push_back(window_->onEscape([weak] {
      if (const auto self = weak.lock()) self->window_->close();
    }));
  }
  // Each present drops the previous Apply's outcome and reads the state now, rather than waiting
  // for the poll.
  applyStatus_.reset();
  state_ = environment_.read ? environment_.read() : AccessHelpState{};
  draw();
  windows_->activateApplication();
  window_->show(true);
  // schedulePoll cancels any earlier poll, so presenting twice still leaves one chain.
  schedulePoll();
  presented_.emit();
}

void PermissionHelpPresenter::schedulePoll() {
  if (poll_) poll_->cancel();
  const std::weak_ptr<PermissionHelpPresenter> weak = weak_from_this();
  poll_ = queue_->postAfter(kPollSeconds, [weak] {
    const auto self = weak.lock();
    // A hidden window ends the chain without rescheduling; the next present starts it again.
    if (!self || !self->window_ || !self->window_->isVisible()) return;
    self->reread();
    self->schedulePoll();
  });
}

void PermissionHelpPresenter::reread() {
  auto state = environment_.read ? environment_.read() : AccessHelpState{};
  // An unchanged read leaves the content as it is, so the window is not rebuilt every second.
  if (state == state_) return;
  state_ = std::move(state);
  draw();
}

void PermissionHelpPresenter::draw() {
  // A failure is about a rule still missing; once access came some other way it would only
  // contradict the window.
  if (applyStatus_ && applyStatus_->failed &&
      std::ranges::none_of(state_.rules, [&](const AccessRuleHelp& rule) { return rule.filePath == applyStatus_->filePath; })) {
    applyStatus_.reset();
  }
  auto view = makeView(state_, static_cast<bool>(environment_.apply),
                       applyStatus_ ? std::optional<std::string>(applyStatus_->text) : std::nullopt);
  const std::weak_ptr<PermissionHelpPresenter> weak = weak_from_this();
  view.apply = [weak](std::size_t index) {
    if (const auto self = weak.lock()) self->apply(index);
  };
  view.close = [weak] {
    const auto self = weak.lock();
    if (self && self->window_) self->window_->close();
  };
  window_->setContent(std::move(view));
}

void PermissionHelpPresenter::apply(std::size_t index) {
  // The index comes from a view drawn earlier and the rules may have shrunk since, so an index out
  // of range is ignored.
  if (!environment_.apply || index >= state_.rules.size()) return;
  const auto rule = state_.rules[index];
  const std::weak_ptr<PermissionHelpPresenter> weak = weak_from_this();
  // The path is captured by value because state_ may be replaced before the helper reports back.
  environment_.apply(rule.helperArguments, [weak, path = rule.filePath](std::optional<std::string> failure) {
    const auto self = weak.lock();
    if (!self || !self->window_) return;
    self->applyStatus_ = ApplyStatus{.text = failure ? "The rule was not installed: " + *failure : "Installed " + path + ".",
                                      .filePath = path,
                                      .failed = failure.has_value()};
    // Read now, not at the next poll, so draw can drop a failure whose rule is no longer missing.
    self->state_ = self->environment_.read ? self->environment_.read() : AccessHelpState{};
    self->draw();
  });
}

namespace {

class PermissionHelpOpening final : public Permissions {
 public:
  PermissionHelpOpening(std::shared_ptr<Permissions> inner, std::weak_ptr<PermissionHelpPresenter> help)
      : inner_(std::move(inner)), help_(std::move(help)) {}
  bool isAccessibilityTrusted() const override { return inner_->isAccessibilityTrusted(); }
  bool promptForAccessibility() override { return inner_->promptForAccessibility(); }
  InputAccess inputMonitoringAccess() const override { return inner_->inputMonitoringAccess(); }
  bool openPrivacyPane(std::string_view anchor) override {
    const auto help = help_.lock();
    // Once the presenter is gone, the inner implementation opens its own pane.
    if (!help) return inner_->openPrivacyPane(anchor);
    help->present();
    return true;
  }

 private:
  std::shared_ptr<Permissions> inner_;
  std::weak_ptr<PermissionHelpPresenter> help_;
};

}  // namespace

std::shared_ptr<Permissions> openingPermissionHelp(std::shared_ptr<Permissions> inner,
                                                   std::weak_ptr<PermissionHelpPresenter> help) {
  return std::make_shared<PermissionHelpOpening>(std::move(inner), std::move(help));
}

}  // namespace orvelo
