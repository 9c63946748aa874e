// The Overview page before its own issue builds it: an empty page.

#include "app/qt/PanelPages.h"

namespace orvelo {
namespace {

class UnbuiltOverviewPage final : public PanelPage {
 public:
  using PanelPage::PanelPage;
  void refresh() override {}
};

}  // namespace

PanelPage* makeOverviewPage(ContentView& /*root*/, QWidget* parent) { return new UnbuiltOverviewPage(parent); }

}  // namespace orvelo
