#include "automation/Dispatch.h"

#include "base/Exception.h"

namespace automation {
namespace {

std::string Quoted(std::string_view member) { return "“" + std::string(member) + "”"; }

const char* TypeName(VarType type) {
  switch (type) {
    case VarType::Empty:
      return "空值";
    case VarType::Integer:
      return "整数";
    case VarType::Boolean:
      return "布尔值";
    case VarType::String:
      return "文本";
    case VarType::Object:
      return "对象";
  }
  return "?";
}

}  // namespace

void ThrowUnknownMember(std::string_view member) {
  throw base::Exception("自动化对象不支持成员" + Quoted(member), base::ErrorKind::NotFound);
}

void ThrowWrongUse(const Invocation& call) {
  const char* how = call.kind == InvokeKind::PropertyGet   ? "不能作为属性读取"
                    : call.kind == InvokeKind::PropertyPut ? "不能被赋值"
                                                           : "不能作为方法调用";
  throw base::Exception("自动化对象的成员" + Quoted(call.member) + how,
                        base::ErrorKind::InvalidArgument);
}

void ThrowArgumentCount(std::string_view member, size_t given) {
  throw base::Exception("成员" + Quoted(member) + "的参数个数不对（给出了 " +
                            std::to_string(given) + " 个）",
                        base::ErrorKind::InvalidArgument);
}

void ThrowTypeMismatch(std::string_view member, int position, const char* expected) {
  std::string where = position > 0 ? "的第 " + std::to_string(position) + " 个参数" : "的值";
  throw base::Exception("类型不匹配：成员" + Quoted(member) + where + "应为" + expected,
                        base::ErrorKind::InvalidArgument);
}

void RequireArgCount(const Invocation& call, size_t count) {
  if (call.args.size() != count) ThrowArgumentCount(call.member, call.args.size());
}

void RequireArgCount(const Invocation& call, size_t min, size_t max) {
  if (call.args.size() < min || call.args.size() > max)
    ThrowArgumentCount(call.member, call.args.size());
}

std::int32_t IntegerArg(const Invocation& call, size_t index) {
  const Variant& v = call.args[index];
  if (v.Type() != VarType::Integer)
    ThrowTypeMismatch(call.member, static_cast<int>(index) + 1, "整数");
  return v.AsInteger();
}

const std::string& StringArg(const Invocation& call, size_t index) {
  const Variant& v = call.args[index];
  if (v.Type() != VarType::String)
    ThrowTypeMismatch(call.member, static_cast<int>(index) + 1, "文本");
  return v.AsString();
}

namespace {

const Variant& PutValue(const Invocation& call, VarType type, const char* expected) {
  RequireArgCount(call, 0);
  if (call.value == nullptr || call.value->Type() != type) {
    std::string got = call.value ? TypeName(call.value->Type()) : "空值";
    ThrowTypeMismatch(call.member, 0, (std::string(expected) + "，而不是" + got).c_str());
  }
  return *call.value;
}

}  // namespace

std::int32_t IntegerValue(const Invocation& call) {
  return PutValue(call, VarType::Integer, "整数").AsInteger();
}

bool BooleanValue(const Invocation& call) {
  return PutValue(call, VarType::Boolean, "布尔值").AsBoolean();
}

const std::string& StringValue(const Invocation& call) {
  return PutValue(call, VarType::String, "文本").AsString();
}

}  // namespace automation
