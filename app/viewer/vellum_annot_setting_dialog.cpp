/*
 * Shows and edits the default look of annotations, with the preference store as source and target.
 * VL_RunAnnotSettingDialog builds the widgets, scales them, sizes the icons and only then loads
 * the values, because each swatch is painted at its button's current size. From then on the
 * widgets hold the state: colours are read back from the button icons, opacities from the sliders.
 * Reset changes the widgets alone, Save copies them to the store, and Cancel closes without
 * writing.
 */
#include "app/viewer/vellum_annot_setting_dialog.h"

#include <QDebug>
#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// Loading and saving share these keys; changing one makes values stored under the old key fall
// back to the default.
constexpr char kCommonColor[] = "app.annot.common.color";
constexpr char kCommonOpacity[] = "app.annot.common.opacity";
constexpr char kCommonFont[] = "app.annot.common.font";
constexpr char kCommonFontSize[] = "app.annot.common.fontsize";
constexpr char kHighlightColor[] = "app.annot.highlight.color";
constexpr char kHighlightOpacity[] = "app.annot.highlight.opacity";

// Windows font and size names shared through "config.xml": kept as values,
// Qt falls back to an installed CJK font for display.
const char16_t kDefaultFont[] = u"\u5b8b\u4f53";     // 宋体
const char16_t kDefaultFontSize[] = u"\u4e94\u53f7";  // 五号
constexpr uint32_t kDefaultColor = 255;              // red
constexpr uint32_t kDefaultHighlightColor = 65535;   // yellow

// Passes the length along, so the conversion doesn't depend on a terminating zero.
QString Text(const vl_widestring& text) {
  return QString::fromUtf16(text.c_str(), static_cast<int>(text.get_length()));
}

QString Percent(int value) { return QString::asprintf("%d%%", value); }

// Opacity 0..1 to the slider's 0..100, single precision, toward zero.
int SliderValue(float opacity) { return static_cast<int>(opacity * 100.0f); }

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, bool right) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  if (right) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// The object name is more than a label: connectSlotsByName uses it to find the slot for the
// button. The parent owns the button and deletes it.
QPushButton* MakeButton(QWidget* parent, const char* name, const QRect& geometry) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

QSlider* MakeSlider(QWidget* parent, const char* name, const QRect& geometry) {
  auto* slider = new QSlider(parent);
  slider->setObjectName(QString::fromLatin1(name));
  slider->setGeometry(geometry);
  slider->setOrientation(Qt::Horizontal);
  return slider;
}

}  // namespace

// Positions are absolute and no layout is used, so a widget stays where it is put until
// ScaleToScreen moves it.
void Ui_VellumAnnotSettingDialog::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("VellumAnnotSettingDialog"));
  dialog->resize(528, 349);
  // Equal minimum and maximum sizes keep the user from resizing the dialog.
  dialog->setMinimumSize(QSize(528, 349));
  dialog->setMaximumSize(QSize(528, 349));
  dialog->setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));

  groupBox = new QGroupBox(dialog);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  groupBox->setGeometry(QRect(10, 20, 511, 131));
  label_2 = MakeLabel(groupBox, "label_2", QRect(240, 30, 61, 32), true);
  fontComboBox = new QFontComboBox(groupBox);
  fontComboBox->setObjectName(QStringLiteral("fontComboBox"));
  fontComboBox->setGeometry(QRect(310, 30, 191, 32));
  fontComboBox->setEditable(false);
  label = MakeLabel(groupBox, "label", QRect(40, 30, 41, 32), true);
  label_4 = MakeLabel(groupBox, "label_4", QRect(10, 80, 71, 32), true);
  fontSizeComboBox = new QComboBox(groupBox);
  fontSizeComboBox->setObjectName(QStringLiteral("fontSizeComboBox"));
  fontSizeComboBox->setGeometry(QRect(310, 80, 81, 32));
  label_3 = MakeLabel(groupBox, "label_3", QRect(240, 80, 61, 32), true);
  opacitySlider = MakeSlider(groupBox, "opacitySlider", QRect(90, 80, 101, 32));
  colorButton = MakeButton(groupBox, "colorButton", QRect(90, 30, 141, 32));
  colorButton->setFlat(false);
  opacityLabel = MakeLabel(groupBox, "opacityLabel", QRect(200, 80, 41, 32), false);

  groupBox_2 = new QGroupBox(dialog);
  groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
  groupBox_2->setGeometry(QRect(10, 170, 511, 131));
  colorButton_HL = MakeButton(groupBox_2, "colorButton_HL", QRect(90, 30, 141, 32));
  colorButton_HL->setFlat(false);
  label_6 = MakeLabel(groupBox_2, "label_6", QRect(40, 30, 41, 32), true);
  label_7 = MakeLabel(groupBox_2, "label_7", QRect(10, 80, 71, 32), true);
  opacitySlider_HL = MakeSlider(groupBox_2, "opacitySlider_HL", QRect(90, 80, 101, 32));
  opacityLabel_HL = MakeLabel(groupBox_2, "opacityLabel_HL", QRect(200, 80, 41, 32), false);

  cancelButton = MakeButton(dialog, "cancelButton", QRect(254, 310, 100, 32));
  saveButton = MakeButton(dialog, "saveButton", QRect(360, 310, 100, 32));
  resetButton = MakeButton(dialog, "resetButton", QRect(70, 310, 100, 32));

  // Must come after all widgets are created, since it sets texts through their pointers.
  retranslateUi(dialog);
  // Cancel is connected by hand because the dialog has no on_cancelButton_clicked slot.
  QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
  // Connects slots named on_<object name>_<signal> to the children found by name, so it runs after
  // they are all named. Renaming a widget's object or its slot breaks the link without a compile
  // error.
  QMetaObject::connectSlotsByName(dialog);
}

