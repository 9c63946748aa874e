// The raw touch sample screen over a scripted coordinator and a recording window system, walked
// through its states: what each shows, which button sits beside Back, and what start, save,
// Back and the coordinator's statuses change.

#include "app/support/RawTouchSampleView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/WindowSystem.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;
using testing::FakeWindowSystem;
using Primary = RawTouchSampleView::Primary;
using SampleStatus = RawTouchSampleStatus;

// The view talks to a fake coordinator and a fake window system. `closes` counts calls of the
// close callback given to make(), and `redraws` counts calls of onChange.
struct SampleRig {
  std::shared_ptr<FakeUiCoordinator> manager = std::make_shared<FakeUiCoordinator>();
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  int closes = 0;
  int redraws = 0;
  std::shared_ptr<RawTouchSampleView> view = RawTouchSampleView::make(manager, windows, [this] { ++closes; });

  SampleRig() {
    // save() attaches its dialog to this key window. Clearing `windows->key` later makes save()
    // open no dialog at all.
    windows->key = windows->open({.title = "Orvelo Support Report", .contentSize = {600, 480}}, HelpView{});
    view->onChange = [this] { ++redraws; };
  }
  // Delivers a status through the handler the view registered with the fake coordinator, just as
  // the coordinator would.
  void hear(const SampleStatus& status) const { manager->sampleHandler(status); }
  // Starts and hears a ready sample of 12 reports.
  void ready() {
    view->start();
    // `ready(12, 480)` means 12 reports and 480 bytes, which the view shows as "Sample ready. 12
    // reports, 480 bytes."
    hear(SampleStatus::ready(12, 480));
  }
  // Requires exactly one dialog. It takes the dialog out and clears the list before answering, so
  // the next save starts from an empty list.
  void saveTo(const std::filesystem::path& path) {
    view->save();
    ASSERT_EQ(windows->saveDialogs.size(), 1u);
    auto dialog = std::move(windows->saveDialogs.back());
    windows->saveDialogs.clear();
    dialog.done(path);
  }
  // Answers the one write the view asked the coordinator for, either with success or with a file
  // error.
  void answerWrite(Expected<void, files::FileError> result) {
    ASSERT_EQ(manager->sampleSaves.size(), 1u);
    auto save = std::move(manager->sampleSaves.back());
    manager->sampleSaves.clear();
    save.completion(std::move(result));
  }
};

// The failure given to a write when a test needs it to fail.
const files::FileError kDiskFull{files::FileErrorKind::other, "No space left on device"};

TEST(RawTouchSampleView, EachStateShowsItsTextAndTheButtonBesideBack) {
  struct Case {
    const char* name;
    std::function<void(SampleRig&)> reach;
    std::optional<std::string> text;
    Primary primary;
    bool holdsSample;
  };
  // For each state the table gives the status text (none while idle), the button beside Back, and
  // whether a sample token is held.
  const std::vector<Case> cases{
      {"idle", [](SampleRig&) {}, std::nullopt, Primary::startRecording, false},
      {"refused",
       [](SampleRig& rig) {
         // When the coordinator refuses to start, the view shows kUnavailable, offers Start
         // Recording again and holds no token.
         rig.manager->refuseRawSample = true;
         rig.view->start();
       },
       std::string(RawTouchSampleView::kUnavailable), Primary::startRecording, false},
      {"recording", [](SampleRig& rig) { rig.view->start(); }, "Recording. Move your fingers on the touchscreen now.",
       Primary::none, true},
      {"ready", [](SampleRig& rig) { rig.ready(); }, "Sample ready. 12 reports, 480 bytes.", Primary::saveSample, true},
      {"empty",
       [](SampleRig& rig) {
         rig.view->start();
         rig.hear(SampleStatus::empty());
       },
       "No touchscreen reports arrived during the sample.", Primary::startRecording, false},
      {"expired",
       [](SampleRig& rig) {
         rig.ready();
         rig.hear(SampleStatus::expired());
       },
       "The unsaved sample expired.", Primary::startRecording, false},
      {"discarded",
       [](SampleRig& rig) {
         rig.ready();
         rig.hear(SampleStatus::discarded());
       },
       "The sample was discarded because the input session changed.", Primary::startRecording, false},
  };
  for (const auto& c : cases) {
    SampleRig rig;
    c.reach(rig);
    EXPECT_EQ(rig.view->statusText(), c.text) << c.name;
    EXPECT_EQ(rig.view->primary(), c.primary) << c.name;
    // While recording, a token is already held even though no button is offered.
    EXPECT_EQ(rig.view->token().has_value(), c.holdsSample) << c.name;
    // Only a held sample can be saved.
    rig.view->save();
    // Recording holds a token, so save() opens a dialog there too, even though its primary is
    // none.
    EXPECT_EQ(rig.windows->saveDialogs.size(), c.holdsSample ? 1u : 0u) << c.name;
  }
}

