#include "data/odbc/FreeTdsDriver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include "base/Ascii.h"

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
    const char* end = p + std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(attrLen, 0)),
                                           attrs.size());
    while (p < end && *p) {
      const std::string entry(p);
      p += entry.size() + 1;
      const size_t eq = entry.find('=');
      if (eq == std::string::npos) continue;
      if (base::AsciiLower(entry.substr(0, eq)) == "driver" && BaseName(entry.substr(eq + 1)) == kLibrary) {
        return driver;
      }
    }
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

}  // namespace data::odbc
