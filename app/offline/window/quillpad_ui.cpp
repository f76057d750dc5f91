/*
 * Builds the main window's form in code: setupUi creates the widgets from the outer layout
 * inwards, has retranslateUi fill in the texts and at last connects the window's slots by name.
 * The two helpers give the navigation boxes and tool buttons their common look. Each widget has a
 * parent within the window, so Qt deletes them with it and the form's pointers own nothing. Object
 * names are part of the behaviour, because the slot connection relies on them.
 */
#include "app/offline/window/quillpad_ui.h"

#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QMetaObject>
#include <QSpacerItem>

namespace {

// The form's font: "宋体" 11 pt (fontconfig finds a substitute where it is
// missing).
QFont FormFont() {
  QFont font;
  font.setFamily(QString::fromUtf8("\xE5\xAE\x8B\xE4\xBD\x93"));
  font.setPointSize(11);
  return font;
}

// The box keeps its preferred width and takes the full height of the bar, at least 32 pixels.
QComboBox* NavigationBox(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  box->setMinimumSize(0, 32);
  box->setFont(FormFont());
  return box;
}

// With fixedPolicy the button stretches to the height of the bar. Without it, as for btnSave and
// btnSyncSystem, QToolButton's own policy stays, which is fixed in both directions.
QToolButton* ToolButton(QWidget* parent, const char* name, const char* icon, bool fixedPolicy) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  if (fixedPolicy) button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  button->setFont(FormFont());
  button->setIcon(QIcon(QString::fromLatin1(icon)));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  return button;
}

}  // namespace

void Ui_Quillpad::setupUi(QDialog* window) {
  // A name the caller has already given the window is kept.
  if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("UIQuillpad"));
  window->resize(1421, 600);
  window->setSizeGripEnabled(true);

  verticalLayout = new QVBoxLayout(window);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->setSpacing(0);
  verticalLayout->setContentsMargins(1, 1, 1, 1);

  widgetTitle = new QWidget(window);
  widgetTitle->setObjectName(QStringLiteral("widgetTitle"));
  // Fixed in height, so extra window height goes to frameWidget below and not to the title bar.
  widgetTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  horizontalLayout_2 = new QHBoxLayout(widgetTitle);
  horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
  horizontalLayout_2->setSpacing(10);
  horizontalLayout_2->setContentsMargins(10, 0, 0, 0);

  labIco = new QLabel(widgetTitle);
  labIco->setObjectName(QStringLiteral("labIco"));
  labIco->setAlignment(Qt::AlignCenter);
  horizontalLayout_2->addWidget(labIco);

  widgetTop = new QWidget(widgetTitle);
  widgetTop->setObjectName(QStringLiteral("widgetTop"));
  horizontalLayout_3 = new QHBoxLayout(widgetTop);
  horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
  horizontalLayout_3->setSpacing(0);
  horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
  // The preferred height of 40 pixels keeps the bar at least that tall, since the title widget is
  // held to its preferred height.
  horizontalLayout_3->addItem(new QSpacerItem(10, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  projectComboBox = NavigationBox(widgetTop, "projectComboBox");
  centerComboBox = NavigationBox(widgetTop, "centerComboBox");
  groupComboBox = NavigationBox(widgetTop, "groupComboBox");
  horizontalLayout_3->addWidget(projectComboBox);
  horizontalLayout_3->addWidget(centerComboBox);
  horizontalLayout_3->addWidget(groupComboBox);

  btnSwitchSubject = new QPushButton(widgetTop);
  btnSwitchSubject->setObjectName(QStringLiteral("btnSwitchSubject"));
  btnSwitchSubject->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  btnSwitchSubject->setMinimumSize(85, 32);
  btnSwitchSubject->setFont(FormFont());
  btnSwitchSubject->setAutoFillBackground(false);
  btnSwitchSubject->setAutoDefault(true);
  btnSwitchSubject->setFlat(false);
  btnSwitchSubject->setDefault(false);
  horizontalLayout_3->addWidget(btnSwitchSubject);
  // Takes up the spare width, so the subject button stays beside the boxes on the left and the
  // tool buttons move to the right.
  horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

  btnAddSubject = ToolButton(widgetTop, "btnAddSubject", ":/image/verizo_divi_add.png", true);
  btnEditSubject = ToolButton(widgetTop, "btnEditSubject", ":/image/edit_subject.png", true);
  btnEditSubject->setChecked(false);
  btnSave = ToolButton(widgetTop, "btnSave", ":/image/record_save.png", false);
  btnTakePhoto = ToolButton(widgetTop, "btnTakePhoto", ":/image/record_capture.png", true);
  btnDictionary = ToolButton(widgetTop, "btnDictionary", ":/image/dictionary.png", true);
  btnSyncSystem = ToolButton(widgetTop, "btnSyncSystem", ":/image/verizo_divi_sync.png", false);
  btnConfig = ToolButton(widgetTop, "btnConfig", ":/image/verizo_divi_setting.png", true);
  btnUpdate = ToolButton(widgetTop, "btnUpdate", ":/image/record_update.png", true);
  btnExit = ToolButton(widgetTop, "btnExit", ":/image/verizo_divi_exit.png", true);
  btnExit->setStyleSheet(QString());
  // The order in this list is the order on screen, left to right; the order of creation above does
  // not matter.
  for (QToolButton* button : {btnAddSubject, btnEditSubject, btnSave, btnTakePhoto, btnDictionary, btnSyncSystem,
                              btnConfig, btnUpdate, btnExit})
    horizontalLayout_3->addWidget(button);
  horizontalLayout_2->addWidget(widgetTop);

  widgetMenu = new QWidget(widgetTitle);
  widgetMenu->setObjectName(QStringLiteral("widgetMenu"));
  // The grid is left empty here; whatever is put into it appears at the right end of the title
  // bar.
  gridLayout_2 = new QGridLayout(widgetMenu);
  gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
  gridLayout_2->setSpacing(0);
  gridLayout_2->setContentsMargins(0, 0, 0, 0);
  horizontalLayout_2->addWidget(widgetMenu);
  verticalLayout->addWidget(widgetTitle);

  frameWidget = new QFrame(window);
  frameWidget->setObjectName(QStringLiteral("frameWidget"));
  frameWidget->setFrameShape(QFrame::StyledPanel);
  frameWidget->setFrameShadow(QFrame::Raised);
  verticalLayout->addWidget(frameWidget);

  retranslateUi(window);
  // Must come last, when every child has its object name: Qt links a slot such as
  // on_btnSyncSystem_clicked to the clicked signal of the child named btnSyncSystem. Renaming a
  // child breaks its link without a build error.
  QMetaObject::connectSlotsByName(window);
}

// Sets texts only, so it can be called again after a change of language; setupUi must have run
// first, as the buttons are used without a null check.
void Ui_Quillpad::retranslateUi(QDialog* window) {
  // The English text is the lookup key in the "UIQuillpad" context, which is not the "Quillpad"
  // context of the window's own messages. A changed key no longer finds its translation and shows
  // as written.
  auto text = [](const char* source) { return QCoreApplication::translate("UIQuillpad", source); };
  window->setWindowTitle(text("ORB Offline Collection"));
  btnAddSubject->setText(text("Add Subject"));
  btnEditSubject->setText(text("Edit Subject"));
  btnSave->setText(text("Save"));
  btnTakePhoto->setText(text("Photograph"));
  btnDictionary->setText(text("Dictionary"));
  btnSyncSystem->setText(text("Synchonize"));
  btnConfig->setText(text("Switch Account"));
  btnUpdate->setText(text("Upgrade"));
  btnExit->setText(text("Exit"));
}
