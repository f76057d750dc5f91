// The field list, the field replace dialog and the form settings dialog.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>
#include <cmath>

#include <QMouseEvent>

#include "app/designer/gridwright_design_view.h"
#include "app/designer/tests/designer_test_support.h"
#include "app/designer/vellum_field_replace_dialog.h"
#include "app/designer/vellum_fields_widget.h"
#include "app/designer/vellum_form_setting_dialog.h"
#include "app/designer/vellum_pdf_designer.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

std::string Rect(int left, int bottom, int right, int top) {
  return "/Rect [" + std::to_string(left) + " " + std::to_string(bottom) + " " + std::to_string(right) + " " +
         std::to_string(top) + "]";
}

TemplateField Text(int page, const std::string& name, const std::string& rect, const std::string& extra = "") {
  return {page, "/FT /Tx /T (" + name + ") " + rect + " " + extra, {}, {}};
}

// A radio field: its kids' (export value, page, rectangle).
TemplateField Radio(const std::string& name, const std::vector<std::tuple<std::string, int, std::string>>& kids) {
  TemplateField field{0, "/FT /Btn /Ff 49152 /T (" + name + ")", {}, {}};
  for (const auto& [value, page, rect] : kids) {
    field.kids.push_back(rect + " /AS /Off /AP << /N << /" + value + " 0 0 R /Off 0 0 R >> >>");
    field.kidPages.push_back(page);
  }
  return field;
}

// The tree as text: entries in tree order, children indented by two spaces.
QString TreeText(QTreeWidget* tree) {
  QStringList lines;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    lines.append(QString(depth * 2, QLatin1Char(' ')) + item->text(0));
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return lines.join(QLatin1Char('|'));
}

QTreeWidgetItem* FindText(QTreeWidget* tree, const QString& text, int nth = 0) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->text(0) == text && nth-- == 0) return *it;
  return nullptr;
}

QStringList FieldNames(CRF_Document* document) {
  QList<vl_widestring> names;
  document->GetInterForm(1)->GetAllFieldNames(names);
  QStringList out;
  for (const vl_widestring& name : names) out.append(QString::fromUtf16(name.c_str(), name.get_length()));
  return out;
}

bool SetImmutable(const QString& folder, bool on) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

using FieldListTest = DesignerTest;

// Two text fields beside each other, the right one raised: within 10 units
// of vertical centre they read left to right, from 11 on top to bottom.
TEST_F(FieldListTest, RowToleranceDecidesBetweenLeftToRightAndTopToBottom) {
  struct Row {
    int raise;
    QString expected;
  };
  const Row rows[] = {{0, "Page 1|  left|  right"}, {10, "Page 1|  left|  right"}, {11, "Page 1|  right|  left"}};
  for (const Row& row : rows) {
    MakeWindow();
    CRF_Document* document = OpenTemplate(
        QStringLiteral("order.pdf"), BuildTemplate(1, {Text(0, "left", Rect(100, 700, 200, 720)),
                                                       Text(0, "right", Rect(300, 700 + row.raise, 400, 720 + row.raise))}));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(TreeText(Frame(document)->FieldsWidget()->Tree()), row.expected) << row.raise;
  }
}

TEST_F(FieldListTest, RadioGroupsArePerPageAndClickingOneSelectsItsFirstWidget) {
  // The first widget of "sex" lies on the second page.
  CRF_Document* document = OpenTemplate(
      QStringLiteral("radio.pdf"),
      BuildTemplate(2, {Text(0, "name", Rect(100, 700, 300, 720)),
                        Radio("sex", {{"M", 1, Rect(100, 600, 120, 620)}, {"F", 0, Rect(100, 500, 120, 520)}}),
                        Text(1, "age", Rect(100, 700, 300, 720))}));
  ASSERT_NE(document, nullptr);
  VellumFieldsWidget* list = Frame(document)->FieldsWidget();
  EXPECT_EQ(TreeText(list->Tree()), QStringLiteral("Page 1|  name|  sex|    F|Page 2|  age|  sex|    M"));
  QTreeWidgetItem* firstPageGroup = FindText(list->Tree(), QStringLiteral("sex"), 0);
  ASSERT_NE(firstPageGroup, nullptr);
  list->on_itemClicked(firstPageGroup, 0);
  ASSERT_NE(list->Tree()->currentItem(), nullptr);
  EXPECT_EQ(list->Tree()->currentItem()->text(0), QStringLiteral("M"));
  EXPECT_EQ(list->Tree()->currentItem()->parent()->parent()->text(0), QStringLiteral("Page 2"));
  pdf_formcontrol* control = list->CurrentControl();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->get_export_value(), vl_widestring(u"M"));
  // The widget is selected on its page.
  CRF_Widget* widget = document->GetInterForm(1)->GetWidget(control);
  EXPECT_EQ(document->GetCurrentAnnot(), widget);
  // A page entry does nothing.
  list->on_itemClicked(FindText(list->Tree(), QStringLiteral("Page 1")), 0);
  EXPECT_EQ(list->Tree()->currentItem()->text(0), QStringLiteral("M"));
}

