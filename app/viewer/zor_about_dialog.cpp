/*
 * Builds an about box of fixed size from absolute positions and fills it for the running program.
 * The constructor runs setupUi, which creates the widgets and sets the plain texts, then scales
 * the dialog and its children for the DPI, and last sets the product line, the picture and the
 * credits. The later steps reach the widgets through ui, so setupUi has to come first.
 */
#include "app/viewer/zor_about_dialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QPalette>
#include <QPixmap>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// A Windows font family shared with the other programs; Qt falls back to an
// installed CJK font where it is missing.
const QString& DialogFamily() {
  static const QString family = QString::fromUtf16(u"\u5fae\u8f6f\u96c5\u9ed1");  // 微软雅黑
  return family;
}

// A palette keeps separate colours for each state, so active and inactive both get the normal
// colour and disabled text gets its own grey.
void SetTextColours(QWidget* widget, const QColor& normal) {
  QPalette palette = widget->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) palette.setColor(group, QPalette::WindowText, normal);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
  widget->setPalette(palette);
}

// A point size of 0 keeps Qt's default size; the OK button uses this.
QFont DialogFont(int points, bool bold) {
  QFont font(DialogFamily());
  if (points > 0) font.setPointSize(points);
  if (bold) {
    font.setBold(true);
    font.setWeight(75);
  }
  return font;
}

}  // namespace

void Ui_ZorAboutDialog::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("ZorAboutDialog"));
  dialog->resize(680, 421);
  // Equal minimum and maximum keep the user from resizing the dialog; the constructor scales both.
  dialog->setMinimumSize(QSize(680, 421));
  dialog->setMaximumSize(QSize(680, 421));

  label = new QLabel(dialog);
  label->setObjectName(QStringLiteral("label"));
  label->setGeometry(QRect(0, 0, 150, 372));
  label->setPixmap(QPixmap(QStringLiteral(":/VellumReader/Resources/about_left_pic.png")));
  // The picture is stretched to the label, so one set later fills the same area whatever its own
  // size.
  label->setScaledContents(true);

  productLabel = new QLabel(dialog);
  productLabel->setObjectName(QStringLiteral("productLabel"));
  productLabel->setGeometry(QRect(170, 20, 491, 51));
  SetTextColours(productLabel, QColor(77, 77, 77));
  productLabel->setFont(DialogFont(14, true));

  creditsTextEdit = new QTextEdit(dialog);
  creditsTextEdit->setObjectName(QStringLiteral("creditsTextEdit"));
  creditsTextEdit->setGeometry(QRect(160, 120, 508, 251));
  creditsTextEdit->setReadOnly(true);

  okPushButton = new QPushButton(dialog);
  okPushButton->setObjectName(QStringLiteral("okPushButton"));
  okPushButton->setGeometry(QRect(302, 380, 75, 31));
  okPushButton->setFont(DialogFont(0, false));

  label_9 = new QLabel(dialog);
  label_9->setObjectName(QStringLiteral("label_9"));
  label_9->setGeometry(QRect(170, 90, 161, 20));
  SetTextColours(label_9, QColor(51, 51, 51));
  label_9->setFont(DialogFont(11, false));

  // Needs the widgets created above. The product line gets no text here; the constructor sets it.
  retranslateUi(dialog);
  // OK closes without accepting: the caller's exec answers rejected.
  QObject::connect(okPushButton, &QPushButton::clicked, dialog, &QDialog::close);
  QMetaObject::connectSlotsByName(dialog);
}

void Ui_ZorAboutDialog::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(QCoreApplication::translate("ZorAboutDialog", "About"));
  label->setText(QString());
  okPushButton->setText(QCoreApplication::translate("ZorAboutDialog", "OK"));
  label_9->setText(QCoreApplication::translate("ZorAboutDialog", "Third-party Libraries"));
}

ZorAboutDialog::ZorAboutDialog(CRF_Reader* reader, QWidget* parent) : CMW_Dialog(reader, parent) {
  ui.setupUi(this);

  // Qt bounds a resize by the minimum and maximum, so these are scaled first; against the old
  // maximum a size wider than 680 would be cut back.
  setMinimumSize(RF_ScaleSizeByDpi(minimumSize()));
  setMaximumSize(RF_ScaleSizeByDpi(maximumSize()));
  resize(RF_ScaleSizeByDpi(size()));
  // No layout places the children, so each has to be scaled by itself. A widget added to setupUi
  // must be added to this list too.
  for (QWidget* widget : std::initializer_list<QWidget*>{ui.label, ui.productLabel, ui.creditsTextEdit,
                                                         ui.okPushButton, ui.label_9})
    RF_ScaleWidgetByDpi(widget);
  RF_FitWidgetToScreen(this);

  // The three browser clients record their product title as the application
  // name and set the browser-client flag; they set two spaces before the
  // version, every other deliverable one.
  const CRF_App* app = RF_GetApp();
  if (app) {
    // The recorded name serves as the translation key at run time, and tr gives the name itself
    // back when there is no translation. Without an application object the line stays empty.
    if (app->browserClient)
      ui.productLabel->setText(tr(app->applicationName.toUtf8().constData()) + QStringLiteral("  ") +
                               app->applicationVersion);
    else
      ui.productLabel->setText(tr("ORB Plugin Special edition") + QLatin1Char(' ') + app->applicationVersion);
  }

  // The project clients show their own picture.
  const QString program = QCoreApplication::applicationName();
  // The comparison is case-sensitive, while the resource name uses lower case: Pallas loads
  // about_left_pic_pallas.png.
  if (app && app->browserClient && (program == QLatin1String("Pallas") || program == QLatin1String("Castor")))
    ui.label->setPixmap(QPixmap(QStringLiteral(":/VellumReader/Resources/about_left_pic_%1.png").arg(program.toLower())));

  // If the resource cannot be opened, the credits box stays empty and the dialog still works.
  QFile credits(QString::fromLatin1(kZorCreditsResource));
  if (credits.open(QIODevice::ReadOnly | QIODevice::Text))
    ui.creditsTextEdit->setHtml(QString::fromUtf8(credits.readAll()));
}

ZorAboutDialog::~ZorAboutDialog() = default;
