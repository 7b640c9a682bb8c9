#include "shell/app/desktop_opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace tesk {

DesktopOpener::~DesktopOpener() {
  // An xdg-open still waiting for its program is ended; the program runs on by itself.
  for (Running& r : m_running) r.process->disconnect();
}

void DesktopOpener::Open(const QUrl& url, Failed failed) {
  m_finished.clear();
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  // Without xdg-open Qt's own way is all there is; it tells only whether it started.
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(url) && failed) failed(QString());
    return;
  }
  auto process = std::make_unique<QProcess>();
  QProcess* p = process.get();
  p->setProgram(opener);
  p->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
  // What the started program prints is none of ours; xdg-open's complaint is.
  p->setStandardOutputFile(QProcess::nullDevice());
  QObject::connect(p, &QProcess::finished, p, [this, p](int code, QProcess::ExitStatus status) {
    Finished(p, code, status == QProcess::CrashExit);
  });
  QObject::connect(p, &QProcess::errorOccurred, p, [this, p](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) Finished(p, -1, false);
  });
  m_running.push_back({std::move(process), std::move(failed)});
  p->start();
}

void DesktopOpener::Finished(QProcess* process, int code, bool crashed) {
  const auto it = std::find_if(m_running.begin(), m_running.end(),
                               [&](const Running& r) { return r.process.get() == process; });
  if (it == m_running.end()) return;
  Running ended = std::move(*it);
  m_running.erase(it);
  ended.process->disconnect();
  QString reason;
  bool ok = true;
  if (code == -1 && !crashed) {
    ok = false;
    reason = ended.process->errorString();
  } else if (code != 0 || crashed) {
    ok = false;
    // Its last line says why ("xdg-open: no method available").
    const QStringList lines = QString::fromLocal8Bit(ended.process->readAllStandardError())
                                  .split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty()) reason = lines.back().trimmed();
  }
  m_finished.push_back(std::move(ended.process));
  if (!ok && ended.failed) ended.failed(reason);
}

}  // namespace tesk
