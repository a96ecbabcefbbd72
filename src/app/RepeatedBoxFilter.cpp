#include "app/RepeatedBoxFilter.h"

namespace app {

RepeatedBoxFilter::RepeatedBoxFilter() : previous_(platform::SetMessageBoxSink(this)) {}

RepeatedBoxFilter::~RepeatedBoxFilter() {
  if (platform::CurrentMessageBoxSink() == this) platform::SetMessageBoxSink(previous_);
}

void RepeatedBoxFilter::Show(const std::string& text, const std::string& caption, unsigned flags) {
  if (!shown_.emplace(text, caption, flags).second) {
    ++dropped_;
    return;
  }
  if (previous_) {
    previous_->Show(text, caption, flags);
    return;
  }
  // No sink behind this one: the default output, as without the filter.
  platform::SetMessageBoxSink(nullptr);
  platform::ShowMessageBox(text, caption, flags);
  platform::SetMessageBoxSink(this);
}

}  // namespace app
