// Shared pieces of the browser client's tests.
#pragma once

#include <QString>
#include <QStringList>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <vector>

#include "app/browser/corvid_hooks.h"
#include "app/browser/zor_user_prompt.h"

// Runs the event loop until the condition holds or the time is over.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 20000);

// The test process's temporary root (HOME and the XDG folders are inside).
QString TestRoot();

// Records every information box and answers questions with a fixed button.
class RecordingPrompt : public UserPrompt {
 public:
  RecordingPrompt() { UserPrompt::Replace(this); }
  ~RecordingPrompt() override { UserPrompt::Replace(nullptr); }
  void Information(QWidget*, const QString& title, const QString& text) override {
    shown.append(title + QStringLiteral(" / ") + text);
  }
  QMessageBox::StandardButton Question(QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
    asked.append(title + QStringLiteral(" / ") + text);
    return answer;
  }
  // Script alerts are shown, confirms asked.
  QMessageBox::StandardButton ScriptBox(const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons) override {
    if (buttons == QMessageBox::Ok) {
      shown.append(title + QStringLiteral(" / ") + text);
      return QMessageBox::Ok;
    }
    asked.append(title + QStringLiteral(" / ") + text);
    return answer;
  }
  std::optional<bool> Confirm(QWidget*, const QString& title, const QString& text, const QString& acceptText,
                              const QString& rejectText) override {
    asked.append(title + QStringLiteral(" / ") + text + QStringLiteral(" / ") + acceptText + QStringLiteral(" | ") +
                 rejectText);
    return confirm;
  }
  QStringList shown, asked;
  QMessageBox::StandardButton answer = QMessageBox::No;
  std::optional<bool> confirm = false;
};

// A page that appends each console line of its scripts to a shared list.
class RecordingPage : public QWebEnginePage {
 public:
  RecordingPage(QWebEngineProfile* profile, QObject* parent, std::shared_ptr<QStringList> events)
      : QWebEnginePage(profile, parent), events(std::move(events)) {}

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString&) override {
    events->append(message);
  }

 private:
  std::shared_ptr<QStringList> events;
};

// Restores the hooks a test changed.
class HooksScope {
 public:
  HooksScope() : saved(Corvid_Hooks()) {}
  ~HooksScope() { Corvid_Hooks() = saved; }

 private:
  CorvidHooks saved;
};

// Sets (or with an empty value removes) a key of the client's settings.
void SetCorvidSetting(const QString& key, const QVariant& value);
QString CorvidSetting(const QString& key);
