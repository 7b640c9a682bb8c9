#include "shell/app/session_manager_loss.h"

// Qt before the X headers, which define Status.
#include <QObject>
#include <QPointer>

#include <X11/ICE/ICElib.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tesk {
namespace {

// One connection per process.
QPointer<QObject> g_owner;
std::function<void()> g_lost;

// Called by the session library when a read or write on its connection fails. Returning
// keeps the process; but the platform's event loop still watches the connection's
// descriptor, which stays readable at its end of file: it would call back at once, for
// ever, and keep a core busy. A descriptor that never becomes readable takes the number,
// so the dead connection is never looked at again.
void DropBrokenConnection(IceConn connection) {
  const int number = IceConnectionNumber(connection);
  const int silent = ::eventfd(0, EFD_CLOEXEC);
  if (number >= 0 && silent >= 0 && silent != number) ::dup3(silent, number, O_CLOEXEC);
  if (silent >= 0 && silent != number) ::close(silent);
  if (g_owner && g_lost) g_lost();
}

}  // namespace

void OutliveTheSessionManager(QObject* owner, std::function<void()> lost) {
  g_owner = owner;
  g_lost = std::move(lost);
  IceSetIOErrorHandler(&DropBrokenConnection);
}

}  // namespace tesk