// The translation context is the dialog's class name, and translations are looked up under it. The
// colour buttons get no text because their icon is the value. The 100% texts are only a start:
// LoadSettings replaces them.
void Ui_VellumAnnotSettingDialog::retranslateUi(QDialog* dialog) {
  const auto tr = [](const char* text) { return QCoreApplication::translate("VellumAnnotSettingDialog", text); };
  dialog->setWindowTitle(tr("Annotation Settings"));
  groupBox->setTitle(tr("General Annotation"));
  label_2->setText(tr("Font:"));
  label->setText(tr("Color:"));
  label_4->setText(tr("Opacity:"));
  label_3->setText(tr("Font Size:"));
  colorButton->setText(QString());
  opacityLabel->setText(tr("100%"));
  groupBox_2->setTitle(tr("Highlight Annotation"));
  colorButton_HL->setText(QString());
  label_6->setText(tr("Color:"));
  label_7->setText(tr("Opacity:"));
  opacityLabel_HL->setText(tr("100%"));
  cancelButton->setText(tr("Cancel"));
  saveButton->setText(tr("Save"));
  resetButton->setText(tr("System Default"));
}

VellumAnnotSettingDialog::VellumAnnotSettingDialog(CRF_Reader* reader, QWidget* parent) : CMW_Dialog(reader, parent) {
  // Only builds the widgets; the stored values arrive with LoadSettings.
  ui.setupUi(this);
}

VellumAnnotSettingDialog::~VellumAnnotSettingDialog() = default;

// Works from the dialog's current sizes, so it is meant to run once per dialog. The limits are
// scaled before the resize, because a resize is held within them and the old maximum would stop
// the dialog from growing.
void VellumAnnotSettingDialog::ScaleToScreen() {
  setMinimumSize(RF_ScaleSizeByDpi(minimumSize()));
  setMaximumSize(RF_ScaleSizeByDpi(maximumSize()));
  resize(RF_ScaleSizeByDpi(size()));
  // Without a layout each widget has to be scaled by itself; one added to setupUi must be added
  // here too, or it keeps its unscaled place and size.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           ui.groupBox, ui.label_2, ui.fontComboBox, ui.label, ui.label_4, ui.fontSizeComboBox, ui.label_3,
           ui.opacitySlider, ui.colorButton, ui.opacityLabel, ui.groupBox_2, ui.colorButton_HL, ui.label_6,
           ui.label_7, ui.opacitySlider_HL, ui.opacityLabel_HL, ui.cancelButton, ui.saveButton, ui.resetButton})
    RF_ScaleWidgetByDpi(widget);
}

