#include "shell/app/instance_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProgressDialog>
#include <QThread>
#include <QtEndian>
#include <chrono>
#include <cstdio>

#include "platform/folders.h"
#include "platform/named_lock.h"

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

HandOver HandFilesToRunningInstance(const QStringList& files,
                                    const std::function<QString()>& waitingText, int showAfterMs) {
  const QString path = InstanceSocketPath();
  if (path.isEmpty()) return HandOver::kNoInstance;
  const QByteArray message = EncodeFileList(files);
  QLocalSocket socket;
  bool sent = false;
  QElapsedTimer waited;
  waited.start();
  std::unique_ptr<QProgressDialog> window;
  // However long the instance is busy, this launch never becomes a second program while it
  // lives: it waits, and the user may stop waiting.
  for (;;) {
    if (window && window->wasCanceled()) return HandOver::kGaveUp;
    if (socket.state() == QLocalSocket::UnconnectedState) {
      // Unanswered and unlocked: the instance has ended (or never started).
      if (!NamedLock::IsHeld(kInstanceLockName)) return HandOver::kNoInstance;
      sent = false;
      socket.connectToServer(path);
    }
    if (socket.state() == QLocalSocket::ConnectedState && !sent) {
      // The listener must be ours as well: a socket of another user in the folder is not it.
      if (!PeerIsSameUser(socket.socketDescriptor())) {
        socket.abort();
      } else {
        socket.write(message);
        sent = true;
      }
    }
    if (sent && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(20))) {
      // The instance answers one byte once it has taken the list.
      if (socket.read(1) == "1") return HandOver::kHandedOver;
      socket.abort();
    }
    if (!window && waited.elapsed() >= showAfterMs) {
      const QString text = waitingText ? waitingText() : QString();
      std::fprintf(stderr, "Tesk: %s\n", text.toLocal8Bit().constData());
      // Qt's own Cancel button, and a bar that only shows the waiting goes on.
      window = std::make_unique<QProgressDialog>();
      window->setLabelText(text);
      window->setRange(0, 0);
      window->setWindowTitle(QStringLiteral("Tesk"));
      window->setWindowModality(Qt::ApplicationModal);
      window->setMinimumDuration(0);
      window->show();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!sent) QThread::msleep(20);
  }
}

InstanceServer::InstanceServer(FilesHandler handler, std::unique_ptr<NamedLock> lock)
    : m_handler(std::move(handler)), m_lock(std::move(lock)) {}

InstanceServer::~InstanceServer() = default;

std::unique_ptr<InstanceServer> InstanceServer::Claim(FilesHandler handler) {
  std::string error;
  auto lock = NamedLock::Acquire(kInstanceLockName, std::chrono::milliseconds(0), &error);
  if (!lock && NamedLock::IsHeld(kInstanceLockName)) return nullptr;
  return std::unique_ptr<InstanceServer>(new InstanceServer(std::move(handler), std::move(lock)));
}

bool InstanceServer::Listen() {
  const QString path = InstanceSocketPath();
  if (path.isEmpty() || !m_lock) return false;
  m_server = std::make_unique<QLocalServer>();
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  // Holding the lock, this is the one live instance: a socket file there is a dead one's.
  QLocalServer::removeServer(path);
  if (!m_server->listen(path)) {
    m_server.reset();
    return false;
  }
  connect(m_server.get(), &QLocalServer::newConnection, this, [this] { OnConnection(); });
  return true;
}

void InstanceServer::Close() {
  if (!m_server) return;
  m_server->close();
  m_server.reset();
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