TEST_F(FieldListTest, RenamedRadioWidgetMovesUnderItsNewGroup) {
  CRF_Document* document = OpenTemplate(
      QStringLiteral("move.pdf"),
      BuildTemplate(1, {Radio("a", {{"1", 0, Rect(100, 700, 120, 720)}, {"3", 0, Rect(100, 500, 120, 520)}}),
                        Radio("b", {{"2", 0, Rect(100, 600, 120, 620)}})}));
  ASSERT_NE(document, nullptr);
  VellumPdfDesigner* frame = Frame(document);
  EXPECT_EQ(TreeText(frame->FieldsWidget()->Tree()), QStringLiteral("Page 1|  a|    1|    3|  b|    2"));
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_formfield* b = form->GetPDFInterForm()->get_field(0, vl_widestring(u"b"));
  ASSERT_NE(b, nullptr);
  pdf_formcontrol* before = b->get_control(0);
  pdf_formcontrol* after = before;
  vl_widestring name(u"a");
  ASSERT_TRUE(form->RenameControl(after, name));
  frame->OnControlsReplaced({before}, {after});
  // Between 1 and 3 by reading order; the emptied group "b" is gone.
  EXPECT_EQ(TreeText(frame->FieldsWidget()->Tree()), QStringLiteral("Page 1|  a|    1|    2|    3"));
  EXPECT_EQ(frame->FieldsWidget()->FindFieldItem(vl_widestring(u"b")), nullptr);
}

// A field deleted on the page after the list was loaded: its entry no
// longer resolves, a click drops it, and the reader's delete notice reloads.
TEST_F(FieldListTest, EntryOfADeletedFieldIsDroppedAndTheListReloads) {
  CRF_Document* document =
      OpenTemplate(QStringLiteral("del.pdf"), BuildTemplate(1, {Text(0, "keep", Rect(100, 700, 300, 720)),
                                                               Text(0, "gone", Rect(100, 600, 300, 620))}));
  ASSERT_NE(document, nullptr);
  VellumFieldsWidget* list = Frame(document)->FieldsWidget();
  QTreeWidgetItem* item = FindText(list->Tree(), QStringLiteral("gone"));
  ASSERT_NE(item, nullptr);
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_interform* engine = form->GetPDFInterForm();
  pdf_formcontrol* control = engine->get_field(0, vl_widestring(u"gone"))->get_control(0);
  const uint32_t objnum = control->get_widget()->objnum;
  CRF_Widget* widget = form->GetWidget(control);
  ASSERT_NE(widget, nullptr);
  document->SelectAnnot(nullptr);
  widget->GetPageAnnotList()->RemoveAnnot(widget);
  engine->delete_control(control);
  document->GetPDFDocument()->delete_indirect_object(objnum);

  list->on_itemClicked(item, 0);
  EXPECT_EQ(TreeText(list->Tree()), QStringLiteral("Page 1|  keep"));
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);

  window->NotifyAnnotDeleted(nullptr, vl_bytestring(vl_bytestring_view("Widget")));
  EXPECT_EQ(TreeText(list->Tree()), QStringLiteral("Page 1|  keep"));
  QTreeWidgetItem* kept = FindText(list->Tree(), QStringLiteral("keep"));
  list->on_itemClicked(kept, 0);
  EXPECT_NE(document->GetCurrentAnnot(), nullptr);
}

