/*
 * Turns each late-bound call into an Invocation and hands it to the object the Variant holds.
 * Target runs before Invoke, so a Variant without an object throws and no server code is reached.
 * Arguments travel as a view and a property value as a pointer, both without a further copy.
 */
#include "automation/Variant.h"

#include "automation/Object.h"
#include "base/Exception.h"

namespace automation {

void Variant::ThrowNotA(const char* what) {
  throw base::Exception(std::string("类型不匹配：变体不是") + what,
                        base::ErrorKind::InvalidArgument);
}

Variant::Variant(std::shared_ptr<Object> object) {
  // A null pointer leaves the Variant Empty, so a later call throws instead of dereferencing null.
  if (object) value_ = std::move(object);
}

const std::shared_ptr<Object>& Variant::AsObject() const {
  if (const auto* v = std::get_if<std::shared_ptr<Object>>(&value_)) return *v;
  throw base::Exception("变体不引用自动化对象", base::ErrorKind::InvalidArgument);
}

std::string Variant::ToDebugString() const {
  // Type() is the index of the held alternative, so VarType must list its values in the order of
  // the std::variant's types.
  switch (Type()) {
    case VarType::Empty:
      return "<empty>";
    case VarType::Integer:
      return std::to_string(std::get<std::int32_t>(value_));
    case VarType::Boolean:
      return std::get<bool>(value_) ? "true" : "false";
    case VarType::String:
      return "\"" + std::get<std::string>(value_) + "\"";
    case VarType::Object:
      return "<object>";
  }
  return "<?>";
}

Object& Variant::Target(std::string_view member) const {
  if (const auto* v = std::get_if<std::shared_ptr<Object>>(&value_)) return **v;
  throw base::Exception("变体不引用自动化对象", base::ErrorKind::InvalidArgument,
                        std::string("member ") + std::string(member));
}

Variant Variant::Get(std::string_view member, std::initializer_list<Variant> args) const {
  // The span points into the caller's list, which lives only until this call's full expression
  // ends.
  Invocation call{InvokeKind::PropertyGet, member, Args(args.begin(), args.size()), nullptr, true};
  return Target(member).Invoke(call);
}

void Variant::Set(std::string_view member, Variant value) const {
  // The pointer refers to the by-value parameter and is valid only until Set returns.
  Invocation call{InvokeKind::PropertyPut, member, Args(), &value, false};
  Target(member).Invoke(call);
}

Variant Variant::Call(std::string_view member, std::initializer_list<Variant> args) const {
  Invocation call{InvokeKind::Method, member, Args(args.begin(), args.size()), nullptr, true};
  return Target(member).Invoke(call);
}

void Variant::Procedure(std::string_view member, std::initializer_list<Variant> args) const {
  // Differs from Call in the last field, false here as in Set, where the result is dropped.
  Invocation call{InvokeKind::Method, member, Args(args.begin(), args.size()), nullptr, false};
  Target(member).Invoke(call);
}

}  // namespace automation
