/*
 * Chooses the value that names the FreeTDS driver and, separately, ties a temporary FreeTDS
 * configuration to an object's lifetime. The search asks the driver manager's registrations first
 * and probes file paths only when they give nothing, so its result is a registered name, a path or
 * empty. The configuration half works through the process-wide FREETDSCONF variable, so
 * overlapping objects must be destroyed in reverse order for each to put back what it replaced.
 */
#include "data/odbc/FreeTdsDriver.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/Ascii.h"
#include "base/Exception.h"
#include "base/FileIo.h"
#include "data/odbc/SqlServerConnectionString.h"

namespace data::odbc {
namespace {

constexpr const char* kLibrary = "libtdsodbc.so";

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The registered driver whose library is FreeTDS's, by its name.
std::string RegisteredDriver(const Environment& env) {
  SQLCHAR name[256];
  std::vector<SQLCHAR> attrs(4096);
  SQLSMALLINT nameLen = 0, attrLen = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  std::string byName;
  while (SQL_SUCCEEDED(SQLDrivers(env.get(), direction, name, sizeof name, &nameLen, attrs.data(),
                                  static_cast<SQLSMALLINT>(attrs.size()), &attrLen))) {
    direction = SQL_FETCH_NEXT;
    const std::string driver(reinterpret_cast<const char*>(name));
    // The attributes: "key=value" pieces, each ended by a zero byte.
    const char* p = reinterpret_cast<const char*>(attrs.data());
    // The reported length can exceed the buffer when the list was cut short, so it is clamped at
    // both ends.
    const char* end = p + std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(attrLen, 0)),
                                           attrs.size());
    while (p < end && *p) {
      const std::string entry(p);
      p += entry.size() + 1;
      const size_t eq = entry.find('=');
      if (eq == std::string::npos) continue;
      // Only the last path component counts: "Driver=/opt/x/libtdsodbc.so" matches, whatever the
      // case of the key.
      if (base::AsciiLower(entry.substr(0, eq)) == "driver" && BaseName(entry.substr(eq + 1)) == kLibrary) {
        return driver;
      }
    }
    // Only a fallback: the loop goes on, since a later entry matching by library wins over this
    // name.
    if (base::AsciiLower(driver) == "freetds" && byName.empty()) byName = driver;
  }
  return byName;
}

}  // namespace

std::string FindFreeTdsDriver(const Environment& env) {
  if (std::string name = RegisteredDriver(env); !name.empty()) return name;
  std::vector<std::string> candidates;
  // Drivers live in the "odbc" folder beside the driver manager's library
  // (/usr/lib/<multiarch>/odbc on Debian).
  Dl_info info{};
  // dladdr returns zero on failure. From /usr/lib/x/libodbc.so.2 the candidate becomes
  // /usr/lib/x/odbc/libtdsodbc.so.
  if (dladdr(reinterpret_cast<void*>(&SQLAllocHandle), &info) != 0 && info.dli_fname) {
    const std::string dir = DirName(info.dli_fname);
    if (!dir.empty()) candidates.push_back(dir + "/odbc/" + kLibrary);
  }
#ifdef VARNOOK_MULTIARCH
  candidates.push_back(std::string("/usr/lib/") + VARNOOK_MULTIARCH + "/odbc/" + kLibrary);
#endif
  for (const auto& path : candidates) {
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

FreeTdsCertificateCheck::FreeTdsCertificateCheck(const std::string& serverLines) {
  // file_ stays empty, which tells the destructor there is nothing to undo.
  if (serverLines.empty()) return;
  std::string ca = "system";
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
    ca = file;
    // FreeTDS ends a value at ';' or '#', folds blanks and reads lines of
    // up to 255 bytes.
    if (ca.size() > 200 || ca.find_first_of(";#\r\n\t ") != std::string::npos) {
      throw base::Exception("SSL_CERT_FILE 中的文件名含有空白、“;”或“#”（或者太长），FreeTDS 无法使用",
                            base::ErrorKind::InvalidArgument);
    }
  }
  // `serverLines` must end with a newline, because "ca file" is appended directly to it.
  const std::string text = std::string("[") + kFreeTdsSection + "]\n" + serverLines + "ca file = " + ca +
                           "\ncheck certificate hostname = yes\n";
  // FreeTDS reads the file by its name, so it always has one.
  std::string path = base::ScratchFolder() + "/varnook-freetds-XXXXXX";
  // mkostemp replaces the X's in place, so `path` holds the real name afterwards.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);  // 0600: a file of this user's only
  if (fd < 0) base::ThrowIOError("无法写入 FreeTDS 的临时设置文件", errno);
  const int err = base::WriteAll(fd, text);
  ::close(fd);
  // The destructor does not run when a constructor throws, so the file is removed here.
  if (err != 0) {
    ::unlink(path.c_str());
    base::ThrowIOError("无法写入 FreeTDS 的临时设置文件", err);
  }
  // Copied before setenv, which may invalidate the pointer; an unset variable leaves previous_
  // without a value, distinct from an empty one.
  if (const char* old = std::getenv("FREETDSCONF")) previous_ = old;
  ::setenv("FREETDSCONF", path.c_str(), 1);
  file_ = std::move(path);
}

FreeTdsCertificateCheck::~FreeTdsCertificateCheck() {
  if (file_.empty()) return;
  if (previous_) {
    ::setenv("FREETDSCONF", previous_->c_str(), 1);
  } else {
    ::unsetenv("FREETDSCONF");
  }
  ::unlink(file_.c_str());
}

}  // namespace data::odbc