// 500 widgets whose centres step by 9 units, so neighbours count as equal
// and distant ones do not: the order must stay in bounds and repeatable.
TEST_F(FieldListTest, IntransitiveChainsLoadTheSameOrderTwice) {
  std::vector<TemplateField> fields;
  for (int i = 0; i < 500; ++i) {
    const int x = 9 * (i % 60), y = 9 * (i / 60) + 9 * (i % 3);
    fields.push_back(Text(0, "f" + std::to_string(i), Rect(x, y, x + 4, y + 4)));
  }
  CRF_Document* document = OpenTemplate(QStringLiteral("chain.pdf"), BuildTemplate(1, fields));
  ASSERT_NE(document, nullptr);
  VellumFieldsWidget* list = Frame(document)->FieldsWidget();
  const QString first = TreeText(list->Tree());
  EXPECT_EQ(first.count(QLatin1Char('|')), 500);
  list->Reload(document);
  EXPECT_EQ(TreeText(list->Tree()), first);
}

using FieldReplaceTest = DesignerTest;

TEST_F(FieldReplaceTest, ReplacesNamesAndNeverMergesFields) {
  struct Row {
    const char* what;
    std::vector<TemplateField> fields;
    QString source, replacement;
    QStringList expected;
    bool modified;
  };
  TemplateField dotted{0, "/T (x)", {"/FT /Tx /T (x) " + Rect(100, 700, 200, 720)}, {0}};
  const Row rows[] = {
      {"every occurrence", {dotted}, "x", "xx", {"xx.xx"}, true},
      {"a merge is refused", {Text(0, "f1", Rect(100, 700, 200, 720)), Text(0, "f2", Rect(100, 600, 200, 620))},
       "1", "2", {"f1", "f2"}, false},
      {"a lone field moves", {Text(0, "f1", Rect(100, 700, 200, 720))}, "1", "2", {"f2"}, true},
      {"case matters", {Text(0, "name", Rect(100, 700, 200, 720))}, "N", "M", {"name"}, false},
      {"same text", {Text(0, "name", Rect(100, 700, 200, 720))}, "a", "a", {"name"}, false},
  };
  for (const Row& row : rows) {
    MakeWindow();
    CRF_Document* document = OpenTemplate(QStringLiteral("rep.pdf"), BuildTemplate(1, row.fields));
    ASSERT_NE(document, nullptr) << row.what;
    VellumFieldReplaceDialog dialog(window.get(), window.get());
    dialog.SourceEdit()->setText(row.source);
    dialog.ReplaceEdit()->setText(row.replacement);
    dialog.on_replacePushButton_clicked();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << row.what;
    EXPECT_EQ(FieldNames(document), row.expected) << row.what;
    EXPECT_EQ(document->modified, row.modified ? 1 : 0) << row.what;
  }
}

TEST_F(FieldReplaceTest, EmptySourceKeepsTheDialogOpenOnTheSourceEdit) {
  CRF_Document* document = OpenTemplate(QStringLiteral("rep.pdf"), BuildTemplate(1, {Text(0, "f1", Rect(100, 700, 200, 720))}));
  ASSERT_NE(document, nullptr);
  VellumFieldReplaceDialog dialog(window.get(), window.get());
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  dialog.ReplaceEdit()->setFocus();
  dialog.ReplaceEdit()->setText(QStringLiteral("x"));
  dialog.on_replacePushButton_clicked();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), dialog.SourceEdit());
  EXPECT_EQ(FieldNames(document), QStringList{"f1"});
}

