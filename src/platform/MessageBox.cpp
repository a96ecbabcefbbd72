/*
 * Sends each box to the one installed sink, or to stderr when there is none. The recording sink
 * puts itself in that slot for its lifetime, keeps the boxes in call order and answers questions
 * from a queue filled beforehand.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

MessageBoxSink* g_sink = nullptr;

}  // namespace

MessageBoxSink* SetMessageBoxSink(MessageBoxSink* sink) { return std::exchange(g_sink, sink); }

MessageBoxSink* CurrentMessageBoxSink() { return g_sink; }

void ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (g_sink) {
    g_sink->Show(text, caption, flags);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
}

bool AskMessageBox(const std::string& text, const std::string& caption, const std::string& accept) {
  if (g_sink) return g_sink->Ask(text, caption, accept);
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  return false;
}

RecordingMessageBoxSink::RecordingMessageBoxSink() : previous_(SetMessageBoxSink(this)) {}

RecordingMessageBoxSink::~RecordingMessageBoxSink() {
  // Steps back only while still installed; a sink set later keeps its place.
  if (CurrentMessageBoxSink() == this) SetMessageBoxSink(previous_);
}

void RecordingMessageBoxSink::Show(const std::string& text, const std::string& caption,
                                   unsigned flags) {
  boxes_.push_back({text, caption, flags});
}

bool RecordingMessageBoxSink::Ask(const std::string& text, const std::string& caption, const std::string&) {
  // Stored before the queue is checked, so a question answered no for want of an answer is
  // recorded too. The accept text is not kept.
  boxes_.push_back({text, caption, MB_ICONQUESTION});
  if (answers_.empty()) return false;
  const bool yes = answers_.front();
  answers_.pop_front();
  return yes;
}

std::vector<RecordingMessageBoxSink::Box> RecordingMessageBoxSink::Take() {
  return std::exchange(boxes_, {});
}

}  // namespace platform