void VellumAnnotSettingDialog::LoadSettings() {
  CRF_App* app = RF_GetApp();
  CRF_Preferences* preferences = app ? app->GetPreferences() : nullptr;
  // Without a store the widgets stay as setupUi left them.
  if (!preferences) return;
  const auto loadOpacity = [preferences](const char* key, QSlider* slider, QLabel* label) {
    const int value = SliderValue(preferences->GetFloat(key, 1.0f));
    // The range comes first: a new slider ends at 99, so a stored opacity of 1.0, which becomes
    // 100, would be cut to 99.
    slider->setRange(0, 100);
    slider->setValue(value);
    // Set directly because a slider sends no signal when its value doesn't change: a stored 0 on a
    // new slider, already at 0, would leave the label at 100%.
    label->setText(Percent(value));
  };
  SetButtonColor(ui.colorButton, preferences->GetColor(kCommonColor, kDefaultColor));
  loadOpacity(kCommonOpacity, ui.opacitySlider, ui.opacityLabel);
  ShowFont(Text(preferences->GetString(kCommonFont, kDefaultFont)));
  LoadFontSizes(preferences);
  SetButtonColor(ui.colorButton_HL, preferences->GetColor(kHighlightColor, kDefaultHighlightColor));
  loadOpacity(kHighlightOpacity, ui.opacitySlider_HL, ui.opacityLabel_HL);
}

// The text is read back after the font is set, as the combo box may show another family than the
// one asked for. Save compares against that text to tell whether the user picked a font.
void VellumAnnotSettingDialog::ShowFont(const QString& family) {
  ui.fontComboBox->setCurrentFont(QFont(family));
  fontValue = family;
  fontShown = ui.fontComboBox->currentText();
}

void VellumAnnotSettingDialog::LoadFontSizes(CRF_Preferences* preferences) {
  QStringList names;
  QList<float> points;
  RF_GetChineseFontSizeNames(names, points);
  // Clearing first keeps a second load from doubling the list.
  ui.fontSizeComboBox->clear();
  // Each item carries its size in points as data, which SelectFontSize searches when the name is
  // not found. The loop ends with the shorter list, so no name goes without a size.
  for (int i = 0; i < names.size() && i < points.size(); ++i) ui.fontSizeComboBox->addItem(names[i], points[i]);
  SelectFontSize(Text(preferences->GetString(kCommonFontSize, kDefaultFontSize)));
}

void VellumAnnotSettingDialog::SelectFontSize(const QString& name) {
  // Items carry translated names; a stored name may be the translated, the
  // source or the Chinese one (the language may have changed since), so it
  // is matched by its size. A name matching none selects the first item.
  int index = ui.fontSizeComboBox->findText(name);
  float points = 0;
  // The size lookup runs only when no item has the name as its text; points is a float like the
  // item data, so the two compare directly.
  if (index < 0 && RF_ChineseFontSizeToPoints(name, points)) index = ui.fontSizeComboBox->findData(points);
  ui.fontSizeComboBox->setCurrentIndex(index >= 0 ? index : 0);
}

// Red sits in the low byte: 65535 gives red 65535 & 255 = 255, green 255 and blue 0, which is
// yellow. The top byte is ignored.
void VellumAnnotSettingDialog::SetButtonColor(QPushButton* button, uint32_t color) {
  if (!button) return;
  QPixmap swatch(button->width(), button->height());
  swatch.fill(QColor(color & 255, (color >> 8) & 255, (color >> 16) & 255, 255));
  button->setIcon(QIcon(swatch));
}

// Returns 0 for a missing button or an unreadable swatch, the same value that black gives.
uint32_t VellumAnnotSettingDialog::GetButtonColor(QPushButton* button) {
  if (!button) return 0;
  const QSize size(button->width(), button->height());
  // The normal, off state is named so that the colour doesn't depend on how the button is drawn at
  // the moment.
  const QImage image = button->icon().pixmap(size, QIcon::Normal, QIcon::Off).toImage();
  if (image.isNull()) return 0;
  const QPoint centre(size.width() / 2, size.height() / 2);
  // An icon may return a smaller pixmap than asked for, while the centre comes from the button: at
  // 141 by 32 it is (70, 16), which has to lie inside the image before it is read.
  if (!image.rect().contains(centre)) return 0;
  const QColor colour = image.pixelColor(centre);
  return static_cast<uint32_t>(colour.red()) | (static_cast<uint32_t>(colour.green()) << 8) |
         (static_cast<uint32_t>(colour.blue()) << 16);
}