// Locks name fields by full name: a replacement rewrites them, also when
// the new name designates the field itself and nothing is renamed.
TEST_F(FieldReplaceTest, SignatureLocksFollowTheNewNames) {
  const std::string lock = "/Lock << /Type /SigFieldLock /Action /Include /Fields [(visit.weight) (other)] >>";
  CRF_Document* document = OpenTemplate(
      QStringLiteral("locks.pdf"),
      BuildTemplate(1, {TemplateField{0, "/T (visit)", {"/FT /Tx /T (weight) " + Rect(100, 700, 200, 720)}, {0}},
                        Text(0, "other", Rect(100, 600, 200, 620)),
                        Text(0, "sig", Rect(300, 600, 400, 620), "/FT /Sig " + lock)}));
  ASSERT_NE(document, nullptr);
  // "visit" designates "visit.weight" itself: no rename, the lock follows.
  VellumFieldReplaceDialog dialog(window.get(), window.get());
  dialog.SourceEdit()->setText(QStringLiteral(".weight"));
  dialog.ReplaceEdit()->setText(QString());
  dialog.on_replacePushButton_clicked();
  EXPECT_EQ(FieldNames(document), (QStringList{"visit.weight", "other", "sig"}));
  EXPECT_EQ(document->modified, 1);
  // A real rename of "other".
  VellumFieldReplaceDialog second(window.get(), window.get());
  second.SourceEdit()->setText(QStringLiteral("other"));
  second.ReplaceEdit()->setText(QStringLiteral("height"));
  second.on_replacePushButton_clicked();
  EXPECT_EQ(FieldNames(document), (QStringList{"visit.weight", "sig", "height"}));
  EXPECT_EQ(TreeText(Frame(document)->FieldsWidget()->Tree()), QStringLiteral("Page 1|  visit.weight|  height|  sig"));

  VL_REQUIRE_TOOL("qpdf");
  ASSERT_EQ(window->SaveCurrentDocument(), 1);
  const QString path = home.Path(QStringLiteral("locks.pdf"));
  EXPECT_EQ(RunQpdf({QStringLiteral("--check"), path}), 0);
  QByteArray json;
  ASSERT_EQ(RunQpdf({QStringLiteral("--json"), path}, &json), 0);
  const QJsonArray sections = QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray();
  const QJsonObject objects = sections.at(1).toObject();
  QStringList locked;
  for (const QJsonValue& entry : objects) {
    const QJsonObject value = entry.toObject().value(QStringLiteral("value")).toObject();
    const QJsonObject lockDict = value.value(QStringLiteral("/Lock")).toObject();
    for (const QJsonValue& name : lockDict.value(QStringLiteral("/Fields")).toArray()) locked.append(name.toString());
  }
  EXPECT_EQ(locked, (QStringList{"u:visit", "u:height"}));
}

using FormSettingTest = DesignerTest;

TEST_F(FormSettingTest, ShowsStoredOrDefaultValues) {
  MakeWindow();
  {
    VellumFormSettingDialog dialog(window.get(), window.get());
    EXPECT_EQ(dialog.FontBox()->currentText(), QStringLiteral("\u5B8B\u4F53"));
    EXPECT_EQ(dialog.SizeEdit()->text(), QStringLiteral("10"));
  }
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  for (const auto& [stored, shown] : {std::pair{12.5f, "12.5"}, std::pair{9.0f, "9"}}) {
    preferences->SetFloat("app.form.common.fontsize", stored);
    VellumFormSettingDialog dialog(window.get(), window.get());
    EXPECT_EQ(dialog.SizeEdit()->text(), QString::fromLatin1(shown));
  }
}

TEST_F(FormSettingTest, SavesSizesInRangeAndRefusesTheRest) {
  struct Row {
    QString typed;
    bool accepted;
    float stored;
  };
  const Row rows[] = {{"12.5", true, 12.5f}, {"abc", true, 10.0f}, {"", true, 10.0f}, {"0", true, 0.0f},
                      {"1000", true, 1000.0f}, {"-1", false, 0}, {"inf", false, 0}, {"nan", false, 0},
                      {"1000.5", false, 0}};
  MakeWindow();
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  for (const Row& row : rows) {
    preferences->SetFloat("app.form.common.fontsize", 7.0f);
    boxes.clear();
    VellumFormSettingDialog dialog(window.get(), window.get());
    dialog.SizeEdit()->setText(row.typed);
    dialog.on_saveButton_clicked();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, row.accepted) << row.typed.toStdString();
    const float stored = preferences->GetFloat("app.form.common.fontsize", -5.0f);
    if (row.accepted) {
      EXPECT_FLOAT_EQ(stored, row.stored) << row.typed.toStdString();
      EXPECT_TRUE(boxes.empty());
      EXPECT_FLOAT_EQ(RF_GetDefaultFontSize(), row.stored);
    } else {
      EXPECT_FLOAT_EQ(stored, 7.0f) << row.typed.toStdString();
      ASSERT_EQ(boxes.size(), 1u) << row.typed.toStdString();
      EXPECT_EQ(boxes[0].title, QStringLiteral("Prompt"));
    }
  }
  // Saved to the file: a fresh store reads the last accepted value.
  const QString file = RF_GetAppDataDir() + QStringLiteral("/config.xml");
  EXPECT_TRUE(ReadAll(file).contains("1000")) << ReadAll(file).toStdString();
}

