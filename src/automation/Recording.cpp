/*
 * Wraps an automation object so that each call is written to a shared log before it is forwarded.
 * A call that returns an object yields a new proxy around it, so recording follows the client from
 * the root down. All proxies of one root share the log, which also holds the aliases and the lines
 * that must fail.
 */
#include "automation/Recording.h"

#include <algorithm>

#include "base/Exception.h"

namespace automation {
namespace {

// No arguments give "()", which a method call keeps; gets and sets test for that case and leave
// the brackets out.
std::string ArgList(Args args) {
  std::string out = "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += args[i].ToDebugString();
  }
  return out + ")";
}

class RecordingObject : public Object {
 public:
  RecordingObject(std::shared_ptr<Object> inner, std::string label, std::shared_ptr<CallLog> log,
                  bool logRelease)
      : inner_(std::move(inner)), label_(std::move(label)), log_(std::move(log)),
        logRelease_(logRelease) {}

  // Runs when the last reference to the proxy goes; the line is noted before inner_ is let go.
  ~RecordingObject() override {
    if (logRelease_) log_->Note("release " + label_);
  }

  Variant Invoke(const Invocation& call) override {
    const std::string target = label_ + "." + std::string(call.member);
    std::string line;
    switch (call.kind) {
      case InvokeKind::PropertyGet:
        line = "get " + target + (call.args.empty() ? "" : ArgList(call.args));
        break;
      case InvokeKind::PropertyPut:
        line = "set " + target + (call.args.empty() ? "" : ArgList(call.args)) + " = " +
               (call.value ? call.value->ToDebugString() : "<none>");
        break;
      case InvokeKind::Method:
        line = "call " + target + ArgList(call.args) + (call.wantResult ? " -> result" : "");
        break;
    }
    // Noted before the refusal check and the forwarding, so a call that throws still has its line.
    log_->Note(line);
    if (log_->ShouldFail(line)) {
      throw base::Exception("调用被测试拒绝", base::ErrorKind::Refused, line);
    }
    Variant result = inner_->Invoke(call);
    if (result.Type() != VarType::Object) return result;
    // The alias is looked up under the full label, arguments included. With "App.Sheets(1)"
    // aliased to "Sheet", the proxy is named "Sheet" and logs its release; without an alias it
    // keeps the long label and its release goes unlogged.
    std::string childLabel = target + (call.args.empty() ? "" : ArgList(call.args));
    bool aliased = log_->IsAlias(childLabel);
    return Variant(std::make_shared<RecordingObject>(result.AsObject(), log_->LabelFor(childLabel),
                                                     log_, aliased));
  }

 private:
  std::shared_ptr<Object> inner_;
  std::string label_;
  std::shared_ptr<CallLog> log_;
  bool logRelease_;
};

}  // namespace

std::string CallLog::LabelFor(const std::string& label) const {
  auto it = aliases_.find(label);
  return it == aliases_.end() ? label : it->second;
}

bool CallLog::IsAlias(const std::string& label) const { return aliases_.count(label) > 0; }

bool CallLog::ShouldFail(const std::string& line) const {
  return std::find(failOn_.begin(), failOn_.end(), line) != failOn_.end();
}

std::shared_ptr<Object> RecordCalls(std::shared_ptr<Object> inner, std::string label,
                                    std::shared_ptr<CallLog> log) {
  return std::make_shared<RecordingObject>(std::move(inner), std::move(label), std::move(log),
                                           true);
}

}  // namespace automation
