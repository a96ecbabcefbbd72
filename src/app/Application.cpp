#include "app/Application.h"

#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMetaObject>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include "app/Icons.h"
#include "platform/ChineseQtTexts.h"
#include "platform/ErrorHandler.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/QtFileDialogRunner.h"
#include "platform/QtMessageBoxSink.h"

app::TApplication* Application = nullptr;

namespace app {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv), marker_(kWindowClass) {
  Application = this;
  if (!platform::CurrentMessageBoxSink()) {
    messageBoxSink_ = std::make_unique<platform::QtMessageBoxSink>();
    platform::SetMessageBoxSink(messageBoxSink_.get());
  }
  if (!platform::CurrentFileDialogRunner()) {
    fileDialogRunner_ = std::make_unique<platform::QtFileDialogRunner>();
    platform::SetFileDialogRunner(fileDialogRunner_.get());
  }
  connect(&marker_, &TitleMarker::RaiseRequested, this, [this] {
    ++raiseRequests_;
    BringMainFormToFront();
    emit RaiseRequested();
  });
  connect(&marker_, &TitleMarker::OpenRequested, this, &TApplication::OpenDatabaseRequested);
}

TApplication::~TApplication() {
  DestroyOwned();
  marker_.Release();
  if (messageBoxSink_ && platform::CurrentMessageBoxSink() == messageBoxSink_.get()) {
    platform::SetMessageBoxSink(nullptr);
  }
  if (fileDialogRunner_ && platform::CurrentFileDialogRunner() == fileDialogRunner_.get()) {
    platform::SetFileDialogRunner(nullptr);
  }
  platform::SetExceptionHandler({});
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  platform::SetExceptionHandler([this](std::exception_ptr error) { HandleException(error); });
  setWindowIcon(ProgramIcon());
  // The desktop entry's name: desktops match the windows to it (and to its
  // icon) by this.
  setDesktopFileName(QStringLiteral("org.varnook.Varnook"));
  // Every text of the program is Chinese; so are the ones Qt draws itself
  // (the message boxes' buttons, the file dialogs, the image readers'
  // errors), whatever language the desktop speaks.
  if (!qtTranslator_) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      installTranslator(translator.get());
      qtTranslator_ = std::move(translator);
    }
  }
  // The few texts Qt's translation lacks (the file dialog's "Folder"): asked
  // before Qt's, as the translator installed last.
  if (!ownQtTexts_) {
    ownQtTexts_ = std::make_unique<platform::ChineseQtTexts>();
    installTranslator(ownQtTexts_.get());
  }
  // Qt's own texts that follow the locale (the file types the dialogs name)
  // are Chinese too, also where the machine has no Chinese locale.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  // The windows are laid out for a CJK face at 9 points; fontconfig falls
  // back to the desktop's face for the Latin text.
  QFont face = font();
  QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                       QStringLiteral("Droid Sans Fallback")};
  families << face.families();
  face.setFamilies(families);
  face.setPointSize(9);
  setFont(face);
  // The main form's close ends the program (it calls Terminate); a closed
  // About box or a hidden dialog must not.
  setQuitOnLastWindowClosed(false);
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  marker_.Hold(title);
}

void TApplication::ClaimTitleMark() { RetryTitleMark(QDeadlineTimer(kClaimTitleMarkMs)); }

void TApplication::RetryTitleMark(QDeadlineTimer deadline) {
  if (title_.empty() || marker_.HeldTitle() == title_) return;
  marker_.Hold(title_);
  if (marker_.HeldTitle() == title_ || deadline.hasExpired()) return;
  constexpr int kRetryMs = 50;
  QTimer::singleShot(kRetryMs, this, [this, deadline] { RetryTitleMark(deadline); });
}

void TApplication::ClearWindowText() {
  title_.clear();
  marker_.Release();
}

void TApplication::Run() {
  if (showMainForm_ && mainForm_) mainForm_->showMaximized();
  exec();
  DestroyOwned();
}

void TApplication::Terminate() {
  terminated_ = true;
  emit TerminateRequested();
  QMetaObject::invokeMethod(this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  platform::ShowMessageBox(text, caption, flags);
}

void TApplication::ShowException(const base::Exception& e) {
  MessageBox(platform::ErrorBoxText(e.Message()), title_, platform::MB_ICONERROR);
}

void TApplication::HandleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const base::Exception& e) {
    if (e.Kind() != base::ErrorKind::Abort) ShowException(e);
  } catch (const std::exception& e) {
    ShowException(base::Exception(e.what()));
  } catch (...) {
    ShowException(base::Exception("未知的错误"));
  }
}

void TApplication::Own(QObject* object) {
  destroyers_.push_back([guarded = QPointer<QObject>(object)] { delete guarded.data(); });
}

void TApplication::DestroyOwned() {
  while (!destroyers_.empty()) {
    std::function<void()> destroy = std::move(destroyers_.back());
    destroyers_.pop_back();
    destroy();
  }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

void TApplication::BringMainFormToFront() {
  QWidget* form = mainForm_;
  if (!form || !form->isVisible()) return;
  if (form->isMinimized()) {
    form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  } else {
    form->raise();
  }
  form->activateWindow();
}

}  // namespace app
