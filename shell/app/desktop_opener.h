#pragma once
// Hands a file or address to the desktop's opener (xdg-open) and learns whether it found a
// program for it. xdg-open may wait for the program it starts, so a failure is told later,
// on the interface thread.
//
// Thread-bound to the interface thread.
#include <functional>
#include <memory>
#include <vector>

#include <QProcess>
#include <QString>
#include <QUrl>

namespace tesk {

class DesktopOpener {
 public:
  // What the opener said ("xdg-open: no method available"), or why it could not start;
  // empty when nothing more is known.
  using Failed = std::function<void(const QString& reason)>;
  DesktopOpener() = default;
  ~DesktopOpener();
  DesktopOpener(const DesktopOpener&) = delete;
  DesktopOpener& operator=(const DesktopOpener&) = delete;

  // failed is called once when no program opens the address, now or once xdg-open ends.
  void Open(const QUrl& url, Failed failed);

 private:
  void Finished(QProcess* process, int code, bool crashed);

  struct Running {
    std::unique_ptr<QProcess> process;
    Failed failed;
  };
  std::vector<Running> m_running;
  // Ended ones, deleted at the next Open: not inside their own signal.
  std::vector<std::unique_ptr<QProcess>> m_finished;
};

}  // namespace tesk
