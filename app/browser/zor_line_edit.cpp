/*
 * Runs the base press first, because that moves the cursor tested afterwards.
 */
#include "app/browser/zor_line_edit.h"

#include <QMouseEvent>

void ZORLineEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && cursorPosition() == text().size()) selectAll();
}
