#include "app/InstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <thread>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/TempDirectory.h"

namespace app {
namespace {

constexpr int kConnectTimeoutMs = 1000;
const QByteArray kRaiseRequest = "raise\n";
const QByteArray kOpenRequest = "open ";
// A request line is short; a peer that sends more without ending its line
// is cut off.
constexpr qint64 kMaxRequestBytes = 64 * 1024;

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

// A socket path must fit sockaddr_un (108 bytes with its terminator); a
// name that would not is replaced by a hash of itself.
constexpr size_t kMaxSocketPath = 100;

std::string Fnv1aHex(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
  return buffer;
}

}  // namespace

QString TitleMarkPath(const std::string& windowClass, const std::string& title) {
  const std::string dir = platform::PrivateTempDirectory();
  if (dir.empty()) return {};
  std::string path = dir + FileNamePart(windowClass) + "-" + FileNamePart(title) + ".sock";
  if (path.size() > kMaxSocketPath) path = dir + FileNamePart(windowClass) + "-" + Fnv1aHex(title) + ".sock";
  if (path.size() > kMaxSocketPath) return {};
  return QString::fromStdString(path);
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

bool RequestRaise(const std::string& windowClass, const std::string& title, const std::string& database) {
  const QString path = TitleMarkPath(windowClass, title);
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  socket.write(database.empty() ? kRaiseRequest
                                : kOpenRequest + QByteArray::fromStdString(database).toBase64() + '\n');
  const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectTimeoutMs);
  return sent;
}

bool RequestRaiseWithin(const std::string& windowClass, const std::string& title, const std::string& database,
                        int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!RequestRaise(windowClass, title, database)) {
    if (deadline.hasExpired()) return false;
    // A missing mark is answered at once: wait a moment between the tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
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
  // A mark another live instance holds stays its own.
  if (TitleMarkAnswers(windowClass_, title)) return;
  // No socket options: with them Qt renames its socket into place, which
  // would replace a live mark instead of failing on it. The private folder
  // keeps other users out already.
  auto* server = new QLocalServer(this);
  if (!server->listen(path)) {
    // A socket file that nobody answered on was left by an instance that
    // died: it is taken over.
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
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine(kMaxRequestBytes);
      socket->disconnectFromServer();
      if (line == kRaiseRequest) {
        emit RaiseRequested();
      } else if (line.startsWith(kOpenRequest) && line.endsWith('\n')) {
        const auto decoded = QByteArray::fromBase64Encoding(line.mid(kOpenRequest.size()).chopped(1),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.contains('\0')) return;
        emit RaiseRequested();
        emit OpenRequested(decoded.decoded);
      }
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
