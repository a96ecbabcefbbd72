/*
 * Finds out whether a SQL Server offers encryption through one PRELOGIN exchange on a non-blocking
 * TCP socket. AskServerEncryption fixes a deadline once, and ConnectTo, SendAll and ReadExact all
 * wait against that same point in time, so a slow step leaves less for the next. The reply's
 * option table is then searched for the encryption token. A failed step, a malformed reply or a
 * missing token gives nullopt.
 */
#include "data/odbc/TdsPrelogin.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace data::odbc {
namespace {

constexpr std::uint8_t kPrelogin = 0x12;
constexpr std::uint8_t kReply = 0x04;
constexpr std::uint8_t kEncryptionToken = 0x01;
constexpr std::uint8_t kEncryptNotSupported = 0x02;

// Owns the descriptor and closes it on every return path. Copying is deleted because two copies
// would close the same number twice; -1 is accepted and left alone.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever"; past the deadline, poll
// just checks and returns.
int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A signal restarts the wait with the time then left, not with the full timeout. True may also
// mean an error or hang-up on the socket, so callers learn the real outcome from their next call.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, MillisLeft(deadline));
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}

// A non-blocking connection to one of the host's addresses, or -1.
int ConnectTo(const std::string& host, unsigned port, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int out = -1;
  for (addrinfo* a = found; a && out < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      out = fd;
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // A socket turns writable when connecting fails as well as when it succeeds; SO_ERROR tells
    // the two apart. On failure the loop goes on to the next address.
    if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline) &&
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
      out = fd;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return out;
}

bool SendAll(int fd, const std::vector<std::uint8_t>& data, Clock::time_point deadline) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a connection closed by the peer an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Gathers partial reads until `size` bytes are in. A recv of 0 means the peer closed early and
// fails; a `size` of 0 succeeds without reading.
bool ReadExact(int fd, std::uint8_t* out, size_t size, Clock::time_point deadline) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd, out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The PRELOGIN FreeTDS sends with Encryption=require: VERSION, ENCRYPTION
// (ON), INSTOPT (empty name), THREADID, MARS (off).
std::vector<std::uint8_t> PreloginPacket() {
  const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> options = {
      {0x00, {9, 0, 0, 0, 0, 0}}, {kEncryptionToken, {0x01}}, {0x02, {0x00}}, {0x03, {0, 0, 0, 0}},
      {0x04, {0x00}}};
  std::vector<std::uint8_t> head, data;
  // Offsets count from the end of the 8-byte packet header. Five entries of 5 bytes and the 0xFF
  // end mark make 26, so the values start at 26, 32, 33, 34 and 38; with 13 bytes of values the
  // packet is 47 bytes long.
  const size_t start = options.size() * 5 + 1;
  for (const auto& [token, value] : options) {
    const size_t offset = start + data.size();
    head.insert(head.end(), {token, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset),
                             0, static_cast<std::uint8_t>(value.size())});
    data.insert(data.end(), value.begin(), value.end());
  }
  head.push_back(0xFF);
  const size_t length = 8 + head.size() + data.size();
  std::vector<std::uint8_t> packet = {kPrelogin, 0x01, static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(length), 0, 0, 0, 0};
  packet.insert(packet.end(), head.begin(), head.end());
  packet.insert(packet.end(), data.begin(), data.end());
  return packet;
}

}  // namespace

std::optional<ServerEncryption> AskServerEncryption(const std::string& host, unsigned port,
                                                    unsigned timeoutSeconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  const Socket s(ConnectTo(host, port, deadline));
  if (s.get() < 0 || !SendAll(s.get(), PreloginPacket(), deadline)) return std::nullopt;
  std::uint8_t header[8];
  if (!ReadExact(s.get(), header, sizeof header, deadline) || header[0] != kReply) return std::nullopt;
  const size_t length = (size_t{header[2]} << 8) | header[3];
  // The length includes the header itself, so a smaller value would wrap round in the subtraction
  // below.
  if (length < 8) return std::nullopt;
  std::vector<std::uint8_t> payload(length - 8);
  if (!ReadExact(s.get(), payload.data(), payload.size(), deadline)) return std::nullopt;
  // The option table: token, offset (BE), length (BE), ended by 0xFF.
  for (size_t i = 0; i + 5 <= payload.size() && payload[i] != 0xFF; i += 5) {
    const size_t offset = (size_t{payload[i + 1]} << 8) | payload[i + 2];
    const size_t size = (size_t{payload[i + 3]} << 8) | payload[i + 4];
    // Offset and size come from the server, so the offset is checked before the byte is read. Any
    // value but "not supported" counts as Offered.
    if (payload[i] == kEncryptionToken && size >= 1 && offset < payload.size()) {
      return payload[offset] == kEncryptNotSupported ? ServerEncryption::Declined : ServerEncryption::Offered;
    }
  }
  return std::nullopt;
}

}  // namespace data::odbc
