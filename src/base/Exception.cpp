#include "base/Exception.h"

#include <cstring>
#include <utility>

namespace base {

Exception::Exception(std::string message, ErrorKind kind, std::string detail)
    : message_(std::move(message)), kind_(kind), detail_(std::move(detail)) {}

void ThrowIOError(const std::string& message, int err) {
  throw Exception(message, ErrorKind::IO, std::strerror(err));
}

void ThrowDatabaseFileMissing(const std::string& shownPath, int err) {
  throw Exception("数据库文件“" + shownPath + "”不存在", ErrorKind::NotFound, std::strerror(err));
}

}  // namespace base
