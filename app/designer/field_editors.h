// The editors of the field property panel. Each reports a finished edit
// once, when the user leaves it, with FieldTextChanged (the editor, the
// text), and shows the focus by a light-blue border. The combo boxes colour
// their text red when it names none of their choices, and leave the mouse
// wheel to the table around them.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

class FieldLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit FieldLineEdit(QWidget* parent = nullptr);

 signals:
  void FieldTextChanged(QObject* editor, QString text);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString focusText;
};

class FieldTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit FieldTextEdit(QWidget* parent = nullptr);

 signals:
  void FieldTextChanged(QObject* editor, QString text);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString focusText;
};

class FieldCombox : public QComboBox {
  Q_OBJECT
 public:
  explicit FieldCombox(QWidget* parent = nullptr);
  // Red when the text is not empty and no choice has exactly that text.
  void Recolour();

 signals:
  void FieldTextChanged(QObject* editor, QString text);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QString focusText;
};

// A combo box whose list is a set of check boxes, edited as one
// ";"-separated text. The owner adds the entries (AddEntry) and the check
// boxes' state changes reach stateChanged.
class FieldCheckCombox : public QComboBox {
  Q_OBJECT
 public:
  explicit FieldCheckCombox(QWidget* parent = nullptr);

  QListWidget* EntryList() const { return entries; }
  QLineEdit* LineEditor() const { return line; }
  // One entry: a list item with the index as user data and a check box.
  QCheckBox* AddEntry(const QString& name);
  void ClearEntries();
  QCheckBox* EntryBox(int index) const;
  // Red when the text is not empty and none of its parts names an entry.
  void Recolour();

 signals:
  void FieldTextChanged(QObject* editor, QString text);

 public slots:
  void stateChanged(int state);
  void textChanged(const QString& text);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QListWidget* entries = nullptr;
  QLineEdit* line = nullptr;
};