// The swatch is both the start colour and the place for the result, so a choice reaches the store
// only through Save.
void VellumAnnotSettingDialog::ChooseColor(QPushButton* button) {
  const uint32_t current = GetButtonColor(button);
  const QColor initial(current & 255, (current >> 8) & 255, (current >> 16) & 255, 255);
  const QColor chosen = RF_ChooseColor(initial, GetReader());
  if (!chosen.isValid()) return;  // cancelled: the swatch stays
  SetButtonColor(button, static_cast<uint32_t>(chosen.red()) | (static_cast<uint32_t>(chosen.green()) << 8) |
                             (static_cast<uint32_t>(chosen.blue()) << 16));
}

void VellumAnnotSettingDialog::on_colorButton_clicked() { ChooseColor(ui.colorButton); }

void VellumAnnotSettingDialog::on_colorButton_HL_clicked() { ChooseColor(ui.colorButton_HL); }

// Runs for changes made by code as well as by the user, which keeps the label in step with
// setValue.
void VellumAnnotSettingDialog::on_opacitySlider_valueChanged(int value) { ui.opacityLabel->setText(Percent(value)); }

void VellumAnnotSettingDialog::on_opacitySlider_HL_valueChanged(int value) {
  ui.opacityLabel_HL->setText(Percent(value));
}

// Touches no preference, so Cancel after a reset still leaves the stored values alone.
void VellumAnnotSettingDialog::on_resetButton_clicked() {
  SetButtonColor(ui.colorButton, kDefaultColor);
  ui.opacitySlider->setValue(100);
  ui.opacityLabel->setText(Percent(100));
  // Going through ShowFont also replaces the remembered family, so Save stores the default name
  // even where the combo box shows a substitute.
  ShowFont(QString::fromUtf16(kDefaultFont));
  SelectFontSize(QString::fromUtf16(kDefaultFontSize));
  SetButtonColor(ui.colorButton_HL, kDefaultHighlightColor);
  ui.opacitySlider_HL->setValue(100);
  ui.opacityLabel_HL->setText(Percent(100));
}

void VellumAnnotSettingDialog::on_saveButton_clicked() {
  CRF_App* app = RF_GetApp();
  CRF_Preferences* preferences = app ? app->GetPreferences() : nullptr;
  if (preferences) {
    preferences->SetColor(kCommonColor, GetButtonColor(ui.colorButton));
    // The slider's whole percent goes back to a fraction: 50 is stored as 0.5.
    preferences->SetFloat(kCommonOpacity, static_cast<float>(ui.opacitySlider->value()) / 100.0f);
    // If the box still shows what ShowFont recorded, the stored family is kept; otherwise the user
    // chose another one and the shown name is taken.
    const QString font = ui.fontComboBox->currentText() == fontShown ? fontValue : ui.fontComboBox->currentText();
    preferences->SetString(kCommonFont, RF_QStringToWideString(font));
    // Stores the name as displayed, in the current language; SelectFontSize can match it by size
    // after a language change.
    preferences->SetString(kCommonFontSize, RF_QStringToWideString(ui.fontSizeComboBox->currentText()));
    preferences->SetColor(kHighlightColor, GetButtonColor(ui.colorButton_HL));
    preferences->SetFloat(kHighlightOpacity, static_cast<float>(ui.opacitySlider_HL->value()) / 100.0f);
    // A failed write keeps the values in the store's memory (written by the
    // next save) and notifies nobody; the dialog shows no message, the log
    // records it.
    if (!preferences->Save(true)) qWarning() << "annotation settings: writing the preference file failed";
  }
  // Runs with or without a store and after a failed write, so an accepted result means that Save
  // was pressed, not that the file was written.
  accept();
}

int VL_RunAnnotSettingDialog(CRF_Reader* reader, QWidget* parent) {
  VellumAnnotSettingDialog dialog(reader, parent);
  dialog.ScaleToScreen();
  RF_FitWidgetToScreen(&dialog);
  // The icon size must follow the scaled button, or the swatch would be drawn at the style's
  // default icon size instead of filling the button.
  dialog.ui.colorButton->setIconSize(dialog.ui.colorButton->size());
  dialog.ui.colorButton_HL->setIconSize(dialog.ui.colorButton_HL->size());
  dialog.LoadSettings();
  // Blocks until the dialog closes and returns its result: accepted after Save, rejected after
  // Cancel.
  return dialog.exec();
}
