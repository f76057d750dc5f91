/*
 * Builds and paints the small widgets around a document: the panel button bar, the caption strip
 * and the tip bar. An exclusive button group holds the bar's state, and painting reads the checked
 * button from it to place the tab. The caption strip closes a panel by climbing to the enclosing
 * frame and checking that bar's invisible button. The tip bar shows or hides its buttons through
 * setters and passes their clicks on as signals. Sizes mostly go through the two scaling helpers,
 * so the layout and the painted geometry have to use the same base numbers.
 */
#include "app/viewer/vellum_navigate_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "app/viewer/vellum_pdf_viewer.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

// Scales an n by n square and keeps one side, so horizontal and vertical scale can differ.
int VellumScaleX(int n) { return RF_ScaleSizeByDpi(QSize(n, n)).width(); }
int VellumScaleY(int n) { return RF_ScaleSizeByDpi(QSize(n, n)).height(); }

namespace {

// The name becomes part of three resource paths, so it must match the picture files exactly. The
// hover picture applies only while unchecked, so a checked button keeps its selected look under
// the mouse.
QString NavigateStyle(const char* name) {
  const QString n = QString::fromLatin1(name);
  return QStringLiteral("QPushButton{border-image: url(:/VellumReader/Resources/Navigate_%1.png);}"
                        "QPushButton:checked{border-image: url(:/VellumReader/Resources/Navigate_%1_Selected.png);}"
                        "QPushButton::!checked:hover{border-image: url(:/VellumReader/Resources/Navigate_%1_Hover.png);}"
                        "QPushButton{margin:6px 6px 6px 6px;}")
      .arg(n);
}

// Passes the length explicitly, so the conversion doesn't depend on finding a terminator.
QString ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

}  // namespace

// ---- navigation bar -----------------------------------------------------------------------

VellumNavigateBar::VellumNavigateBar(QWidget* parent) : QWidget(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setFixedWidth(VellumScaleX(43));
  auto make = [this](const char* name, const QString& tip) {
    auto* button = new QPushButton(this);
    button->setToolTip(tip);
    button->setCheckable(true);
    button->setFixedSize(VellumScaleX(32), VellumScaleY(32));
    button->setStyleSheet(NavigateStyle(name));
    button->setObjectName(QStringLiteral("Navigate_%1").arg(QString::fromLatin1(name)));
    return button;
  };
  // A picture only: the tool tip names the panel, as its caption does.
  bookmark = make("Bookmark", tr("Bookmarks"));
  thumbnail = make("Thumbnail", tr("Thumbnails"));
  attachment = make("Attachment", tr("Common Attachments"));
  annotAttachment = make("AnnotAttachment", tr("Annotated Attachments"));
  signature = make("Signature", tr("Signatures"));
  // Stands for "no panel open". An exclusive group doesn't let a click uncheck its checked button,
  // so checking this one is how the others get released. It has no size and is not in the layout,
  // so the user can't click it.
  hide = new QPushButton(this);
  hide->setCheckable(true);
  hide->setFixedSize(0, 0);
  hide->setObjectName(QStringLiteral("Navigate_Hide"));
  group = new QButtonGroup(this);
  group->setExclusive(true);
  for (QPushButton* button : {bookmark, thumbnail, attachment, annotAttachment, signature, hide})
    group->addButton(button);
  // The order, the spacing of 2, the zero top margin and the bottom margin of 20 scaled pixels are
  // repeated as arithmetic in paintEvent. Change them in both places, or the painted tab drifts
  // away from its button.
  auto* box = new QVBoxLayout(this);
  box->addWidget(bookmark);
  box->addWidget(thumbnail);
  box->addWidget(annotAttachment);
  box->addWidget(signature);
  // Takes up the spare height, which pushes the attachment button to the bottom of the bar.
  box->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Expanding));
  box->addWidget(attachment);
  box->setContentsMargins(3, 0, 2, VellumScaleY(20));
  box->setSpacing(2);
  // Done after the buttons have joined the group, so the bar starts with no panel selected.
  hide->setChecked(true);
}

