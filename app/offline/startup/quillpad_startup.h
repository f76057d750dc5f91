// Start-up and shutdown of the offline program `Quillpad`: the Qt
// application with its single-instance guard, the program's look, the
// reader's application object and scramble key, the login dialog run until
// the user is in or leaves, then the main window and the event loop.
//
// The main window lives above this library: the program passes it in
// through QuillpadStartupOptions, so the whole road up to the hand-over is
// testable with a stand-in window.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;
class SingletonApplication;

// The account of an accepted login, handed to the main window. The password
// is the one typed at this login, kept in memory for the synchronisation's
// fresh token; it is never stored.
struct QuillpadLogin {
  QString server;
  QString user;
  int userType = 0;  // 0 site user, 1 trial subject
  QString password;
};

struct QuillpadStartupOptions {
  // The single-instance guard's key; the main client shares it, so only one
  // of the two runs at a time.
  QString instanceKey = QStringLiteral("mw_zor_client");
  // Called once the application exists, before the guard knocks.
  std::function<void(SingletonApplication& application)> applicationCreated;
  // Makes the main window after the login (not shown yet). Null, or a null
  // window: the program ends after the login with -1.
  std::function<std::unique_ptr<QWidget>(const QuillpadLogin& login)> createMainWindow;
  // Called once the window is shown and is the guard's window: the program
  // maximises it onto the screen and starts its automatic update check.
  std::function<void(QWidget* window)> mainWindowShown;
};

// The usage text "--help" prints.
QString QuillpadUsage();
// The whole program. 0 after the usage on "--help", 2 for an unknown option,
// -1 when another instance runs (it got the last argument) or when the user
// leaves the login dialog; otherwise the event loop's result. The
// application object is released on every way out.
int RunQuillpad(int argc, char** argv, const QuillpadStartupOptions& options = QuillpadStartupOptions());

// The optional warm-up request of the start-up: a GET of the setting
// "warmup_url" (organisation "MORROW", application "Quillpad") whose answer
// is dropped. Empty (the default) sends nothing; an address that is not
// https is refused (logged), and redirects are not followed. True when a
// request was sent, whatever its outcome.
bool QuillpadWarmUp();
