/*
 * Implements four property editors that hold back their change signal until the keyboard focus
 * leaves them. The line edit, text edit and plain combo box remember their text on focus-in and
 * compare it on focus-out, so an unchanged text is not reported. The check-box combo keeps a line
 * of text and a list of check boxes in step: each side rewrites the other, and cuts the connection
 * back while it does so. Return and Enter merely drop the focus in the single-line editors, so a
 * key press and a click elsewhere end an edit by the same path.
 */
#include "app/designer/field_editors.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListView>
#include <QWheelEvent>

namespace {

bool IsReturn(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

// Sets three palette roles because an edit field and a button-like combo box draw their text with
// different ones. The normal colour is a fixed black, not the one the widget had before.
void SetTextColour(QWidget* widget, bool red) {
  QPalette palette = widget->palette();
  const QColor colour = red ? QColor(Qt::red) : QColor(Qt::black);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

const char* const kItemHeight = "QAbstractItemView::item {height: 32px;}";

}  // namespace

FieldLineEdit::FieldLineEdit(QWidget* parent) : QLineEdit(parent) {}

void FieldLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  focusText = text();
  setStyleSheet(QStringLiteral("QLineEdit#fieldedit{border:1px solid #7FCAF1;}"));
}

void FieldLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  setStyleSheet(QStringLiteral("QLineEdit#fieldedit{border:0px;}"));
  if (text() != focusText) {
    // Remembered at once: a second focus-out without focus-in reports nothing.
    focusText = text();
    emit FieldTextChanged(this, text());
  }
}

void FieldLineEdit::keyPressEvent(QKeyEvent* event) {
  QLineEdit::keyPressEvent(event);
  // Dropping the focus runs focusOutEvent, which compares and reports; emitting here as well would
  // report the edit twice.
  if (IsReturn(event)) clearFocus();
}

FieldTextEdit::FieldTextEdit(QWidget* parent) : QTextEdit(parent) {}

void FieldTextEdit::focusInEvent(QFocusEvent* event) {
  QTextEdit::focusInEvent(event);
  focusText = toPlainText();
  setStyleSheet(QStringLiteral("QTextEdit#fieldtextedit{border:1px solid #7FCAF1;}"));
}

void FieldTextEdit::focusOutEvent(QFocusEvent* event) {
  QTextEdit::focusOutEvent(event);
  setStyleSheet(QString());
  const QString text = toPlainText();
  if (text != focusText) {
    focusText = text;
    emit FieldTextChanged(this, text);
  }
}

FieldCombox::FieldCombox(QWidget* parent) : QComboBox(parent) {
  auto* list = new QListView(this);
  list->setStyleSheet(QString::fromLatin1(kItemHeight));
  setView(list);
  setAutoFillBackground(true);
}

void FieldCombox::Recolour() {
  const QString text = currentText();
  // findText gives -1 when nothing matches. With a choice "Name", the text "name" turns red,
  // because case counts.
  SetTextColour(this, !text.isEmpty() && findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0);
}

void FieldCombox::focusInEvent(QFocusEvent* event) {
  QComboBox::focusInEvent(event);
  focusText = currentText();
  setStyleSheet(QStringLiteral("QComboBox#fieldcombox{border:1px solid #7FCAF1;}"));
  Recolour();
}

void FieldCombox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Opening the list moves the focus into it: that is no finished edit.
  if (view() && view()->isVisible()) return;
  setStyleSheet(QStringLiteral("QComboBox#fieldcombox{border:0px;}"));
  Recolour();
  const QString text = currentText();
  if (text != focusText) {
    focusText = text;
    emit FieldTextChanged(this, text);
  }
}

void FieldCombox::keyPressEvent(QKeyEvent* event) {
  QComboBox::keyPressEvent(event);
  if (IsReturn(event)) clearFocus();
}

// An ignored wheel event goes on to the parent widget, so scrolling past the box never changes its
// value.
void FieldCombox::wheelEvent(QWheelEvent* event) { event->ignore(); }

FieldCheckCombox::FieldCheckCombox(QWidget* parent) : QComboBox(parent) {
  entries = new QListWidget(this);
  entries->setAutoFillBackground(true);
  entries->setStyleSheet(QString::fromLatin1(kItemHeight));
  line = new QLineEdit(this);
  // The list widget brings its own model, so the combo box must take that model before it takes
  // the widget as its view.
  setModel(entries->model());
  setView(entries);
  setLineEdit(line);
  connect(line, &QLineEdit::textChanged, this, &FieldCheckCombox::textChanged);
}

