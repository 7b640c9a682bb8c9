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

// Sends the files to the running instance; false when none answers (this one then runs).
bool HandFilesToRunningInstance(const QStringList& files, int timeoutMs = 2000);

class InstanceServer : public QObject {
 public:
  using FilesHandler = std::function<void(const QStringList& files)>;
  explicit InstanceServer(FilesHandler handler);
  ~InstanceServer() override;
  // Listens at the user's socket, replacing one that no process answers any more.
  bool Listen();

 private:
  void OnConnection();
  FilesHandler m_handler;
  std::unique_ptr<QLocalServer> m_server;
};

// True when the process at the other end of the connected local socket runs as this user.
bool PeerIsSameUser(qintptr socketDescriptor);

}  // namespace tesk
