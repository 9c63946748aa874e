#pragma once
// The content of the setup wizard window: TouchSetupWizardView drawn at the window's size, built
// when the window is and redrawn through UiRefresh while shown. Until the wizard's own widget
// exists (UnbuiltWizardContent.cpp) it shows the heading and Cancel.

#include <QWidget>
#include <memory>

#include "app/TouchSetupWizardView.h"
#include "app/UiRefresh.h"

namespace orvelo {

QWidget* makeWizardContent(std::shared_ptr<TouchSetupWizardView> view, UiRefresh& refresh, QWidget* parent);

}  // namespace orvelo