TEST(RawTouchSampleView, SavingAsksOnTheKeyWindowAndACancelKeepsTheReadySample) {
  SampleRig rig;
  rig.ready();
  rig.view->save();
  ASSERT_EQ(rig.windows->saveDialogs.size(), 1u);
  // The dialog is attached to whichever window is key, not to a window the view owns.
  EXPECT_EQ(rig.windows->saveDialogs[0].window, rig.windows->key.get());
  EXPECT_EQ(rig.windows->saveDialogs[0].spec.suggestedName, "Orvelo-touch-sample.json");
  EXPECT_EQ(rig.windows->saveDialogs[0].spec.extension, "json");
  // A nullopt answer is a cancel: no write is requested and the ready sample stays saveable.
  rig.windows->saveDialogs[0].done(std::nullopt);
  EXPECT_TRUE(rig.manager->sampleSaves.empty());
  EXPECT_EQ(rig.view->primary(), Primary::saveSample);
  EXPECT_TRUE(rig.view->token().has_value());

  rig.windows->saveDialogs.clear();
  rig.windows->key = nullptr;
  rig.view->save();
  EXPECT_TRUE(rig.windows->saveDialogs.empty()) << "no key window";
}

TEST(RawTouchSampleView, AFailedWriteIsShownOnlyWhileTheSampleIsReadyAndTheNextStartClearsIt) {
  SampleRig rig;
  rig.ready();
  const auto token = rig.view->token();
  rig.saveTo("/samples/Orvelo-touch-sample.json");
  ASSERT_EQ(rig.manager->sampleSaves.size(), 1u);
  // The write request carries the held token and the path chosen in the dialog.
  EXPECT_EQ(rig.manager->sampleSaves[0].id, token);
  EXPECT_EQ(rig.manager->sampleSaves[0].destination, "/samples/Orvelo-touch-sample.json");
  const int redraws = rig.redraws;
  // The failure sets saveFailed and redraws through onChange, but the screen is not closed.
  rig.answerWrite(Unexpected(kDiskFull));
  EXPECT_TRUE(rig.view->saveFailed());
  EXPECT_GT(rig.redraws, redraws);
  EXPECT_EQ(rig.view->primary(), Primary::saveSample) << "pressed again while available";
  EXPECT_EQ(rig.closes, 0);
  rig.view->start();
  EXPECT_FALSE(rig.view->saveFailed());

  // The sample expired while the write ran: its own text says so already.
  SampleRig late;
  late.ready();
  late.saveTo("/samples/late.json");
  // Here the expiry arrives before the write's failure, so the failure raises no saveFailed.
  late.hear(SampleStatus::expired());
  late.answerWrite(Unexpected(kDiskFull));
  EXPECT_FALSE(late.view->saveFailed());
}

TEST(RawTouchSampleView, BackDiscardsTheHeldSampleButASavedOneIsLeftAlone) {
  SampleRig rig;
  rig.view->start();
  const auto token = rig.view->token();
  // Back while recording asks the coordinator to discard exactly the held token, and closes the
  // screen once.
  rig.view->back();
  EXPECT_EQ(rig.manager->sampleDiscards, std::vector<std::optional<Uuid>>{token});
  EXPECT_EQ(rig.closes, 1);
  // Cleared by the coordinator's answer, not by the view.
  EXPECT_FALSE(rig.view->token().has_value());
  EXPECT_EQ(rig.view->status(), SampleStatus::discarded());

  SampleRig saved;
  saved.ready();
  saved.saveTo("/samples/Orvelo-touch-sample.json");
  // A successful write closes the screen and drops the token. A later discard() then sends
  // nothing, because no token is held.
  saved.answerWrite({});
  EXPECT_EQ(saved.closes, 1);
  EXPECT_FALSE(saved.view->token().has_value());
  saved.view->discard();
  EXPECT_TRUE(saved.manager->sampleDiscards.empty());

  // Nothing held, nothing discarded; a status for a screen already gone is dropped.
  SampleRig idle;
  // With no token held, Back sends no discard.
  idle.view->back();
  EXPECT_TRUE(idle.manager->sampleDiscards.empty());
  idle.view->start();
  // Drops the rig's reference to the view while the fake coordinator still keeps the handler the
  // view registered in start().
  idle.view.reset();
  idle.hear(SampleStatus::ready(1, 16));
}

}  // namespace
}  // namespace orvelo
