#pragma once
// The desktop's session manager may end or crash while the program runs. The platform's
// connection to it then breaks; the program goes on with the user's work without it.

#include <functional>

class QObject;

namespace tesk {

// From now on a broken connection to the session manager is dropped instead of ending the
// process (the session library's own handling calls exit()), and `lost` is called while
// `owner` lives. For the whole process; on the interface thread, which reads that
// connection.
void OutliveTheSessionManager(QObject* owner, std::function<void()> lost);

}  // namespace tesk
