// A recording proxy for automation objects, for tests that check which
// calls a client makes and in what order.
//
// RecordCalls(inner, label, log) returns an object that writes one line per
// call into `log`, then forwards the call to `inner` (the real server) and
// wraps every object it returns in a proxy of its own. Lines:
//   get App.Workbooks
//   get Sheet.Cells(1, 2)
//   set Font.Size = 9
//   set Range.Value = "text"
//   call Sheet.Select()              a method called without result
//   call App.Quit() -> result        a method whose result is taken
//   release Sheet                    an aliased object (or the root) released
// A returned object is labelled "<label>.<Member>" plus its arguments
// ("App.ActiveWorkbook.Sheets(1)"), or by the alias given for that label.
//
// FailOn(line) makes the call whose line equals `line` throw (kind Refused,
// "调用被测试拒绝") instead of being forwarded, as a server that refuses it;
// the line is still recorded. Note(text) adds a line of the test's own (a
// message box shown, say) so that it appears in order with the calls.
//
// Not thread-safe. The log outlives nothing: keep it in a shared_ptr.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automation/Object.h"

namespace automation {

class CallLog {
 public:
  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }
  void Note(std::string text) { lines_.push_back(std::move(text)); }

  void Alias(const std::string& label, const std::string& alias) { aliases_[label] = alias; }
  void FailOn(std::string line) { failOn_.push_back(std::move(line)); }

  // Used by the proxies.
  std::string LabelFor(const std::string& label) const;
  bool IsAlias(const std::string& label) const;
  bool ShouldFail(const std::string& line) const;

 private:
  std::vector<std::string> lines_;
  std::map<std::string, std::string> aliases_;
  std::vector<std::string> failOn_;
};

std::shared_ptr<Object> RecordCalls(std::shared_ptr<Object> inner, std::string label,
                                    std::shared_ptr<CallLog> log);

}  // namespace automation
