// Small pieces of the offline program's windows: scaled lengths, the item
// delegate of its touch lists, the set-up of a touch list and the widget of
// one record-list row.
#pragma once

#include "app/offline/dialogs/quillpad_item_delegate.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;

// Registers the windows' pictures and style sheet (once).
void QuillpadInitResources();

// A length in scaled pixels: times (logical DPI / 96) times the application's
// horizontal or vertical scale factor, halves rounded away from zero.
int QuillpadScaleX(int length);
int QuillpadScaleY(int length);

// A list for touch screens: per-pixel vertical scrolling, kinetic scrolling
// by a left-button (or finger) drag, top-to-bottom flow for list views, no
// scroll bars and no mouse tracking.
void QuillpadMakeTouchList(QAbstractItemView* view);

// One row of the record list: a redo icon, the text, an N/A icon and a
// state icon, left to right.
class QuillpadListWidgetItemWidget : public QWidget {
  Q_OBJECT

 public:
  explicit QuillpadListWidgetItemWidget(const QString& text, QWidget* parent = nullptr);

  void setNotSynchronized(bool notSynchronized);
  void setFileNA(bool fileNA);
  // ":/image/file_done.png" when completed, else ":/image/file_1.png" when
  // filled, else no picture.
  void setState(int isCompleted, int fillFlag);
  // The text label takes the width less scaled X(32). Until the row has a
  // width or is shown, its label is empty.
  void setTextWidth(int width);
  // The redo flag and its icon (set by the record list).
  void setRedo(bool redo);

  QString text() const { return m_text; }
  // Whether a filled record of the row's item exists on the server: the
  // label turns light blue (and white again when it goes).
  bool colorState() const { return m_colorState; }
  void setServerFilled(bool filled);
  bool notSynchronized() const { return m_notSynchronized; }
  bool redo() const { return m_redo; }
  bool fileNA() const { return m_fileNA; }
  int isCompleted() const { return m_isCompleted; }
  int fillFlag() const { return m_fillFlag; }

  QLabel* redoIcon() const;
  QLabel* textLabel() const { return m_textLabel; }
  QLabel* naIcon() const;
  QLabel* stateIcon() const { return m_stateIcon; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The text elided at the right to the label's width less scaled X(88),
  // then the suffix when not synchronized.
  void updateText();
  // Whether the row lies wholly outside its parent (the list's viewport).
  bool outsideParent() const;
  // A fixed-size picture label of the row, not yet placed.
  QLabel* newIcon() const;

  QString m_text;
  // Set once the row has a width or has been shown: the label's text is
  // made from then on.
  bool m_textLaidOut = false;
  bool m_colorState = false;
  bool m_notSynchronized = false;
  bool m_redo = false;
  bool m_fileNA = false;
  int m_isCompleted = 0;
  int m_fillFlag = 0;
  mutable QLabel* m_redoIcon = nullptr;
  QLabel* m_textLabel = nullptr;
  mutable QLabel* m_naIcon = nullptr;
  QLabel* m_stateIcon = nullptr;
};
