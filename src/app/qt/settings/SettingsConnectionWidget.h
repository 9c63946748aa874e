#pragma once
// The top of the Settings page: "Screen & connection" with the permission row, the device
// section, the touch check button, the screen and calibration block and the natural scroll
// switch. Each draw computes what the sections show and rebuilds a part (the connection lines,
// the screen block, the switch) only when what it shows changed or the user acted, so an open
// picker is not torn down by a change elsewhere and a refused choice does not stay shown; a draw
// never writes a setting back. A part whose picker list is open is rebuilt once the list closes,
// and a rebuilt part hands the keyboard focus to the control in the focused one's place. A disclosure group keeps whether the user expanded it while it
// stays on the page, and starts collapsed when its section comes back. An action asks the form
// to redraw later, since the widget that sent it may be replaced by that redraw.
//
// Main thread only.

#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/settings/CalibrationSection.h"
#include "app/settings/ScreenMappingSection.h"
#include "app/settings/SettingsConnectionBlock.h"

class QVBoxLayout;

namespace orvelo {

class ContentView;
class DisclosureGroup;
class GeneralSettingsTab;

// Everything the block shows, computed from one context, in the three parts it is rebuilt by.
struct SettingsConnectionDrawing {
  struct Top {
    std::optional<SettingsPermissionRow> permission{};
    DeviceSection device;
    std::optional<TouchCheckButton> touchCheck{};
    friend bool operator==(const Top&, const Top&) = default;
  };
  struct Screen {
    ScreenBlock block;
    // The shared layout (on its own or inside the collapsed "Screen mapping" group) and its
    // Identify row; the bindings section; the shared calibration form.
    std::optional<SharedMappingControls> shared{};
    std::optional<IdentifyAffordance> identify{};
    std::optional<DeviceBindingsSection> bindings{};
    std::optional<CalibrationSection> calibration{};
    friend bool operator==(const Screen&, const Screen&) = default;
  };
  struct Natural {
    // None without the settings.
    std::optional<bool> on{};
    bool enabled = false;
    friend bool operator==(const Natural&, const Natural&) = default;
  };
  Top top;
  Screen screen;
  Natural natural;
};

class SettingsConnectionWidget final : public QWidget {
 public:
  // `redrawLater` asks the form for a redraw on a later turn of the event loop.
  SettingsConnectionWidget(ContentView& root, GeneralSettingsTab& model, std::function<void()> redrawLater,
                           QWidget* parent);
  // Draws the model's context (the panel's drawn state and the page's view state).
  void draw();

  // For the tests: a group by its key ("mapping", "alignment", "orientation", and
  // "touchscreen<token>.alignment" and "touchscreen<token>.orientation" of a binding row).
  DisclosureGroup* group(const std::string& key) const;
  const SettingsConnectionDrawing& drawing() const { return *drawn_; }

 private:
  enum class Part { top, screen, natural };
  SettingsConnectionDrawing compute();
  // Replaces the part's widget by one built from the drawing.
  void rebuild(Part part);
  void addPermissionRow(QVBoxLayout* layout, QWidget* parent);
  void addDeviceSection(QVBoxLayout* layout, QWidget* parent);
  void addTouchCheck(QVBoxLayout* layout, QWidget* parent);
  void addScreenBlock(QVBoxLayout* layout, QWidget* parent);
  void addSharedControls(QVBoxLayout* layout, QWidget* parent);
  void addIdentify(QVBoxLayout* layout, QWidget* parent);
  void addCalibration(QVBoxLayout* layout, QWidget* parent);
  void addBindings(QVBoxLayout* layout, QWidget* parent);
  void addBindingRow(QVBoxLayout* layout, QWidget* parent, std::size_t index);
  void addDeviceCalibration(QVBoxLayout* layout, QWidget* parent, const BindingRow& row);
  void addGate(QVBoxLayout* layout, QWidget* parent, const CalibrationReadinessView& gate);
  void addNaturalScroll(QVBoxLayout* layout, QWidget* parent);
  DisclosureGroup* makeGroup(const std::string& key, std::string_view title, QWidget* parent);
  // Runs an action with the context as the page is now, then asks for a redraw.
  void act(const std::function<void(const SettingsPageContext&)>& action);

  ContentView& root_;
  GeneralSettingsTab& model_;
  std::function<void()> redrawLater_;
  QVBoxLayout* layout_ = nullptr;
  // The connection lines, the screen block and the natural scroll switch.
  std::array<QWidget*, 3> parts_{};
  // Shared with the actions of the widgets built from it: a redraw during an action leaves the
  // action's values in place.
  std::shared_ptr<const SettingsConnectionDrawing> drawn_;
  // An action ran since the last rebuild.
  bool stale_ = false;
  // The part changed while one of its lists was open: rebuilt once the list closes.
  std::array<bool, 3> owed_{};
  // The Identify row was on screen at the last draw, and the pending state then.
  bool identifyShown_ = false;
  bool identifyPending_ = false;
  std::map<std::string, bool> expanded_;
  std::map<std::string, DisclosureGroup*> groups_;
};

}  // namespace orvelo
