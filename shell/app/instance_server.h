#pragma once
// One running Tesk per user: a later launch with files hands them to the running instance
// over a local socket in the user's runtime folder and ends. The running instance takes
// connections only from processes of the same user.
#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace tesk {

// The socket of the user's instance in the runtime folder.
QString InstanceSocketPath();

// The message: a 4-byte little-endian count of files, then per file a 4-byte length and
// that many bytes of UTF-8. Counts and lengths are capped; a message that breaks a cap or
// ends early gives nothing.
inline constexpr uint32_t kMaxHandedFiles = 256;
inline constexpr uint32_t kMaxHandedPathBytes = 4096;
QByteArray EncodeFileList(const QStringList& files);
bool DecodeFileList(const QByteArray& bytes, QStringList* files, bool* complete);

// The running instance holds this named lock for its whole life; the kernel drops it when
// the process dies, so it tells a live instance from a socket file left behind.
inline constexpr const char* kInstanceLockName = "tesk-instance";

enum class HandOver {
  kHandedOver,  // the running instance took the files
  kNoInstance,  // none is alive (any more): this launch runs
  kGaveUp,      // the user stopped waiting
};

// Sends the files (none: the running window comes to the front) to the instance alive on
// this profile, waiting as long as it is busy. A window with waitingText and a Cancel
// button shows after showAfterMs, and the text goes to the error output once.
HandOver HandFilesToRunningInstance(const QStringList& files,
                                    const std::function<QString()>& waitingText,
                                    int showAfterMs = 500);

class NamedLock;

class InstanceServer : public QObject {
 public:
  using FilesHandler = std::function<void(const QStringList& files)>;
  // The instance of this profile, or null while a live program is it. Without a usable
  // runtime folder the instance holds no lock and will not listen.
  static std::unique_ptr<InstanceServer> Claim(FilesHandler handler);
  ~InstanceServer() override;
  // Listens at the user's socket; one found there was left by a program that died, as this
  // instance holds the lock.
  bool Listen();
  // Takes no more files; the lock stays until the instance is destroyed, so launches wait.
  void Close();

 private:
  InstanceServer(FilesHandler handler, std::unique_ptr<NamedLock> lock);
  void OnConnection();
  FilesHandler m_handler;
  std::unique_ptr<NamedLock> m_lock;
  std::unique_ptr<QLocalServer> m_server;
};

// True when the process at the other end of the connected local socket runs as this user.
bool PeerIsSameUser(qintptr socketDescriptor);

}  // namespace tesk