void VellumNavigateBar::paintEvent(QPaintEvent*) {
  // B is the button height and M the bottom margin, computed with the same calls as in the
  // constructor.
  const int W = width(), H = height(), B = VellumScaleY(32), M = VellumScaleY(20);
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  // Whole pixels: cosmetic one-pixel lines on pixel centres.
  painter.setRenderHint(QPainter::Antialiasing, false);
  auto line = [&](const QColor& color, int x1, int y1, int x2, int y2) {
    painter.setPen(QPen(color, 0));
    painter.drawLine(x1, y1, x2, y2);
  };
  line(QColor(0x33, 0x33, 0x33), 0, 0, 0, H);
  line(QColor(0x33, 0x33, 0x33), 0, H - 1, W, H - 1);
  QAbstractButton* checked = group->checkedButton();
  // Without an open panel there is no tab to draw: the bar gets a flat dark fill and a two-pixel
  // right border.
  if (!checked || checked == hide) {
    painter.fillRect(QRect(1, 0, W - 3, H - 1), QColor(0x67, 0x67, 0x67));
    line(QColor(0xa7, 0xa7, 0xa7), W - 2, 0, W - 2, H - 1);
    line(QColor(0, 0, 0), W - 1, 0, W - 1, H - 1);
    return;
  }
  // The first and last row of the tab around the checked button. Buttons repeat every B + 2
  // pixels, and the tab starts one pixel above its button. With B = 32 the thumbnail button starts
  // at 34 and its tab runs from 33 to 67; the signature button starts at 102 and its tab runs from
  // 101 to 135.
  int y0 = 0, y1 = 0;
  if (checked == bookmark) {
    y0 = 0;
    y1 = B + 1;
  } else if (checked == thumbnail) {
    y0 = B + 1;
    y1 = 2 * B + 3;
  } else if (checked == annotAttachment) {
    y0 = 2 * B + 3;
    y1 = 3 * B + 5;
  } else if (checked == signature) {
    y0 = 3 * B + 5;
    y1 = 4 * B + 7;
  } else {
    // The attachment button is measured from the bottom. With H = 600, B = 32 and M = 20 the tab
    // runs from 546 to 580, around a button covering rows 548 to 579.
    y0 = H - M - B - 2;
    y1 = H - M;
  }
  // The bar's grey goes first and the lighter tab over it; the edge lines have to follow both
  // fills or they would be covered.
  painter.fillRect(QRect(1, 0, W - 2, H - 1), QColor(0xcd, 0xcd, 0xcd));
  painter.fillRect(QRect(1, y0, W - 1, B + 1), QColor(0xe6, 0xe6, 0xe6));
  const QColor edge(0x66, 0x66, 0x66);
  // The first tab touches the top of the bar, so it needs no upper edge and no right border above
  // it.
  if (checked == bookmark) {
    line(edge, 0, 0, 0, y1);
    line(edge, W - 1, y1, W - 1, H - 1);
    line(edge, 0, y1, W - 1, y1);
    return;
  }
  line(edge, 2, y0, W - 1, y0);
  line(edge, 2, y0, 2, y1);
  line(edge, 2, y1, W - 1, y1);
  // The right border is drawn in two pieces, above and below the tab. The gap is what makes the
  // tab look joined to the panel beside it.
  line(edge, W - 1, 0, W - 1, y0);
  line(edge, W - 1, y1, W - 1, H - 1);
  if (checked == thumbnail || checked == annotAttachment || checked == signature) {
    const QColor tab(0xe6, 0xe6, 0xe6);
    // The tab fill is B + 1 rows high and stops one row short of the lower edge. For the thumbnail
    // with B = 32 it ends at row 65 while the edge is at 67, so this line colours row 66.
    line(tab, 3, y1 - 1, W - 1, y1 - 1);
    line(tab, W - 2, y0 + 1, W - 2, y1 - 1);
    line(tab, W - 1, y0 + 1, W - 1, y1 - 1);
  }
}

// ---- caption strip ----------------------------------------------------------------------------

VellumNavigateBackWidget::VellumNavigateBackWidget(QWidget* parent) : QFrame(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  const QString background = QStringLiteral("border-image: url(:/VellumReader/Resources/Navigate_Caption_Background.png);");
  setStyleSheet(background);
  setFixedHeight(VellumScaleY(43));
  title = new QLabel(this);
  title->move(5, 0);
  title->setFixedHeight(VellumScaleY(43));
  title->setStyleSheet(background);
  closeButton = new QPushButton(this);
  // Uses the horizontal scale for both sides, which keeps the button square even where the two
  // scales differ.
  closeButton->setFixedSize(VellumScaleX(16), VellumScaleX(16));
  closeButton->setStyleSheet(
      QStringLiteral("QPushButton{border-image: url(:/VellumReader/Resources/Navigate_Close_Default.png);}"
                     "QPushButton:hover{border-image: url(:/VellumReader/Resources/Navigate_Close_Selected.png);}"
                     "QPushButton:pressed{border-image: url(:/VellumReader/Resources/Navigate_Close_Selected.png);}"));
  connect(closeButton, &QPushButton::clicked, this, &VellumNavigateBackWidget::on_Navigate_Back_clicked);
}

void VellumNavigateBackWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The strip has no layout, so the button is placed again on every resize: 5 scaled pixels from
  // the right and centred vertically. At 96 DPI and a width of 200 that is x = 179, y = 13.
  closeButton->move(width() - VellumScaleX(5) - VellumScaleX(16), (VellumScaleY(43) - VellumScaleX(16)) / 2);
}

void VellumNavigateBackWidget::on_Navigate_Back_clicked() {
  // The nearest document frame above the strip, whatever lies between.
  for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    if (auto* frame = qobject_cast<VellumPDFViewer*>(ancestor)) {
      // Checking Hide unchecks the open panel's button through the exclusive group. The search
      // ends at the first frame even when it has no bar, and does nothing if no frame is found.
      if (VellumNavigateBar* bar = frame->GetNavigateBar()) bar->Hide()->setChecked(true);
      return;
    }
  }
}

// ---- tip bar ---------------------------------------------------------------------------------

vellumDocumentTip::vellumDocumentTip(QWidget* parent, const QString& iconPath, const QString& text) : QWidget(parent) {
  setFixedHeight(VellumScaleX(45));
  layout = new QHBoxLayout(this);
  layout->setSpacing(6);
  layout->setContentsMargins(10, 0, 10, 1);
  iconLabel = new QLabel(this);
  iconLabel->setObjectName(QStringLiteral("title"));
  iconLabel->setPixmap(QPixmap(iconPath));
  iconLabel->setScaledContents(true);
  iconLabel->setFixedSize(VellumScaleX(32), VellumScaleX(32));
  textLabel = new QLabel(text, this);
  textLabel->setObjectName(QStringLiteral("title"));
  spacer = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Each button starts explicitly hidden, so showing the tip bar doesn't reveal it; it appears
  // once its setter below is called with true.
  auto make = [this](const QString& label, const char* icon, bool checkable) {
    auto* button = new QPushButton(label, this);
    button->setFixedHeight(VellumScaleX(40));
    button->setIconSize(QSize(VellumScaleX(20), VellumScaleX(20)));
    button->setObjectName(QStringLiteral("tipbutton"));
    if (icon) button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setCheckable(checkable);
    button->hide();
    return button;
  };
  signatureButton = make(tr("Signature Panel"), ":/VellumReader/Resources/signature/signature_panel.png", true);
  highlightButton = make(tr("Highlight Fields"), ":/VellumReader/Resources/form/form_field_Highlight.png", true);
  hideAnnotsButton = make(tr("Hide Annots"), ":/VellumReader/Resources/View_HideAnnot.png", true);
  backButton = make(tr("Back Main File"), nullptr, false);
  connect(signatureButton, &QPushButton::clicked, this, &vellumDocumentTip::signatureClick);
  connect(highlightButton, &QPushButton::clicked, this, &vellumDocumentTip::HighlightFieldClick);
  connect(backButton, &QPushButton::clicked, this, &vellumDocumentTip::BackMainFileClick);
  connect(hideAnnotsButton, &QPushButton::clicked, this, &vellumDocumentTip::HideAnnotsClick);
  layout->addWidget(iconLabel);
  layout->addWidget(textLabel);
  // The expanding spacer keeps icon and text at the left and pushes the buttons to the right.
  layout->addItem(spacer);
  layout->addWidget(signatureButton);
  layout->addWidget(highlightButton);
  layout->addWidget(hideAnnotsButton);
  layout->addWidget(backButton);
}

// A hidden button takes no room in the layout, so the visible ones close up as these four setters
// switch them.
void vellumDocumentTip::SetSignaturesPresent(bool present) { signatureButton->setVisible(present ? 1 : 0); }
void vellumDocumentTip::SetFieldsToFill(bool toFill) { highlightButton->setVisible(toFill ? 1 : 0); }
void vellumDocumentTip::SetAnnotsHideable(bool hideable) { hideAnnotsButton->setVisible(hideable ? 1 : 0); }
void vellumDocumentTip::SetSourceDocument(bool source) { backButton->setVisible(source ? 1 : 0); }
// A path that can't be loaded gives a null pixmap, which leaves the icon area blank at its fixed
// size.
void vellumDocumentTip::SetIcon(const vl_widestring& path) { iconLabel->setPixmap(QPixmap(ToQString(path))); }
void vellumDocumentTip::SetText(const vl_widestring& text) { textLabel->setText(ToQString(text)); }

void vellumDocumentTip::paintEvent(QPaintEvent*) {
  const int W = width(), H = height();
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  // The picture is stretched over all rows but the last, which is kept for the separator line
  // drawn below.
  painter.drawImage(QRect(0, 0, W, H - 1), QImage(QStringLiteral(":/VellumReader/Resources/DocumentTip.png")));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(160, 160, 160), 0));
  painter.drawLine(0, H - 1, W, H - 1);
}
