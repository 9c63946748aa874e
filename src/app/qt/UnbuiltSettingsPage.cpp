// The Settings page before its own issue builds it: an empty page.

#include "app/qt/PanelPages.h"

namespace orvelo {
namespace {

class UnbuiltSettingsPage final : public PanelPage {
 public:
  using PanelPage::PanelPage;
  void refresh() override {}
};

}  // namespace

PanelPage* makeSettingsPage(ContentView& /*root*/, QWidget* parent) { return new UnbuiltSettingsPage(parent); }

}  // namespace orvelo
