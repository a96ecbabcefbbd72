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

// Throws what a property set raises whose value is not the `expected` type
// (or that was given arguments).
[[noreturn]] void ThrowBadPutValue(const Invocation& call, const char* expected);

// Argument checks, made at every call of a member (a walk makes millions):
// inline, their errors thrown out of line. Positions in messages count
// from 1.
inline void RequireArgCount(const Invocation& call, size_t count) {
  if (call.args.size() != count) ThrowArgumentCount(call.member, call.args.size());
}
inline void RequireArgCount(const Invocation& call, size_t min, size_t max) {
  if (call.args.size() < min || call.args.size() > max) ThrowArgumentCount(call.member, call.args.size());
}
inline std::int32_t IntegerArg(const Invocation& call, size_t index) {
  const Variant& v = call.args[index];
  if (v.Type() != VarType::Integer) ThrowTypeMismatch(call.member, static_cast<int>(index) + 1, "整数");
  return v.AsInteger();
}
inline const std::string& StringArg(const Invocation& call, size_t index) {
  const Variant& v = call.args[index];
  if (v.Type() != VarType::String) ThrowTypeMismatch(call.member, static_cast<int>(index) + 1, "文本");
  return v.AsString();
}
// The value of a property set.
inline const Variant& PutValue(const Invocation& call, VarType type, const char* expected) {
  if (!call.args.empty() || call.value == nullptr || call.value->Type() != type) {
    ThrowBadPutValue(call, expected);
  }
  return *call.value;
}
inline std::int32_t IntegerValue(const Invocation& call) {
  return PutValue(call, VarType::Integer, "整数").AsInteger();
}
inline bool BooleanValue(const Invocation& call) {
  return PutValue(call, VarType::Boolean, "布尔值").AsBoolean();
}
inline const std::string& StringValue(const Invocation& call) {
  return PutValue(call, VarType::String, "文本").AsString();
}

}  // namespace automation
