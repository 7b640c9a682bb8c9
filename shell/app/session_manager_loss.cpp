#include "shell/app/session_manager_loss.h"

#include <X11/ICE/ICElib.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tesk {
namespace {

// Called by the session library when a read or write on its connection fails. Returning
// keeps the process; but the platform's event loop still watches the connection's
// descriptor, which stays readable at its end of file: it would call back at once, for
// ever, and keep a core busy. A descriptor that never becomes readable takes the number,
// so the dead connection is never looked at again.
void DropBrokenConnection(IceConn connection) {
  const int number = IceConnectionNumber(connection);
  const int silent = ::eventfd(0, EFD_CLOEXEC);
  if (number < 0 || silent < 0 || silent == number) return;
  ::dup3(silent, number, O_CLOEXEC);
  ::close(silent);
}

}  // namespace

void OutliveTheSessionManager() { IceSetIOErrorHandler(&DropBrokenConnection); }

}  // namespace tesk
