/*
 * Maps programmatic identifiers to factories and creates objects through them. One process-wide
 * map holds the factories; CreateOleObject reads it, and the scoped helpers swap an entry in and
 * put the old one back.
 */
#include "automation/Registry.h"

#include <map>

#include "automation/Dispatch.h"
#include "automation/SpreadsheetServer.h"
#include "base/Ascii.h"
#include "base/Exception.h"

namespace automation {
namespace {

// Keys are stored lower-cased, so that lookups ignore ASCII case.
std::string Key(std::string_view progId) { return base::AsciiLower(progId); }

// Built on first use with the spreadsheet server already in it, so it does not depend on the order
// in which static objects are initialised.
std::map<std::string, ServerFactory>& Servers() {
  static std::map<std::string, ServerFactory> servers = [] {
    std::map<std::string, ServerFactory> initial;
    initial[Key(kSpreadsheetProgId)] = [] { return CreateSpreadsheetApplication(); };
    return initial;
  }();
  return servers;
}

}  // namespace

Variant CreateOleObject(std::string_view progId) {
  auto& servers = Servers();
  auto it = servers.find(Key(progId));
  // An entry with an empty factory counts as not registered.
  if (it == servers.end() || !it->second) {
    throw base::Exception("无效的类字符串", base::ErrorKind::NotFound,
                          "progId " + std::string(progId));
  }
  std::shared_ptr<Object> object = it->second();
  if (!object) {
    throw base::Exception("服务器运行失败", base::ErrorKind::Refused,
                          "progId " + std::string(progId));
  }
  return Variant(std::move(object));
}

ScopedServerRegistration::ScopedServerRegistration(std::string progId, ServerFactory factory)
    : progId_(Key(progId)) {
  auto& servers = Servers();
  auto it = servers.find(progId_);
  if (it != servers.end()) {
    // Keeps the replaced factory for the destructor. If A and then B register the same identifier,
    // B holds A's factory; ending A first would let B put that factory back for good.
    previous_ = std::move(it->second);
    hadPrevious_ = true;
  }
  servers[progId_] = std::move(factory);
}

ScopedServerRegistration::~ScopedServerRegistration() {
  auto& servers = Servers();
  if (hadPrevious_) {
    servers[progId_] = std::move(previous_);
  } else {
    servers.erase(progId_);
  }
}

// Registers a factory that throws, so the failure takes the same path through CreateOleObject as a
// real one.
ScopedCreationFailure::ScopedCreationFailure(std::string progId)
    : registration_(std::move(progId), []() -> std::shared_ptr<Object> {
        throw base::Exception("服务器运行失败", base::ErrorKind::Refused);
      }) {}

ScopedCreationFailure::~ScopedCreationFailure() = default;

}  // namespace automation
