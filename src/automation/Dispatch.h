// Name resolution and argument checking for automation servers.
//
// A server class lists its members once (name, what kinds of use it allows,
// handler); DispatchTable finds a member by name without regard to ASCII
// case and raises the errors a real automation server raises:
//  - unknown member: kind NotFound, "自动化对象不支持成员“X”";
//  - a property set that cannot be set, a property called as a method, a
//    method read as a property: kind InvalidArgument, naming the member;
//  - wrong number of arguments: kind InvalidArgument, naming the member;
//  - an argument or value of the wrong type: kind InvalidArgument,
//    "类型不匹配：…", naming the member and the position.
// Types are not coerced: an integer argument must be an integer, a text a
// text, a flag a boolean.
//
// Pure helpers, no state of their own; thread-safe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Object.h"
#include "base/Ascii.h"

namespace automation {

// Bits of what a member allows.
enum MemberUse : unsigned {
  kGet = 1,
  kPut = 2,
  kMethod = 4,
};

template <class Server>
struct Member {
  std::string_view name;  // its length known once, not measured at every call
  unsigned uses;
  Variant (Server::*handler)(const Invocation& call);
};

// Whether two member names are the same, ignoring ASCII case. Callers
// mostly spell a name as it is declared, which is tried first.
inline bool SameMemberName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a == b || base::EqualsIgnoringAsciiCase(a, b));
}

[[noreturn]] void ThrowUnknownMember(std::string_view member);
[[noreturn]] void ThrowWrongUse(const Invocation& call);
[[noreturn]] void ThrowArgumentCount(std::string_view member, size_t given);
[[noreturn]] void ThrowTypeMismatch(std::string_view member, int position, const char* expected);

// Finds the member and checks that the kind of use is allowed; then calls it.
template <class Server>
Variant DispatchByName(Server& server, std::span<const Member<Server>> members,
                       const Invocation& call) {
  for (const Member<Server>& m : members) {
    if (!SameMemberName(m.name, call.member)) continue;
    unsigned use = call.kind == InvokeKind::PropertyGet   ? kGet
                   : call.kind == InvokeKind::PropertyPut ? kPut
                                                          : kMethod;
    if ((m.uses & use) == 0) ThrowWrongUse(call);
    return (server.*m.handler)(call);
  }
  ThrowUnknownMember(call.member);
}

// Argument checks. Positions in messages count from 1.
void RequireArgCount(const Invocation& call, size_t count);
void RequireArgCount(const Invocation& call, size_t min, size_t max);
std::int32_t IntegerArg(const Invocation& call, size_t index);
const std::string& StringArg(const Invocation& call, size_t index);
// The value of a property set.
std::int32_t IntegerValue(const Invocation& call);
bool BooleanValue(const Invocation& call);
const std::string& StringValue(const Invocation& call);

}  // namespace automation
