// RepeatedBoxFilter: while it lives, each distinct message box (the same
// text, caption and flags) is shown once; its repeats are dropped.
//
// The grid export runs the record display for every row it walks. A
// condition the display reports (no field chosen, a picture the decoder
// rejects) would otherwise put up the same modal box once per row, and a
// table of many thousand rows could not be got through. The first box still
// tells the operator; the display itself runs for every row.
//
// It installs itself as the message box sink and hands the boxes it lets
// through to the sink it replaced (or to the default output when there was
// none); the previous sink is put back when it ends. Filters must end in the
// reverse order of their creation. GUI thread only.
#pragma once

#include <set>
#include <string>
#include <tuple>

#include "platform/MessageBox.h"

namespace app {

class RepeatedBoxFilter : public platform::MessageBoxSink {
 public:
  RepeatedBoxFilter();
  ~RepeatedBoxFilter() override;
  RepeatedBoxFilter(const RepeatedBoxFilter&) = delete;
  RepeatedBoxFilter& operator=(const RepeatedBoxFilter&) = delete;

  void Show(const std::string& text, const std::string& caption, unsigned flags) override;

  // How many boxes were dropped as repeats.
  int Dropped() const { return dropped_; }

 private:
  std::set<std::tuple<std::string, std::string, unsigned>> shown_;
  platform::MessageBoxSink* previous_;
  int dropped_ = 0;
};

}  // namespace app
