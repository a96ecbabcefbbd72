/*
 * Builds the messages for failed member calls and throws them, out of line so that the inline
 * checks in the header stay small. The functions do not return; ThrowBadPutValue goes through the
 * argument count check and then ThrowTypeMismatch.
 */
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
  // Reached only by a type that has no case above.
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

// Positions count from 1; 0 stands for the value of a property set and changes the wording
// accordingly.
void ThrowTypeMismatch(std::string_view member, int position, const char* expected) {
  std::string where = position > 0 ? "的第 " + std::to_string(position) + " 个参数" : "的值";
  throw base::Exception("类型不匹配：成员" + Quoted(member) + where + "应为" + expected,
                        base::ErrorKind::InvalidArgument);
}

// Arguments given to the set are reported first, as a wrong count. Otherwise the message names
// both types, as in "应为整数，而不是布尔值"; a null value is reported like an empty one.
void ThrowBadPutValue(const Invocation& call, const char* expected) {
  RequireArgCount(call, 0);
  const std::string got = call.value ? TypeName(call.value->Type()) : "空值";
  ThrowTypeMismatch(call.member, 0, (std::string(expected) + "，而不是" + got).c_str());
}

}  // namespace automation
