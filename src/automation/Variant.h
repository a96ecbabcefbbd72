// automation::Variant: the value that crosses the late-bound automation
// interface, and the calls made through it.
//
// A Variant holds one of: nothing (Empty), a 32-bit signed integer, an
// automation boolean, a text, or a reference to an automation object. Texts
// are held as UTF-8 (the wide strings of the interface; callers convert their
// 8-bit texts before they pass them). Object references are counted: the
// object lives while any Variant (or the server itself) holds it, and is
// released when the last reference goes, as an interface pointer is.
//
// Get / Set / Call resolve the member by name at run time on the object the
// Variant refers to, with positional arguments. They throw base::Exception:
//  - kind InvalidArgument "变体不引用自动化对象" when the Variant holds no
//    object (an Empty result used as an object, say);
//  - whatever the server raises (unknown member, wrong argument type or
//    count, a value out of range, a failed save): the server's own error.
// A failed call changes nothing that the caller holds.
//
// Values are copied; a Variant is cheap to move. Not thread-safe: one thread
// (the GUI thread) uses an automation object and its Variants.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace automation {

class Object;

enum class VarType { Empty, Integer, Boolean, String, Object };

class Variant {
 public:
  Variant() = default;
  Variant(std::int32_t value) : value_(value) {}
  Variant(bool value) : value_(value) {}
  Variant(std::string utf8) : value_(std::move(utf8)) {}
  Variant(std::string_view utf8) : value_(std::string(utf8)) {}
  Variant(const char* utf8) : value_(std::string(utf8)) {}
  Variant(std::shared_ptr<Object> object);
  // A raw pointer would silently become a boolean: refuse it at compile time.
  template <class T>
  Variant(T*) = delete;

  VarType Type() const { return static_cast<VarType>(value_.index()); }
  bool IsEmpty() const { return Type() == VarType::Empty; }

  // The held value; each throws base::Exception(InvalidArgument) "类型不匹配"
  // when the Variant holds another type.
  std::int32_t AsInteger() const {
    if (const auto* v = std::get_if<std::int32_t>(&value_)) return *v;
    ThrowNotA("整数");
  }
  bool AsBoolean() const {
    if (const auto* v = std::get_if<bool>(&value_)) return *v;
    ThrowNotA("布尔值");
  }
  const std::string& AsString() const {
    if (const auto* v = std::get_if<std::string>(&value_)) return *v;
    ThrowNotA("文本");
  }
  const std::shared_ptr<Object>& AsObject() const;

  // For diagnostics and the call record: 12, true, "text", <object>, <empty>.
  std::string ToDebugString() const;

  // Late-bound calls on the referenced object (see the header comment).
  // Get a property, with positional arguments (none, one or two integers).
  Variant Get(std::string_view member, std::initializer_list<Variant> args = {}) const;
  // Set a property without arguments to `value`.
  void Set(std::string_view member, Variant value) const;
  // Call a method and take its result.
  Variant Call(std::string_view member, std::initializer_list<Variant> args = {}) const;
  // Call a method without result.
  void Procedure(std::string_view member, std::initializer_list<Variant> args = {}) const;

  friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

 private:
  [[noreturn]] static void ThrowNotA(const char* what);
  Object& Target(std::string_view member) const;

  std::variant<std::monostate, std::int32_t, bool, std::string, std::shared_ptr<Object>> value_;
};

using Args = std::span<const Variant>;

}  // namespace automation
