// The single-instance marks, per user.
//
// Two kinds of marks stand in for what a desktop session offers elsewhere:
//  - A running-instance mark (InstanceLock): an exclusive lock (flock) on a
//    file named after the mark in the user's private directory. The lock is
//    held for as long as the process lives and vanishes with it, however the
//    process ends, so a crashed instance never blocks the next start.
//  - A title mark (TitleMarker): a local socket named after the window
//    class and the title ("TApplication-Varnook"), listened on by the
//    application object while it carries that title. Finding a running
//    instance by its title means connecting to that socket; a connection
//    that is refused is a socket file left by a crashed instance, which the
//    next holder removes before it listens. A start that finds the mark
//    sends one line: "raise", or "open " and a database path in base64 (a
//    path may hold any byte but the zero byte); anything else is ignored.
// Both live in platform::PrivateTempDirectory(), which only this user can
// enter; when that cannot be had there are no marks and every start runs as
// a first instance (a failure to mark goes unnoticed).
//
// GUI thread only; TitleMarker needs a QCoreApplication.
#pragma once

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;

namespace app {

// The socket path of a title mark, or "" without a private directory.
QString TitleMarkPath(const std::string& windowClass, const std::string& title);

// Whether an instance answers on that title mark now.
bool TitleMarkAnswers(const std::string& windowClass, const std::string& title);

// Asks the instance behind a title mark to come to the front, and to open
// `database` (a path, as bytes) when it is not empty. false when nobody
// answers.
bool RequestRaise(const std::string& windowClass, const std::string& title, const std::string& database = {});

// The same, asked again until the instance answers or `timeoutMs` has
// passed: for a start that found the running-instance mark held, whose
// holder may not have its title mark yet (TApplication::ClaimTitleMark).
// Blocks the calling thread meanwhile.
bool RequestRaiseWithin(const std::string& windowClass, const std::string& title, const std::string& database,
                        int timeoutMs);

class TitleMarker : public QObject {
  Q_OBJECT

 public:
  explicit TitleMarker(std::string windowClass, QObject* parent = nullptr);
  ~TitleMarker() override;

  // Listens on the mark for `title`, giving up any earlier one; an empty
  // title holds none. A mark another live instance holds is left to it.
  void Hold(const std::string& title);
  void Release();
  // The title whose mark is held now ("" for none).
  const std::string& HeldTitle() const { return heldTitle_; }

 signals:
  // Another start asked this instance to come to the front.
  void RaiseRequested();
  // Another start handed this instance a database to open (after
  // RaiseRequested).
  void OpenRequested(const QByteArray& database);

 private:
  void OnNewConnection();

  std::string windowClass_;
  std::string heldTitle_;
  QLocalServer* server_ = nullptr;
};

namespace InstanceLock {

enum class Result {
  Created,        // this process holds the mark now, until it ends
  HeldElsewhere,  // another live process holds it
  Unavailable,    // it cannot be made (no private directory, no file)
};

// Takes the running-instance mark `name` for the life of the process. The
// lock is never given back: it ends with the process.
Result TryCreate(const std::string& name);

// The lock file of a mark, or "" without a private directory.
std::string LockPath(const std::string& name);

}  // namespace InstanceLock

}  // namespace app