QCheckBox* FieldCheckCombox::AddEntry(const QString& name) {
  auto* item = new QListWidgetItem(entries);
  // Constructing the item with the list as parent has already appended it, so the third entry
  // finds a count of 3 and stores 2.
  item->setData(Qt::UserRole, entries->count() - 1);
  auto* box = new QCheckBox(name, entries);
  entries->setItemWidget(item, box);
  connect(box, &QCheckBox::stateChanged, this, &FieldCheckCombox::stateChanged);
  return box;
}

void FieldCheckCombox::ClearEntries() {
  // Emptying the model can change the edit's text too, so the text is kept and put back. The
  // line's signals stay blocked meanwhile, so textChanged does not run.
  const QString text = line->text();
  const QSignalBlocker block(line);
  entries->clear();
  line->setText(text);
}

// Null for an index out of range or an item without a check box; callers must test it.
QCheckBox* FieldCheckCombox::EntryBox(int index) const {
  QListWidgetItem* item = entries->item(index);
  return item ? qobject_cast<QCheckBox*>(entries->itemWidget(item)) : nullptr;
}

// One known part is enough for black: with an entry "A", "A;zzz" stays black and "zzz" turns red.
// A lone ";" has only empty parts and is red.
void FieldCheckCombox::Recolour() {
  const QString text = line->text();
  bool found = false;
  for (const QString& part : text.split(QLatin1Char(';'))) {
    if (part.isEmpty()) continue;
    for (int i = 0; i < entries->count() && !found; ++i)
      if (QCheckBox* box = EntryBox(i); box && box->text() == part) found = true;
    if (found) break;
  }
  SetTextColour(line, !text.isEmpty() && !found);
}

void FieldCheckCombox::stateChanged(int) {
  // Disconnected so that setText does not run textChanged, which would set the boxes again from
  // the text. Recolour is therefore called by hand below.
  disconnect(line, &QLineEdit::textChanged, this, &FieldCheckCombox::textChanged);
  // The text is rebuilt in list order from the checked boxes alone: with "C;zzz" typed and A then
  // checked, it becomes "A;C".
  QStringList checked;
  for (int i = 0; i < entries->count(); ++i)
    if (QCheckBox* box = EntryBox(i); box && box->isChecked()) checked.append(box->text());
  const QString joined = checked.join(QLatin1Char(';'));
  if (!joined.isEmpty()) {
    line->setText(joined);
    line->setToolTip(joined);
  } else {
    line->clear();
  }
  Recolour();
  connect(line, &QLineEdit::textChanged, this, &FieldCheckCombox::textChanged);
}

void FieldCheckCombox::textChanged(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(';'));
  for (int i = 0; i < entries->count(); ++i) {
    QCheckBox* box = EntryBox(i);
    if (!box) continue;
    // Without this, setChecked would call stateChanged, which rewrites the line while the user
    // types and drops each part that names no entry.
    disconnect(box, &QCheckBox::stateChanged, this, &FieldCheckCombox::stateChanged);
    // Parts are compared whole and untrimmed, so "A; B" checks A but not B.
    box->setChecked(parts.contains(box->text(), Qt::CaseSensitive));
    connect(box, &QCheckBox::stateChanged, this, &FieldCheckCombox::stateChanged);
  }
  Recolour();
}

void FieldCheckCombox::focusInEvent(QFocusEvent* event) {
  QComboBox::focusInEvent(event);
  setStyleSheet(QStringLiteral("QComboBox#fieldcombox{border:1px solid #7FCAF1;}"));
  Recolour();
}

void FieldCheckCombox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // With the list open the focus has only moved into it, so the edit goes on. Once it is closed,
  // the text is reported without comparison, as this editor keeps no earlier text.
  if (view() && view()->isVisible()) return;
  setStyleSheet(QStringLiteral("QComboBox#fieldcombox{border:0px;}"));
  Recolour();
  emit FieldTextChanged(this, line->text());
}

void FieldCheckCombox::keyPressEvent(QKeyEvent* event) {
  QComboBox::keyPressEvent(event);
  if (IsReturn(event)) clearFocus();
}

void FieldCheckCombox::wheelEvent(QWheelEvent* event) { event->ignore(); }
