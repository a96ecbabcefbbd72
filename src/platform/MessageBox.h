// Modal message boxes with one OK button, through a replaceable sink.
//
// Every message box of the program goes through ShowMessageBox: the
// application installs a sink that shows a real box (QtMessageBoxSink, in
// the widgets library), tests install one that records what would have been
// shown and answers OK at once. The flags are the three icon values the
// program uses; the box always has exactly one OK button. AskMessageBox is
// the one question: two buttons, the answer given back.
//
// The sink is borrowed, not owned: whoever installs it keeps it alive until
// it is replaced. With no sink installed a box is written to stderr, so
// nothing is lost silently. GUI thread only.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace platform {

inline constexpr unsigned MB_ICONERROR = 0x10;        // stop icon
inline constexpr unsigned MB_ICONWARNING = 0x30;      // exclamation icon
inline constexpr unsigned MB_ICONINFORMATION = 0x40;  // information icon
inline constexpr unsigned MB_ICONQUESTION = 0x20;     // question icon (AskMessageBox)

class MessageBoxSink {
 public:
  virtual ~MessageBoxSink() = default;
  // Shows the box and returns when the operator has closed it. Texts are
  // UTF-8.
  virtual void Show(const std::string& text, const std::string& caption, unsigned flags) = 0;
  // A question with two buttons, `accept` and "取消": true when the
  // operator chose `accept`. A sink that cannot ask answers no.
  virtual bool Ask(const std::string& text, const std::string& caption, const std::string& accept) {
    (void)text, (void)caption, (void)accept;
    return false;
  }
};

// Installs `sink` (nullptr: none) and returns the one it replaces.
MessageBoxSink* SetMessageBoxSink(MessageBoxSink* sink);
MessageBoxSink* CurrentMessageBoxSink();

void ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
// Asks through the sink (MessageBoxSink::Ask); with no sink the question is
// written to stderr and answered no, the answer that changes nothing.
bool AskMessageBox(const std::string& text, const std::string& caption, const std::string& accept);

// A sink that records every box and shows nothing; installs itself for its
// lifetime and puts the previous sink back when destroyed.
class RecordingMessageBoxSink : public MessageBoxSink {
 public:
  struct Box {
    std::string text;
    std::string caption;
    unsigned flags = 0;
    bool operator==(const Box&) const = default;
  };

  RecordingMessageBoxSink();
  ~RecordingMessageBoxSink() override;
  RecordingMessageBoxSink(const RecordingMessageBoxSink&) = delete;
  RecordingMessageBoxSink& operator=(const RecordingMessageBoxSink&) = delete;

  void Show(const std::string& text, const std::string& caption, unsigned flags) override;
  // Records the question as a box with MB_ICONQUESTION and gives the next
  // answer set with Answer(), or no when none is left.
  bool Ask(const std::string& text, const std::string& caption, const std::string& accept) override;
  void Answer(bool yes) { answers_.push_back(yes); }

  const std::vector<Box>& Boxes() const { return boxes_; }
  // The boxes recorded so far, and forgets them.
  std::vector<Box> Take();
  void Clear() { boxes_.clear(); }

 private:
  std::vector<Box> boxes_;
  std::deque<bool> answers_;
  MessageBoxSink* previous_;
};

}  // namespace platform
