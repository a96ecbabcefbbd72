// automation::Object: an object whose members are resolved by name at run
// time, as an automation (IDispatch) server resolves them.
//
// One entry point, Invoke, receives every call: the kind (get a property,
// set a property, call a method), the member's name (matched without regard
// to ASCII case, as automation does), the positional arguments, the new value
// of a set, and whether the caller takes the result of a method.
//
// An implementation either completes the call or throws base::Exception and
// leaves its state as it was (see Dispatch.h for the errors a server raises:
// unknown member, wrong kind of use, wrong argument count or type).
//
// Objects are owned through std::shared_ptr: whoever holds a Variant that
// refers to an object keeps it alive. Not thread-safe.
#pragma once

#include <string_view>

#include "automation/Variant.h"

namespace automation {

enum class InvokeKind {
  PropertyGet,  // get a property (with zero or more index arguments)
  PropertyPut,  // set a property to `value`
  Method,       // call a method
};

struct Invocation {
  InvokeKind kind = InvokeKind::PropertyGet;
  std::string_view member;
  Args args;
  const Variant* value = nullptr;  // the new value; set only for PropertyPut
  bool wantResult = true;          // false: a method called without result
};

class Object {
 public:
  virtual ~Object() = default;

  // Returns the result (Empty for a set and for a method without result).
  virtual Variant Invoke(const Invocation& call) = 0;
};

}  // namespace automation
