/*
 * Keeps the width that the base delegate works out and replaces only the height, so long texts
 * still fit.
 */
#include "app/offline/dialogs/quillpad_item_delegate.h"

#include "reader/framework/widgets/system/rf_windows_system_handler.h"

QSize QuillpadItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(RF_ScaleSizeByDpi(QSize(0, 44)).height());
  return size;
}
