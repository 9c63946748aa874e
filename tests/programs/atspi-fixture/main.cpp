// A small Qt Widgets application the AT-SPI tests read and drive: one window with a multi-line
// text edit (a selection set), a button, a slider and a label inside a scroll area.
//
// Standard output, one line each, flushed at once:
//   "<widget> <x> <y> <width> <height>" for window, textedit, button, slider, scrollarea, label
//     (root-window coordinates, pixels), then "ready <pid>" once the window is exposed and active;
//   one answer line per command.
// Commands on standard input, one a line:
//   "select <start> <length>"  sets the text edit's selection; answers "selected <start> <length>"
//   "focus <widget>"           gives the widget keyboard focus; answers "focused <widget>"
//   "geometry"                 prints the widget lines again, then "geometry done"
//   "close"                    closes the window (the application stays); answers "closed"
//   "freeze <seconds>"         answers "frozen", then blocks its event loop that long
//   "quit"                     answers "bye" and exits
// Anything else answers "unknown <line>". End of input quits.
//
// Runs under the X server in DISPLAY, with the accessibility bridge forced on, so it joins the
// accessibility bus of DBUS_SESSION_BUS_ADDRESS without a desktop session asking for it.

#include <unistd.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

void say(const std::string& line) {
  std::cout << line << '\n';
  std::cout.flush();
}

// Reports "ready" once the window is exposed and active: from then on it has its final place on
// the screen, its accessible tree exists, and closing it deactivates it as closing an active
// window does on any desktop. Without a window manager (Xvfb) activation only succeeds once the
// window is mapped, so it is asked for again on exposure.
class ReadyWatch final : public QObject {
 public:
  ReadyWatch(QWidget* widget, std::function<void()> onReady) : widget_(widget), onReady_(std::move(onReady)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    QWindow* window = widget_->windowHandle();
    if (watched == window && event->type() == QEvent::Expose && window->isExposed() && !widget_->isActiveWindow()) {
      widget_->activateWindow();
    }
    if (onReady_ && window && window->isExposed() && widget_->isActiveWindow()) {
      auto once = std::move(onReady_);
      onReady_ = nullptr;
      once();
    }
    return false;
  }

 private:
  QWidget* widget_;
  std::function<void()> onReady_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QApplication::setApplicationName("orvelo-atspi-fixture");
  QApplication::setApplicationVersion("1.0");
  // Closing the window is a case of its own; the process must stay to be asked about it.
  QApplication::setQuitOnLastWindowClosed(false);

  // A main window, so that the window is a frame on the bus as any application's would be.
  QMainWindow window;
  window.setWindowTitle("Orvelo AT-SPI fixture");
  auto* content = new QWidget(&window);
  window.setCentralWidget(content);
  auto* layout = new QVBoxLayout(content);
  auto* text = new QTextEdit(content);
  text->setAccessibleName("Notes");
  text->setPlainText("Hello brave new world\nA second line of text\nAnd a third one");
  auto* button = new QPushButton("Press me", content);
  auto* slider = new QSlider(Qt::Horizontal, content);
  slider->setAccessibleName("Level");
  slider->setRange(0, 100);
  slider->setValue(40);
  auto* scroll = new QScrollArea(content);
  auto* label = new QLabel("A label inside a scroll area");
  label->setMinimumSize(600, 300);
  scroll->setWidget(label);
  layout->addWidget(text);
  layout->addWidget(button);
  layout->addWidget(slider);
  layout->addWidget(scroll);

  const auto select = [text](int start, int length) {
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
  };
  select(6, 5);

  const std::map<std::string, QWidget*> widgets{{"window", &window}, {"textedit", text}, {"button", button},
                                                {"slider", slider}, {"scrollarea", scroll}, {"label", label}};
  const auto printGeometry = [&widgets] {
    for (const char* name : {"window", "textedit", "button", "slider", "scrollarea", "label"}) {
      QWidget* widget = widgets.at(name);
      const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
      std::ostringstream line;
      line << name << ' ' << origin.x() << ' ' << origin.y() << ' ' << widget->width() << ' ' << widget->height();
      say(line.str());
    }
  };

  window.move(120, 90);
  window.resize(480, 420);
  window.show();
  text->setFocus();
  ReadyWatch watch(&window, [&] {
    printGeometry();
    say("ready " + std::to_string(::getpid()));
  });
  window.windowHandle()->installEventFilter(&watch);
  window.installEventFilter(&watch);

  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  const auto handle = [&](const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "select") {
      int start = 0;
      int length = 0;
      words >> start >> length;
      select(start, length);
      say("selected " + std::to_string(start) + " " + std::to_string(length));
    } else if (command == "focus") {
      std::string name;
      words >> name;
      const auto found = widgets.find(name);
      if (found == widgets.end()) {
        say("unknown " + line);
        return;
      }
      found->second->setFocus();
      say("focused " + name);
    } else if (command == "geometry") {
      printGeometry();
      say("geometry done");
    } else if (command == "close") {
      window.close();
      say("closed");
    } else if (command == "freeze") {
      double seconds = 0;
      words >> seconds;
      say("frozen");
      QThread::msleep(static_cast<unsigned long>(seconds * 1000));
      say("thawed");
    } else if (command == "quit") {
      say("bye");
      QApplication::exit(0);
    } else {
      say("unknown " + line);
    }
  };
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[512];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      QApplication::exit(0);
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty()) handle(line);
    }
  });
  return QApplication::exec();
}