TEST_F(FormSettingTest, ResetThenCancelStoresNothing) {
  MakeWindow();
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  preferences->SetFloat("app.form.common.fontsize", 14.0f);
  const QString file = RF_GetAppDataDir() + QStringLiteral("/config.xml");
  const bool existed = QFile::exists(file);
  VellumFormSettingDialog dialog(window.get(), window.get());
  dialog.on_resetButton_clicked();
  EXPECT_EQ(dialog.SizeEdit()->text(), QStringLiteral("10"));
  EXPECT_EQ(dialog.FontBox()->currentText(), QStringLiteral("\u5B8B\u4F53"));
  dialog.reject();
  EXPECT_FLOAT_EQ(preferences->GetFloat("app.form.common.fontsize", 0), 14.0f);
  EXPECT_EQ(QFile::exists(file), existed);

  VellumFormSettingDialog again(window.get(), window.get());
  again.on_resetButton_clicked();
  again.on_saveButton_clicked();
  EXPECT_EQ(again.result(), QDialog::Accepted);
  EXPECT_FLOAT_EQ(preferences->GetFloat("app.form.common.fontsize", 0), 10.0f);
  EXPECT_EQ(RF_GetDefaultFontName(), vl_widestring(u"\u5B8B\u4F53"));
}

TEST_F(FormSettingTest, FailedSaveIsReportedAndTheDialogStays) {
  MakeWindow();
  const QString folder = RF_GetAppDataDir();
  ASSERT_TRUE(QDir().mkpath(folder));
  if (!SetImmutable(folder, true)) GTEST_SKIP() << "the file system keeps no immutable flag";
  VellumFormSettingDialog dialog(window.get(), window.get());
  dialog.SizeEdit()->setText(QStringLiteral("11"));
  dialog.on_saveButton_clicked();
  SetImmutable(folder, false);
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Prompt"));
}

// A click on a widget in the design view goes through the form designer
// module to the frame: the widget is selected and its list entry current.
TEST_F(FieldListTest, ClickOnThePageSelectsTheListEntry) {
  CRF_Document* document = OpenTemplate(
      QStringLiteral("click.pdf"), BuildTemplate(1, {Text(0, "first", Rect(100, 700, 300, 720)),
                                                     Text(0, "second", Rect(100, 600, 300, 620))}));
  ASSERT_NE(document, nullptr);
  VellumPdfDesigner* frame = Frame(document);
  GridwrightDesignView* view = frame->DesignView();
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_formcontrol* control = form->GetPDFInterForm()->get_field(0, vl_widestring(u"second"))->get_control(0);
  CRF_Widget* widget = form->GetWidget(control);
  ASSERT_NE(widget, nullptr);
  vl_float_rect rect;
  widget->GetRect(rect);
  const vl_rect device = view->GetPageView(0)->PageToDeviceRect(rect);
  const QPoint centre((device.left + device.right) / 2, (device.top + device.bottom) / 2);
  QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &release);
  EXPECT_EQ(document->GetCurrentAnnot(), widget);
  QTreeWidgetItem* current = frame->FieldsWidget()->Tree()->currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->text(0), QStringLiteral("second"));
  EXPECT_EQ(frame->GetSelectedControl(), control);
  // A press beside every widget clears the selection and the entry.
  QMouseEvent beside(QEvent::MouseButtonPress, QPoint(device.left - 40, device.top), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
  QCoreApplication::sendEvent(view, &beside);
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
}
