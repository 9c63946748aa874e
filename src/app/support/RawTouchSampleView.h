#pragma once
// The raw touch sample screen of the support report window: starts a three-second recording of
// one touchscreen's raw reports at the coordinator, follows that sample's status, saves a ready
// sample as JSON where the user chooses, and discards the sample it still holds when the user
// goes back or the screen goes away. A toolkit-free model: RawTouchSampleViewWidget draws it and
// is told of every change through onChange.
//
// The coordinator's status handler and a save's answer hold the model weakly: once the screen is
// gone they do nothing. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/UiCoordinator.h"

namespace orvelo {

// WindowSystem.h includes this header through the support report view.
class WindowSystem;

class RawTouchSampleView : public std::enable_shared_from_this<RawTouchSampleView> {
 public:
  static constexpr std::string_view kHeading = "Touch sample";
  static constexpr std::string_view kExplanation =
      "Record up to three seconds from one connected touchscreen. The sample can contain the places you touch.";
  static constexpr std::string_view kRetention =
      "Unsaved samples are discarded after one minute. A sample you save stays in the folder you choose.";
  static constexpr std::string_view kUnavailable =
      "Sampling requires one active touchscreen with a supported input layout. Finish any setup or calibration and "
      "lift your fingers, then try again.";
  static constexpr std::string_view kRecording = "Recording. Move your fingers on the touchscreen now.";
  static constexpr std::string_view kEmpty = "No touchscreen reports arrived during the sample.";
  static constexpr std::string_view kExpired = "The unsaved sample expired.";
  static constexpr std::string_view kDiscarded = "The sample was discarded because the input session changed.";
  static constexpr std::string_view kSaveFailed = "The sample could not be saved. Try again while it is available.";
  static constexpr std::string_view kBack = "Back";
  static constexpr std::string_view kStartRecording = "Start Recording";
  static constexpr std::string_view kSaveSample = "Save Sample…";
  static constexpr std::string_view kSuggestedName = "Orvelo-touch-sample.json";

  // The button beside Back.
  enum class Primary {
    startRecording,
    none,  // while recording
    saveSample,
  };

  // `close` leaves the screen (back to the report).
  static std::shared_ptr<RawTouchSampleView> make(std::shared_ptr<UiCoordinator> manager,
                                                  std::shared_ptr<WindowSystem> windows, std::function<void()> close);

  const std::optional<Uuid>& token() const { return token_; }
  const std::optional<RawTouchSampleStatus>& status() const { return status_; }
  bool unavailable() const { return unavailable_; }
  bool saveFailed() const { return saveFailed_; }

  // The status line; none: nothing is shown. While recording it labels the busy indicator.
  std::optional<std::string> statusText() const;
  Primary primary() const;

  // "Start Recording".
  void start();
  // "Save Sample…": a save dialog on the key window, nothing without a token or a key window.
  void save();
  // Discards the sample this screen still holds; the coordinator answers with discarded.
  void discard();
  // "Back" and Escape: discard, then leave.
  void back();

  // Heard after the view state changed, to redraw.
  std::function<void()> onChange;

 private:
  RawTouchSampleView(std::shared_ptr<UiCoordinator> manager, std::shared_ptr<WindowSystem> windows,
                     std::function<void()> close)
      : manager_(std::move(manager)), windows_(std::move(windows)), close_(std::move(close)) {}
  void heard(const RawTouchSampleStatus& status);
  void saved(Expected<void, files::FileError> result);
  void changed() const {
    if (onChange) onChange();
  }

  std::shared_ptr<UiCoordinator> manager_;
  std::shared_ptr<WindowSystem> windows_;
  std::function<void()> close_;
  std::optional<Uuid> token_;
  std::optional<RawTouchSampleStatus> status_;
  bool unavailable_ = false;
  bool saveFailed_ = false;
};

}  // namespace orvelo
