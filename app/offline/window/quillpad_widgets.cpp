#include "app/offline/window/quillpad_widgets.h"

#include "app/offline/dialogs/zor_dialog_layout.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QScroller>

#include "reader/framework/widgets/system/rf_windows_system_handler.h"

// The window's pictures live in this static library: registered explicitly,
// since nothing else would pull the resource object into the program.
static void InitOfflineWindowResources() { Q_INIT_RESOURCE(offline_window); }

void QuillpadInitResources() {
  static const bool done = (InitOfflineWindowResources(), true);
  (void)done;
}

int QuillpadScaleX(int length) { return RF_ScaleSizeByDpi(QSize(length, 0)).width(); }

int QuillpadScaleY(int length) { return RF_ScaleSizeByDpi(QSize(0, length)).height(); }

void QuillpadMakeTouchList(QAbstractItemView* view) {
  if (view) ZOR_MakeTouchList(view, false);
}

QuillpadListWidgetItemWidget::QuillpadListWidgetItemWidget(const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text) {
  QuillpadInitResources();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(QuillpadScaleX(4), 0, QuillpadScaleX(4), 0);
  layout->setSpacing(0);
  const QSize icon(QuillpadScaleX(16), QuillpadScaleY(16));
  const QString style = QStringLiteral("font-size:11pt;");

  m_redoIcon = new QLabel(this);
  m_redoIcon->setFixedSize(icon);
  m_redoIcon->setScaledContents(true);
  m_redoIcon->setPixmap(QPixmap(QStringLiteral(":/image/redo_record.png")));
  m_redoIcon->setStyleSheet(style);
  m_redoIcon->hide();

  m_textLabel = new QLabel(this);
  m_textLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  m_textLabel->setWordWrap(false);
  m_textLabel->setStyleSheet(style);

  m_naIcon = new QLabel(this);
  m_naIcon->setFixedSize(icon);
  m_naIcon->setScaledContents(true);
  m_naIcon->setPixmap(QPixmap(QStringLiteral(":/image/file_na.png")));
  m_naIcon->setStyleSheet(style);
  m_naIcon->hide();

  m_stateIcon = new QLabel(this);
  m_stateIcon->setFixedSize(icon);
  m_stateIcon->setScaledContents(true);
  m_stateIcon->setStyleSheet(style);

  layout->addWidget(m_redoIcon);
  layout->addWidget(m_textLabel);
  layout->addWidget(m_naIcon);
  layout->addWidget(m_stateIcon);
  updateText();
}

void QuillpadListWidgetItemWidget::updateText() {
  const int width = m_textLabel->width() - QuillpadScaleX(88);
  QString shown = m_textLabel->fontMetrics().elidedText(m_text, Qt::ElideRight, width);
  if (m_notSynchronized)
    shown += tr("<font color=#ec5759><b>[Not synchronized]</b></font>");
  m_textLabel->setText(shown);
}

void QuillpadListWidgetItemWidget::setNotSynchronized(bool notSynchronized) {
  if (notSynchronized == m_notSynchronized) return;
  m_notSynchronized = notSynchronized;
  updateText();
}

void QuillpadListWidgetItemWidget::setFileNA(bool fileNA) {
  if (fileNA == m_fileNA) return;
  m_fileNA = fileNA;
  m_naIcon->setVisible(fileNA);
}

void QuillpadListWidgetItemWidget::setState(int isCompleted, int fillFlag) {
  if (isCompleted == m_isCompleted && fillFlag == m_fillFlag) return;
  m_isCompleted = isCompleted;
  m_fillFlag = fillFlag;
  if (isCompleted != 0)
    m_stateIcon->setPixmap(QPixmap(QStringLiteral(":/image/file_done.png")));
  else if (fillFlag != 0)
    m_stateIcon->setPixmap(QPixmap(QStringLiteral(":/image/file_1.png")));
  else
    m_stateIcon->setPixmap(QPixmap());
}

void QuillpadListWidgetItemWidget::setTextWidth(int width) {
  m_textLabel->setFixedWidth(width - QuillpadScaleX(32));
  updateText();
}

void QuillpadListWidgetItemWidget::setServerFilled(bool filled) {
  if (filled == m_colorState) return;
  m_colorState = filled;
  m_textLabel->setStyleSheet(filled ? QStringLiteral("font-size:11pt;color:#54d9ff;")
                                    : QStringLiteral("font-size:11pt;color:#ffffff;"));
}

void QuillpadListWidgetItemWidget::setRedo(bool redo) {
  m_redo = redo;
  m_redoIcon->setVisible(redo);
}
