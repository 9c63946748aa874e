#include "app/qt/permissions/AdministratorHelper.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <memory>
#include <utility>

namespace orvelo {
namespace {

// Of standard error only the end is kept: the reason comes last, and a run that writes without
// end cannot grow the buffer.
constexpr qsizetype kKeptErrorBytes = 4096;
// The most of a reason the window shows, in characters.
constexpr qsizetype kReasonCharacters = 300;

// pkexec's own statuses.
constexpr int kNotAuthorized = 126;
constexpr int kCouldNotAsk = 127;

QString findPkexec(const std::string& searchPath) {
  const QStringList folders = QString::fromStdString(searchPath).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  // An empty list would make the toolkit search its own PATH instead.
  if (folders.isEmpty()) return {};
  return QStandardPaths::findExecutable(QStringLiteral("pkexec"), folders);
}

QString findHelper(const std::filesystem::path& programFolder) {
  for (const auto& candidate : {programFolder / "orvelo-udev-helper", programFolder / "../libexec/orvelo/orvelo-udev-helper"}) {
    const QFileInfo file(QString::fromStdString(candidate.string()));
    if (file.isFile() && file.isExecutable()) return file.canonicalFilePath();
  }
  return {};
}

void keepEnd(QByteArray& kept, const QByteArray& more) {
  kept.append(more);
  if (kept.size() > kKeptErrorBytes) kept.remove(0, kept.size() - kKeptErrorBytes);
}

// The reason as one line of printable text, its end kept when it is long.
std::string lastWords(std::string_view text) {
  QString words = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (auto& character : words) {
    if (!character.isPrint()) character = QLatin1Char(' ');
  }
  return words.simplified().right(kReasonCharacters).toStdString();
}

}  // namespace

std::optional<std::string> administratorHelperFailure(int status, std::string_view standardError) {
  if (status == 0) return std::nullopt;
  const std::string reason = lastWords(standardError);
  if (status == kNotAuthorized) return std::string("no administrator allowed it (the password was refused or not given)");
  if (status == kCouldNotAsk) {
    std::string failure = "the system could not ask for an administrator\u2019s password";
    if (!reason.empty()) failure += " (" + reason + ")";
    return failure;
  }
  // The helper's own failure, in its last words.
  if (!reason.empty()) return reason;
  return "the helper ended with status " + std::to_string(status);
}

PermissionHelpPresenter::Apply administratorHelper(const AdministratorHelperPlaces& places) {
  const QString pkexec = findPkexec(places.searchPath);
  if (pkexec.isEmpty()) return {};
  const QString helper = findHelper(places.programFolder);
  if (helper.isEmpty()) return {};
  return [pkexec, helper](std::vector<std::string> arguments, std::function<void(std::optional<std::string>)> done) {
    auto* process = new QProcess();
    QStringList list{helper};
    for (const auto& argument : arguments) list << QString::fromStdString(argument);
    process->setStandardOutputFile(QProcess::nullDevice());
    // Reported once, whichever of the process's signals comes first.
    auto report = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
    const auto finish = [process, report](std::optional<std::string> failure) {
      if (const auto callback = std::exchange(*report, nullptr)) callback(std::move(failure));
      process->deleteLater();
    };
    auto errors = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process, errors] { keepEnd(*errors, process->readAllStandardError()); });
    QObject::connect(process, &QProcess::finished, process, [process, errors, finish](int code, QProcess::ExitStatus status) {
      if (status != QProcess::NormalExit) {
        finish(std::string("the helper stopped unexpectedly"));
        return;
      }
      keepEnd(*errors, process->readAllStandardError());
      finish(administratorHelperFailure(code, std::string_view(errors->constData(), static_cast<std::size_t>(errors->size()))));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
      if (error == QProcess::FailedToStart) finish(std::string("pkexec could not be started"));
    });
    process->start(pkexec, list);
  };
}

}  // namespace orvelo
