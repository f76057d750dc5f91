// The message and question boxes of the browser client, behind one
// replaceable object so that tests (and hosts without a screen) answer them.
#pragma once

#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  // An information box with one Ok button.
  virtual void Information(QWidget* parent, const QString& title, const QString& text);
  // A question box with the given buttons; returns the button chosen.
  virtual QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton);

  // A page script's alert (buttons Ok) or confirm (Ok and Cancel) box,
  // without a parent: Ok the default; the button chosen (Cancel or no
  // button when closed otherwise).
  virtual QMessageBox::StandardButton ScriptBox(const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons);

  // A question with two buttons of the given texts: true for the first,
  // false for the second (also by Escape, which presses it), none when the
  // box was closed or taken away without a button pressed (a shutdown).
  virtual std::optional<bool> Confirm(QWidget* parent, const QString& title, const QString& text,
                                      const QString& acceptText, const QString& rejectText);

  // The prompt in force (a plain message-box prompt unless replaced).
  static UserPrompt& Current();
  // Replaces it; null restores the message boxes. Not owned.
  static void Replace(UserPrompt* prompt);
};
