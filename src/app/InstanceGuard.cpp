#include "app/InstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/TempDirectory.h"

namespace app {
namespace {

constexpr int kConnectTimeoutMs = 1000;
const QByteArray kRaiseRequest = "raise\n";

// A name that is safe as one file name component: letters, digits and
// "._-" stay, every other byte is written as %XX.
std::string FileNamePart(const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

QString TitleMarkPath(const std::string& windowClass, const std::string& title) {
  const std::string dir = platform::PrivateTempDirectory();
  if (dir.empty()) return {};
  return QString::fromStdString(dir + FileNamePart(windowClass) + "-" + FileNamePart(title) + ".sock");
}

bool TitleMarkAnswers(const std::string& windowClass, const std::string& title) {
  const QString path = TitleMarkPath(windowClass, title);
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  const bool answered = socket.waitForConnected(kConnectTimeoutMs);
  socket.abort();
  return answered;
}

bool RequestRaise(const std::string& windowClass, const std::string& title) {
  const QString path = TitleMarkPath(windowClass, title);
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  socket.write(kRaiseRequest);
  const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectTimeoutMs);
  return sent;
}

TitleMarker::TitleMarker(std::string windowClass, QObject* parent)
    : QObject(parent), windowClass_(std::move(windowClass)) {}

TitleMarker::~TitleMarker() { Release(); }

void TitleMarker::Release() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  heldTitle_.clear();
}

void TitleMarker::Hold(const std::string& title) {
  if (server_ && heldTitle_ == title) return;
  Release();
  if (title.empty()) return;
  const QString path = TitleMarkPath(windowClass_, title);
  if (path.isEmpty()) return;
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    // A socket file is there. If someone answers it is another live
    // instance's mark and stays its own; otherwise it was left by an
    // instance that died, and is taken over.
    if (server->serverError() != QAbstractSocket::AddressInUseError || TitleMarkAnswers(windowClass_, title) ||
        !QLocalServer::removeServer(path) || !server->listen(path)) {
      delete server;
      return;
    }
  }
  connect(server, &QLocalServer::newConnection, this, &TitleMarker::OnNewConnection);
  server_ = server;
  heldTitle_ = title;
}

void TitleMarker::OnNewConnection() {
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) return;
      const QByteArray line = socket->readLine();
      socket->disconnectFromServer();
      if (line == kRaiseRequest) emit RaiseRequested();
    });
  }
}

namespace InstanceLock {

std::string LockPath(const std::string& name) {
  const std::string dir = platform::PrivateTempDirectory();
  if (dir.empty()) return {};
  return dir + FileNamePart(name) + ".lock";
}

Result TryCreate(const std::string& name) {
  const std::string path = LockPath(name);
  if (path.empty()) return Result::Unavailable;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
  }
  // Kept open on purpose: the lock is the mark, and it ends with the process.
  return Result::Created;
}

}  // namespace InstanceLock

}  // namespace app
