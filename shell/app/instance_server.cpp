#include "shell/app/instance_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include "platform/folders.h"

namespace tesk {

QString InstanceSocketPath() {
  // The runtime folder is the user's own (mode 0700), so the name needs no user part; the
  // user id is added all the same for a folder shared by mistake.
  // A refused folder gives no path: a bare name would put the socket in the shared
  // temporary folder.
  const auto folder = RuntimeFolder();
  if (folder.empty()) return {};
  return QString::fromStdString((folder / ("tesk-instance-" + std::to_string(::getuid()))).string());
}

QByteArray EncodeFileList(const QStringList& files) {
  QByteArray out;
  auto put = [&](uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  put(uint32_t(files.size()));
  for (const QString& f : files) {
    const QByteArray u = f.toUtf8();
    put(uint32_t(u.size()));
    out.append(u);
  }
  return out;
}

bool DecodeFileList(const QByteArray& bytes, QStringList* files, bool* complete) {
  *complete = false;
  files->clear();
  qsizetype pos = 0;
  auto get = [&](uint32_t* v) {
    if (bytes.size() - pos < 4) return false;
    *v = qFromLittleEndian<uint32_t>(bytes.constData() + pos);
    pos += 4;
    return true;
  };
  uint32_t count = 0;
  if (!get(&count)) return true;  // not all there yet
  if (count > kMaxHandedFiles) return false;
  QStringList out;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = 0;
    if (!get(&n)) return true;
    if (n == 0 || n > kMaxHandedPathBytes) return false;
    if (uint64_t(bytes.size() - pos) < n) return true;
    out.push_back(QString::fromUtf8(bytes.constData() + pos, qsizetype(n)));
    pos += n;
  }
  if (pos != bytes.size()) return false;
  *files = out;
  *complete = true;
  return true;
}

bool PeerIsSameUser(qintptr fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::getuid();
}

bool HandFilesToRunningInstance(const QStringList& files, int timeoutMs) {
  const QString path = InstanceSocketPath();
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  // The listener must be ours as well: a socket of another user in the folder is not it.
  if (!PeerIsSameUser(socket.socketDescriptor())) return false;
  socket.write(EncodeFileList(files));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The instance answers one byte once it has taken the list.
  if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.read(1) == "1";
}

InstanceServer::InstanceServer(FilesHandler handler) : m_handler(std::move(handler)) {}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::Listen() {
  m_server = std::make_unique<QLocalServer>();
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = InstanceSocketPath();
  if (path.isEmpty()) return false;
  if (!m_server->listen(path)) {
    // A socket file that nobody answers is left from an instance that died.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500)) return false;  // another instance runs
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) return false;
  }
  connect(m_server.get(), &QLocalServer::newConnection, this, [this] { OnConnection(); });
  return true;
}

void InstanceServer::OnConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsSameUser(socket->socketDescriptor())) {
      socket->abort();
      continue;
    }
    auto* buffer = new QByteArray;
    connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      QStringList files;
      bool complete = false;
      if (!DecodeFileList(*buffer, &files, &complete) ||
          buffer->size() > qsizetype(8 + kMaxHandedFiles * (4 + kMaxHandedPathBytes))) {
        socket->abort();
        return;
      }
      if (!complete) return;
      buffer->clear();
      socket->write("1");
      socket->flush();
      if (m_handler) m_handler(files);
    });
  }
}

}  // namespace tesk
