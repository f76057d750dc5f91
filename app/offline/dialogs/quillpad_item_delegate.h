// The list-row delegate of the offline program: rows made tall enough for a
// finger on a touch screen.
#pragma once

#include <QStyledItemDelegate>

class QuillpadItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The base size hint with its height replaced by 44 pixels scaled for the
  // screen (vertical DPI factor times the application's vertical scale).
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
