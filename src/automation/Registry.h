// Creation of automation objects by programmatic identifier.
//
// CreateOleObject(progId) looks the identifier up (without regard to ASCII
// case, as class names are looked up) among the registered servers and
// returns a Variant referring to a new object of that server. The in-process
// spreadsheet server is registered as "Excel.Application" from the start.
//
// Creation either succeeds as a whole or throws base::Exception and creates
// nothing:
//  - an identifier no server is registered for: kind NotFound,
//    "无效的类字符串";
//  - a server that fails to start (a factory that throws, or the failure
//    switch below): kind Refused, "服务器运行失败", or the factory's own error.
//
// The scoped helpers change the registry for the lifetime of the helper and
// restore the previous state when it ends; they are for tests (a recording
// server, a server that cannot be started). Helpers must end in the reverse
// order of their creation.
//
// Not thread-safe: the registry is used from the GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "automation/Object.h"
#include "automation/Variant.h"

namespace automation {

using ServerFactory = std::function<std::shared_ptr<Object>()>;

Variant CreateOleObject(std::string_view progId);

// Registers `factory` under `progId` (replacing the one there) while alive.
class ScopedServerRegistration {
 public:
  ScopedServerRegistration(std::string progId, ServerFactory factory);
  ~ScopedServerRegistration();
  ScopedServerRegistration(const ScopedServerRegistration&) = delete;
  ScopedServerRegistration& operator=(const ScopedServerRegistration&) = delete;

 private:
  std::string progId_;
  ServerFactory previous_;
  bool hadPrevious_ = false;
};

// Makes the creation of `progId` fail with "服务器运行失败" while alive, as a
// server that is registered but cannot be started.
class ScopedCreationFailure {
 public:
  explicit ScopedCreationFailure(std::string progId = "Excel.Application");
  ~ScopedCreationFailure();
  ScopedCreationFailure(const ScopedCreationFailure&) = delete;
  ScopedCreationFailure& operator=(const ScopedCreationFailure&) = delete;

 private:
  ScopedServerRegistration registration_;
};

}  // namespace automation
