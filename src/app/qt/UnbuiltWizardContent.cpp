// The setup wizard's content before the wizard's own widget: the heading and Cancel, which closes
// the window (the presenter then ends the run).

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt/QtText.h"
#include "app/qt/WizardContent.h"

namespace orvelo {

QWidget* makeWizardContent(std::shared_ptr<TouchSetupWizardView> view, UiRefresh& /*refresh*/, QWidget* parent) {
  auto* content = new QWidget(parent);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  auto* heading = new QLabel(qt(TouchSetupWizardView::kHeading), content);
  heading->setFont(scaledFont(heading->font(), 1.6, QFont::Bold));
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading, 1);
  auto* cancel = new QPushButton(qt(TouchSetupWizardView::kCancel), content);
  QObject::connect(cancel, &QPushButton::clicked, content, [view] { view->cancel(); });
  column->addWidget(cancel, 0, Qt::AlignRight);
  return content;
}

}  // namespace orvelo
