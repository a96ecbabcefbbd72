// TApplication: the application object (Application).
//
// It carries the application title, shows every message box (MessageBox,
// through platform::ShowMessageBox, so a test's sink sees them all), shows
// the standard error box (ShowException: the message by
// platform::ErrorBoxText, the current title as caption, the stop icon),
// creates the forms and owns them, runs the message loop and ends it
// (Terminate).
//
// Errors: an exception that escapes an event handler is caught in the event
// dispatch (notify) and by the guards around every handler
// (platform::Guarded), and shown in the standard error box; a silent abort
// (ErrorKind::Abort) is shown not at all. The program goes on.
//
// The title is also the application's title mark (see InstanceGuard.h):
// while the title is "Teskavo" or "Varnook" another start can find this
// instance by it, ask it to come to the front and hand it a database to
// open.
//
// Ownership: CreateForm and Own hand objects to the application; they are
// destroyed when the message loop has ended (or with the application), the
// most recently created first. An owned QObject that frees itself earlier
// (an About box) is simply skipped. One instance per process; GUI thread
// only.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTranslator>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/InstanceGuard.h"
#include "base/Exception.h"

namespace platform {
class MessageBoxSink;
class FileDialogRunner;
}  // namespace platform

namespace app {

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // The class name that the title marks carry.
  static constexpr const char* kWindowClass = "TApplication";

  // Connects to the display and installs the real message box and file
  // dialog unless a test installed its own first.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Prepares the application: the standard error box for escaping
  // exceptions, the program icon, Qt's own texts in Chinese, the font.
  void Initialize();

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);
  // Empties the application window's text: the title reads "" and this
  // instance can no longer be found by its title.
  void ClearWindowText();
  // For the holder of the running-instance mark: makes the title mark its
  // own, so that the next start finds it. A start that lost the running-
  // instance mark to this one can still hold the title mark (it took it in
  // its constructor, before it learnt it lost) until it lets go of it; the
  // mark is tried again until it is free, for up to kClaimTitleMarkMs.
  static constexpr int kClaimTitleMarkMs = 30000;
  void ClaimTitleMark();

  // Creates a form or data module owned by the application: the global is
  // set once the constructor has run (a constructor may set it earlier
  // itself) and set back to null when the constructor throws; then the
  // form's FormCreate runs, if it has one. The first QWidget created this
  // way becomes the main form.
  template <class T, class... Args>
  T* CreateForm(T*& global, Args&&... args);

  QWidget* MainForm() const { return mainForm_; }

  // Shows the main form maximised unless ShowMainForm is false, then runs
  // the message loop until Terminate; then destroys what it owns.
  void Run();
  // Ends the message loop at once, without closing any window: the quit is
  // posted, so a Terminate before Run makes Run return at its first turn.
  void Terminate();
  bool Terminated() const { return terminated_; }

  bool ShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool show) { showMainForm_ = show; }

  void MessageBox(const std::string& text, const std::string& caption, unsigned flags);
  void ShowException(const base::Exception& e);
  // What the message loop does with an exception that escaped a handler.
  void HandleException(std::exception_ptr error);

  // Takes ownership (see above).
  void Own(QObject* object);
  template <class T>
  void Own(T* object)
    requires(!std::is_base_of_v<QObject, T>);
  void DestroyOwned();

  // How many requests to come to the front arrived from other starts.
  int RaiseRequests() const { return raiseRequests_; }

  // The database named on the command line (an absolute file or a
  // connection string; "" for none): the main window opens it once the
  // message loop runs, or a second start hands it to the running copy
  // (TfmMain::FormCreate).
  const std::string& StartDatabase() const { return startDatabase_; }
  void SetStartDatabase(std::string database) { startDatabase_ = std::move(database); }
  // Why the command line's connection string was refused ("" for none),
  // for the standard error box (StartArguments::refusal).
  const std::string& StartRefusal() const { return startRefusal_; }
  void SetStartRefusal(std::string refusal) { startRefusal_ = std::move(refusal); }

  bool notify(QObject* receiver, QEvent* event) override;

 signals:
  void RaiseRequested();
  // Another start handed over a database to open (after RaiseRequested).
  void OpenDatabaseRequested(const QByteArray& database);
  // Terminate was called: the message loop ends at its next turn.
  void TerminateRequested();

 private:
  void BringMainFormToFront();
  void RetryTitleMark(QDeadlineTimer deadline);

  std::string title_;
  TitleMarker marker_;
  QPointer<QWidget> mainForm_;
  bool showMainForm_ = true;
  bool terminated_ = false;
  int raiseRequests_ = 0;
  std::string startDatabase_;
  std::string startRefusal_;
  std::vector<std::function<void()>> destroyers_;
  std::unique_ptr<platform::MessageBoxSink> messageBoxSink_;
  std::unique_ptr<platform::FileDialogRunner> fileDialogRunner_;
  std::unique_ptr<QTranslator> qtTranslator_;
  std::unique_ptr<QTranslator> ownQtTexts_;
};

template <class T, class... Args>
T* TApplication::CreateForm(T*& global, Args&&... args) {
  T* form = nullptr;
  try {
    form = new T(std::forward<Args>(args)...);
  } catch (...) {
    global = nullptr;
    throw;
  }
  global = form;
  Own(form);
  if constexpr (requires { form->FormCreate(); }) form->FormCreate();
  if constexpr (std::is_base_of_v<QWidget, T>) {
    if (!mainForm_) mainForm_ = form;
  }
  return form;
}

template <class T>
void TApplication::Own(T* object)
  requires(!std::is_base_of_v<QObject, T>)
{
  destroyers_.push_back([object] { delete object; });
}

}  // namespace app

extern app::TApplication* Application;
