#include "app/offline/window/quillpad_widgets.h"

#include "app/offline/dialogs/zor_dialog_layout.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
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

namespace {

// The row pictures, read once: a list builds thousands of rows.
const QPixmap& RowPicture(const char* path) {
  static auto* pictures = new QHash<const char*, QPixmap>();
  auto it = pictures->find(path);
  if (it == pictures->end()) it = pictures->insert(path, QPixmap(QString::fromLatin1(path)));
  return *it;
}

const char kRedoPicture[] = ":/image/redo_record.png";
const char kNaPicture[] = ":/image/file_na.png";
const char kDonePicture[] = ":/image/file_done.png";
const char kFilledPicture[] = ":/image/file_1.png";

const QString& RowStyle() {
  static const QString style = QStringLiteral("font-size:11pt;");
  return style;
}

}  // namespace

QuillpadListWidgetItemWidget::QuillpadListWidgetItemWidget(const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text) {
  QuillpadInitResources();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(QuillpadScaleX(4), 0, QuillpadScaleX(4), 0);
  layout->setSpacing(0);

  m_textLabel = new QLabel(this);
  m_textLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  m_textLabel->setWordWrap(false);
  // Never the automatic format: the row's text is a name from the server
  // or a record (see updateText).
  m_textLabel->setTextFormat(Qt::PlainText);
  m_textLabel->setStyleSheet(RowStyle());
  m_textLabel->installEventFilter(this);

  m_stateIcon = newIcon();

  layout->addWidget(m_textLabel);
  layout->addWidget(m_stateIcon);
  // The text is elided once the row has its width, or when it is shown
  // without one: eliding it for the label's first width and font as well
  // doubled the text layout of every row of a list.
}

QLabel* QuillpadListWidgetItemWidget::newIcon() const {
  auto* icon = new QLabel(const_cast<QuillpadListWidgetItemWidget*>(this));
  icon->setFixedSize(QuillpadScaleX(16), QuillpadScaleY(16));
  icon->setScaledContents(true);
  icon->setStyleSheet(RowStyle());
  icon->installEventFilter(const_cast<QuillpadListWidgetItemWidget*>(this));
  return icon;
}

// The redo and N/A icons are hidden on nearly every row: each is made when
// first asked for, hidden, in its place in the row.
QLabel* QuillpadListWidgetItemWidget::redoIcon() const {
  if (!m_redoIcon) {
    m_redoIcon = newIcon();
    m_redoIcon->setPixmap(RowPicture(kRedoPicture));
    m_redoIcon->hide();
    static_cast<QBoxLayout*>(layout())->insertWidget(0, m_redoIcon);
  }
  return m_redoIcon;
}

QLabel* QuillpadListWidgetItemWidget::naIcon() const {
  if (!m_naIcon) {
    m_naIcon = newIcon();
    m_naIcon->setPixmap(RowPicture(kNaPicture));
    m_naIcon->hide();
    auto* box = static_cast<QBoxLayout*>(layout());
    box->insertWidget(box->indexOf(m_stateIcon), m_naIcon);
  }
  return m_naIcon;
}

// A widget that is shown asks to be painted a moment later. A list that
// shows thousands of rows at once then had the toolkit weigh each waiting
// row against every row after it, quadratic in the rows, though all but a
// screenful lie outside the list's visible part. Those requests are
// dropped: a row is painted anyway when it comes into view.
bool QuillpadListWidgetItemWidget::outsideParent() const {
  const QWidget* parent = parentWidget();
  return parent && !geometry().intersects(parent->rect());
}

bool QuillpadListWidgetItemWidget::event(QEvent* event) {
  if (event->type() == QEvent::UpdateLater && outsideParent()) return true;
  if (event->type() == QEvent::Show && !m_textLaidOut) {
    m_textLaidOut = true;
    updateText();
  }
  return QWidget::event(event);
}

bool QuillpadListWidgetItemWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::UpdateLater && outsideParent()) return true;
  return QWidget::eventFilter(watched, event);
}

void QuillpadListWidgetItemWidget::updateText() {
  if (!m_textLaidOut) return;
  const int width = m_textLabel->width() - QuillpadScaleX(88);
  const QString elided = m_textLabel->fontMetrics().elidedText(m_text, Qt::ElideRight, width);
  if (!m_notSynchronized) {
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setText(elided);
    return;
  }
  // Rich text for the red mark only: the name shows as it stands, its
  // markup escaped and a run of blanks kept.
  QString shown;
  const QString escaped = elided.toHtmlEscaped();
  for (int i = 0; i < escaped.size(); ++i)
    if (escaped[i] == QLatin1Char(' ') && (i == 0 || escaped[i - 1] == QLatin1Char(' ')))
      shown += QStringLiteral("&nbsp;");
    else
      shown += escaped[i];
  shown += tr("<font color=#ec5759><b>[Not synchronized]</b></font>");
  m_textLabel->setTextFormat(Qt::RichText);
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
  if (fileNA || m_naIcon) naIcon()->setVisible(fileNA);
}

void QuillpadListWidgetItemWidget::setState(int isCompleted, int fillFlag) {
  if (isCompleted == m_isCompleted && fillFlag == m_fillFlag) return;
  m_isCompleted = isCompleted;
  m_fillFlag = fillFlag;
  if (isCompleted != 0)
    m_stateIcon->setPixmap(RowPicture(kDonePicture));
  else if (fillFlag != 0)
    m_stateIcon->setPixmap(RowPicture(kFilledPicture));
  else
    m_stateIcon->setPixmap(QPixmap());
}

void QuillpadListWidgetItemWidget::setTextWidth(int width) {
  m_textLabel->setFixedWidth(width - QuillpadScaleX(32));
  m_textLaidOut = true;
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
  if (redo || m_redoIcon) redoIcon()->setVisible(redo);
}
