// What the user enters is what the form stores: forms built the way
// LibreOffice, pdf-lib, pdfTeX's eforms package and Distiller write them are
// filled through the filler with mouse and key events, saved, and read back
// by qpdf, pdftk, pdftotext and pdftoppm. The format script's text reaches
// only the appearance; focus without typing changes nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <ostream>
#include <string>
#include <vector>

#include "reader/framework/form/rf_interform.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/filler/tests/text_form_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

enum class Producer { libreoffice, pdflib, eforms, distiller };

const char* ProducerName(Producer producer) {
  switch (producer) {
    case Producer::libreoffice:
      return "LibreOffice";
    case Producer::pdflib:
      return "pdf-lib";
    case Producer::eforms:
      return "pdfTeX eforms";
    case Producer::distiller:
      return "Distiller";
  }
  return "";
}

// How the value goes in: typed after a click (and committed by clicking
// the other field), typed after taking the focus by keyboard (committed
// with Enter), erased with Backspace after taking the focus (which selects
// all), or no typing at all between a click in and a click out.
enum class Entry { mouse, keys, erase, focusOnly };

// The field under test sits here; "other" below it takes the focus away.
constexpr int kLeft = 60, kBottom = 680, kRight = 300, kTop = 720;
const char* const kRect = "60 680 300 720";

struct Row {
  const char* label;
  Producer producer;
  std::string entries;  // the field's own entries: flags, MaxLen, V, AA
  Entry entry;
  const char16_t* typed;
  const char* stored;  // V after the commit, in the saved file and after reopening
  const char* shown;   // the appearance's text (white space ignored)
  bool recorded;       // a modification record and FieldStates entry expected
};

// Test names and failures show the row by its label.
void PrintTo(const Row& row, std::ostream* out) { *out << ProducerName(row.producer) << ": " << row.label; }

std::string Aa(const std::string& format, const std::string& keystroke) {
  std::string aa = "/AA <<";
  if (!format.empty()) aa += " /F " + JS(format);
  if (!keystroke.empty()) aa += " /K " + JS(keystroke);
  return aa + " >>";
}

// Every commit of the keystroke script is logged, so a second run on an
// already formatted text would show.
std::string Logged(const std::string& keystroke) {
  return "if (event.willCommit) app.log('commit ' + event.value); " + keystroke;
}

std::string Number(int places, int style) {
  const std::string args = std::to_string(places) + ", " + std::to_string(style) + ", 0, 0, \"\", true";
  return Aa("AFNumber_Format(" + args + ");", Logged("AFNumber_Keystroke(" + args + ");"));
}

std::string Percent(int places, int style) {
  const std::string args = std::to_string(places) + ", " + std::to_string(style);
  return Aa("AFPercent_Format(" + args + ");", Logged("AFPercent_Keystroke(" + args + ");"));
}

std::string Date(const char* format) {
  const std::string arg = std::string("\"") + format + "\"";
  return Aa("AFDate_FormatEx(" + arg + ");", Logged("AFDate_KeystrokeEx(" + arg + ");"));
}

std::string Special(int kind) {
  const std::string arg = std::to_string(kind);
  return Aa("AFSpecial_Format(" + arg + ");", Logged("AFSpecial_Keystroke(" + arg + ");"));
}

// The eforms hint: a grey prompt while the field is empty.
const char* const kHint =
    "if (event.value == '') { event.value = '\\(please fill\\)'; event.target.textColor = color.gray; } "
    "else event.target.textColor = color.black;";

const Row kRows[] = {
    {"plain text", Producer::libreoffice, "", Entry::mouse, u"Alice", "Alice", "Alice", true},
    {"hint format, typed", Producer::eforms, Aa(kHint, ""), Entry::mouse, u"Alice", "Alice", "Alice", true},
    {"hint format, erased", Producer::eforms, "/V (Bob) " + Aa(kHint, ""), Entry::erase, u"", "",
     "(please fill)", true},
    {"upper-case format", Producer::eforms, Aa("event.value = event.value.toUpperCase();", ""), Entry::mouse,
     u"alice", "alice", "ALICE", true},
    {"number, style 0", Producer::distiller, Number(2, 0), Entry::mouse, u"1234.5", "1234.5", "1,234.50",
     true},
    {"number, style 1", Producer::distiller, Number(2, 1), Entry::keys, u"1234.5", "1234.5", "1234.50", true},
    {"number, style 2", Producer::distiller, Number(2, 2), Entry::mouse, u"1234,5", "1234,5", "1.234,50",
     true},
    {"number, style 3", Producer::distiller, Number(2, 3), Entry::keys, u"1234,5", "1234,5", "1234,50", true},
    {"number, style 4", Producer::distiller, Number(2, 4), Entry::mouse, u"1234.5", "1234.5", "1,234.50",
     true},
    {"negative number", Producer::pdflib, Number(1, 0), Entry::keys, u"-1234567.26", "-1234567.26",
     "-1,234,567.3", true},
    {"percent, style 0", Producer::distiller, Percent(1, 0), Entry::mouse, u"0.85", "0.85", "85.0%", true},
    {"percent, style 2", Producer::distiller, Percent(1, 2), Entry::keys, u"0,85", "0,85", "85,0%", true},
    {"date as formatted", Producer::pdflib, Date("dd-mmm-yyyy"), Entry::keys, u"05-Mar-2024", "05-Mar-2024",
     "05-Mar-2024", true},
    {"date typed yyyy-mm-dd", Producer::distiller, Date("dd-mmm-yyyy"), Entry::keys, u"2024-03-05",
     "2024-03-05", "05-Mar-2024", true},
    {"date past its month", Producer::distiller, Date("dd/mm/yyyy"), Entry::keys, u"31/02/2024", "", "",
     false},
    {"date, day 32", Producer::eforms, Date("dd/mm/yyyy"), Entry::keys, u"32/01/2024", "", "", false},
    {"date in month 13", Producer::eforms, Date("dd/mm/yyyy"), Entry::keys, u"13/13/2024", "", "", false},
    {"special: phone", Producer::distiller, Special(2), Entry::mouse, u"5551234567", "5551234567",
     "(555)123-4567", true},
    {"MaxLen bounds typing", Producer::libreoffice, "/MaxLen 4", Entry::mouse, u"ABCDEFG", "ABCD", "ABCD",
     true},
    {"MaxLen kept on focus", Producer::pdflib, "/MaxLen 4 /V (ABCDEFG)", Entry::focusOnly, u"", "ABCDEFG",
     "ABCDEFG", false},
    {"comb kept on focus", Producer::pdflib, "/Ff 16777216 /MaxLen 4 /V (123456)", Entry::focusOnly, u"",
     "123456", "123456", false},
    {"line breaks kept on focus", Producer::pdflib, "/V (line one\\nline two)", Entry::focusOnly, u"",
     "line one\nline two", "line oneline two", false},
    {"tab kept on focus", Producer::libreoffice, "/V (a\\tb)", Entry::focusOnly, u"", "a\tb", "ab", false},
    {"multi-line kept on focus", Producer::libreoffice, "/Ff 4096 /V (first\\rsecond)", Entry::focusOnly, u"",
     "first\rsecond", "firstsecond", false},
    {"formatted kept on focus", Producer::distiller, std::string("/V (1234.5) ") + Number(2, 0),
     Entry::focusOnly, u"", "1234.5", "1,234.50", false},
};

// The text a producer's appearance stream shows for the value (lines split
// at CR or LF), in Helvetica from the form's resources.
std::string AppearanceFor(const std::string& shown) {
  std::string content = "/Tx BMC q BT /Helv 12 Tf 0 g 2 26 Td 14 TL";
  std::string line;
  auto flush = [&] {
    content += " (" + line + ") Tj T*";
    line.clear();
  };
  for (char c : shown) {
    if (c == '\n' || c == '\r')
      flush();
    else if (c == '\t')
      line += ' ';
    else
      line += c;
  }
  flush();
  return content + " ET Q EMC";
}

// One field of the row's producer and an "other" field to click into.
class ProducerForm : public TextForm {
 public:
  ProducerForm(Producer producer, const std::string& entries, const std::string& initialShown) {
    const std::string ap = "/AP << /N " + std::to_string(Appearance(initialShown)) + " 0 R >>";
    switch (producer) {
      case Producer::libreoffice:
        // Field and widget merged, NeedAppearances set for other readers.
        acroformEntries += " /NeedAppearances true";
        Text("entry", kRect, "/MK << /BG [1 1 1] >> " + ap + " " + entries);
        break;
      case Producer::pdflib:
        // A field of its own with one kid widget that carries the appearance.
        Group("/FT /Tx /T (entry) /DA (/Helv 12 Tf 0 g) " + entries,
              {"/Rect [" + std::string(kRect) + "] /F 4 /MK << >> " + ap});
        break;
      case Producer::eforms:
        Text("entry", kRect, "/BS << /W 1 /S /S >> /MK << /BC [0 0 0] >> " + ap + " " + entries);
        break;
      case Producer::distiller:
        Text("entry", kRect, "/Q 0 /MK << >> " + ap + " " + entries);
        break;
    }
    Text("other", "60 600 300 620", "/V (x)");
  }

 private:
  int Appearance(const std::string& shown) {
    return Stream("/Type /XObject /Subtype /Form /BBox [0 0 240 40] /Resources << /Font << /Helv " +
                      std::to_string(font) + " 0 R >> >>",
                  AppearanceFor(shown));
  }
};

QString Squeezed(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

class EnteredValueTest : public TextFormTest, public ::testing::WithParamInterface<Row> {
 protected:
  // Closes the document and opens the saved file in its place.
  void Reopen(const QString& path) {
    document->docView = nullptr;
    document->docViews.clear();
    if (CRF_PageAnnotList* list = document->PeekPageAnnotList(0)) list->pageViews.clear();
    view->inputMethod = nullptr;
    reader->CloseDocument(document);
    document = nullptr;
    pageView.reset();
    view.reset();
    inputMethod.reset();
    OpenPath(path);
  }
  // The value of the field in the export records the host reads.
  QString ExportedValue(const char* name) {
    const QJsonArray list =
        QJsonDocument::fromJson(document->GetInterForm()->GetExportFieldsJson().toUtf8()).array();
    for (const QJsonValue& item : list) {
      const QJsonObject object = item.toObject();
      if (object.value(QStringLiteral("name")).toString() == QLatin1String(name))
        return object.value(QStringLiteral("value")).toString();
    }
    return QStringLiteral("<missing>");
  }
};

TEST_P(EnteredValueTest, StoredAsEnteredShownAsFormatted) {
  const Row& row = GetParam();
  SCOPED_TRACE(std::string(ProducerName(row.producer)) + ": " + row.label);
  // The form as saved by its producer: the appearance shows the value
  // formatted (a focus-only row must keep exactly this).
  ProducerForm form(row.producer, row.entries, row.entry == Entry::focusOnly ? row.shown : "");
  OpenText(form);
  reader->autoSave = 0;
  QStringList commits;
  onLog = [&](const QString& text) {
    if (text.startsWith(QLatin1String("commit "))) commits << text.mid(7).trimmed();
  };
  CRF_Widget* entry = Widget("entry");
  CRF_Widget* other = Widget("other");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(other, nullptr);
  const int undoBefore = int(document->GetUndoStack().size());

  switch (row.entry) {
    case Entry::mouse:
      ClickAt(entry);
      TypeText(entry, row.typed);
      ClickAt(other);  // the focus moves on: the value commits
      break;
    case Entry::keys:
      Focus(entry);
      TypeText(entry, row.typed);
      Filler()->OnChar(entry, pff_key::ret, 0);
      break;
    case Entry::erase:
      Focus(entry);
      Filler()->OnChar(entry, pff_key::backspace, 0);
      Filler()->OnChar(entry, pff_key::ret, 0);
      break;
    case Entry::focusOnly:
      ClickAt(entry);
      // A stored value longer than MaxLen is shown whole while editing.
      if (row.entries.find("/MaxLen") != std::string::npos) {
        ASSERT_NE(EditOf(entry), nullptr);
        EXPECT_EQ(Q(EditOf(entry)->GetText()), QString::fromUtf8(row.stored));
      }
      ClickAt(other);
      Focus(entry);
      Focus(nullptr);
      break;
  }
  Focus(nullptr);

  EXPECT_EQ(Value("entry"), QString::fromUtf8(row.stored));
  EXPECT_EQ(ExportedValue("entry"), QString::fromUtf8(row.stored));
  // The keystroke-commit script ran once, on what was typed.
  if (row.entry != Entry::focusOnly && (row.entries.find("AFNumber") != std::string::npos ||
                                        row.entries.find("AFPercent") != std::string::npos)) {
    EXPECT_EQ(commits, QStringList{Q(vl_widestring::construct(row.typed))});
  }
  if (row.recorded) {
    ASSERT_EQ(document->modifyRecords.GetCount(), 1);
    EXPECT_EQ(Q(document->modifyRecords.GetAt(0)->new_value), QString::fromUtf8(row.stored));
  } else {
    EXPECT_EQ(document->modifyRecords.GetCount(), 0);
  }
  if (row.entry == Entry::focusOnly) {
    EXPECT_EQ(int(document->GetUndoStack().size()), undoBefore);
    EXPECT_FALSE(document->IsModified());
  }

  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("saved.pdf"));
  ASSERT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  if (qEnvironmentVariableIsSet("PFF_KEEP_SAVED")) QFile::copy(saved, qEnvironmentVariable("PFF_KEEP_SAVED"));
  const QJsonObject objects = QpdfObjects(saved);
  ASSERT_FALSE(objects.isEmpty());
  const QJsonObject field =
      QpdfResolve(objects, QJsonValue(QStringLiteral("%1 0 R").arg(form.fields.front())));
  const QString v = field.value(QStringLiteral("/V")).toString();
  EXPECT_EQ(v.isEmpty() ? v : v.mid(2), QString::fromUtf8(row.stored)) << v.toStdString();  // "u:" text
  const QJsonObject state =
      QpdfFieldState(objects, QStringLiteral("entry"), Path(QStringLiteral("name.txt")));
  if (row.recorded)
    EXPECT_EQ(state.value(QStringLiteral("/Value")).toString().mid(2), QString::fromUtf8(row.stored));
  else
    EXPECT_TRUE(state.isEmpty());

  if (vl_test::oracle_present("pdftk")) {
    int code = -1;
    const QString fields = QString::fromUtf8(
        RunTool(QStringLiteral("pdftk"), {saved, QStringLiteral("dump_data_fields_utf8")}, code));
    ASSERT_EQ(code, 0);
    const int at = fields.indexOf(QLatin1String("FieldName: entry\n"));
    ASSERT_GE(at, 0) << fields.toStdString();
    const QString block = fields.mid(at).section(QStringLiteral("---"), 0, 0);
    // pdftk writes a line break inside a value as it stands.
    const QString expected = QString::fromUtf8(row.stored);
    if (*row.stored)
      EXPECT_TRUE(block.contains(QStringLiteral("FieldValue: ") + expected)) << block.toStdString();
    else
      EXPECT_FALSE(block.contains(QRegularExpression(QStringLiteral("FieldValue: \\S"))))
          << block.toStdString();
  }

  if (vl_test::oracle_present("pdftotext")) {
    int code = -1;
    const QString text = QString::fromUtf8(
        RunTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-x"), QString::number(kLeft), QStringLiteral("-y"),
                 QString::number(792 - kTop), QStringLiteral("-W"), QString::number(kRight - kLeft),
                 QStringLiteral("-H"), QString::number(kTop - kBottom), saved, QStringLiteral("-")},
                code));
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Squeezed(text), Squeezed(QString::fromUtf8(row.shown)));
  }

  if (vl_test::oracle_present("pdftoppm")) {
    int code = -1;
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), saved, Path(QStringLiteral("page"))},
            code);
    ASSERT_EQ(code, 0);
    const QImage page = QImage(Path(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(612, 792));
    int ink = 0;
    for (int y = 792 - kTop + 2; y < 792 - kBottom - 2; ++y)
      for (int x = kLeft + 2; x < kRight - 2; ++x) ink += qGray(page.pixel(x, y)) < 200 ? 1 : 0;
    EXPECT_EQ(ink > 0, *row.shown != '\0') << ink;
  }

  // Reopened, the field still holds the stored value.
  Reopen(saved);
  EXPECT_EQ(Value("entry"), QString::fromUtf8(row.stored));
}

INSTANTIATE_TEST_SUITE_P(Producers, EnteredValueTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name = std::to_string(info.index) + "_" + info.param.label;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A Distiller-style form with a calculation order: the calculated values are
// stored as calculated, shown formatted, and a walk that finds nothing new
// records nothing.
class CalculatedValueTest : public TextFormTest {};

TEST_F(CalculatedValueTest, CalculatedValuesAreStoredUnformattedAndRecordedOnce) {
  TextForm form;
  const std::string plain = Number(3, 0);
  const int weight = form.Text("weight", "60 700 160 720", "/Q 2 " + plain);
  const int height = form.Text("height", "60 660 160 680", "/Q 2 " + plain);
  const int bmi =
      form.Text("bmi", "60 620 160 640",
                "/Ff 1 /AA << /C " +
                    JS("var w = this.getField('weight').value, h = this.getField('height').value; "
                       "event.value = \\(w && h\\) ? w / \\(h * h\\) : '';") +
                    " /F " + JS("AFNumber_Format(1, 0, 0, 0, \"\", true);") + " >>");
  const int dose1 = form.Text("dose1", "260 700 360 720", plain);
  const int dose2 = form.Text("dose2", "260 660 360 680", plain);
  const int total = form.Text("total", "260 620 460 640",
                              "/Ff 1 /AA << /C " + JS("AFSimple_Calculate('SUM', ['dose1', 'dose2']);") +
                                  " /F " + JS("AFNumber_Format(1, 0, 0, 0, \" mg\", false);") + " >>");
  (void)weight, (void)height, (void)dose1, (void)dose2;
  form.acroformEntries += " /CO [" + std::to_string(bmi) + " 0 R " + std::to_string(total) + " 0 R]";
  OpenText(form);
  reader->autoSave = 0;
  // The script host's result frame, as the trial server's library sets it up.
  reader->RunScript(
      W("var VIDODI = { result: { ret_val: 1 }, __reset: function() { this.result = { ret_val: 1 }; } };"));

  const struct {
    const char* name;
    const char16_t* typed;
  } entries[] = {{"weight", u"70"}, {"height", u"1.75"}, {"dose1", u"1500"}, {"dose2", u"2000"}};
  for (const auto& e : entries) {
    CRF_Widget* widget = Widget(e.name);
    ASSERT_NE(widget, nullptr) << e.name;
    Focus(widget);
    TypeText(widget, e.typed);
    Filler()->OnChar(widget, pff_key::ret, 0);
  }
  Focus(nullptr);
  // 70 / 1.75^2 as a script number writes it; 1500 + 2000.
  EXPECT_EQ(Value("bmi"), "22.857142857142858");
  EXPECT_EQ(Value("total"), "3500");
  EXPECT_EQ(Value("weight"), "70");
  const int records = document->modifyRecords.GetCount();
  QStringList names;
  for (int i = 0; i < records; ++i) names << Q(document->modifyRecords.GetAt(i)->name);
  EXPECT_EQ(names.count(QStringLiteral("bmi")), 1) << names.join(',').toStdString();
  EXPECT_EQ(names.count(QStringLiteral("total")), 1) << names.join(',').toStdString();

  // Another walk: nothing changed, nothing is set or recorded.
  document->GetInterForm()->OnCalculate(nullptr);
  EXPECT_EQ(document->modifyRecords.GetCount(), records);
  EXPECT_EQ(Value("total"), "3500");

  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("calculated.pdf"));
  ASSERT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  const QJsonObject objects = QpdfObjects(saved);
  EXPECT_EQ(QpdfResolve(objects, QJsonValue(QStringLiteral("%1 0 R").arg(total)))
                .value(QStringLiteral("/V"))
                .toString(),
            "u:3500");
  EXPECT_EQ(QpdfFieldState(objects, QStringLiteral("total"), Path(QStringLiteral("n.txt")))
                .value(QStringLiteral("/Value"))
                .toString(),
            "u:3500");
  if (vl_test::oracle_present("pdftotext")) {
    int code = -1;
    const QString text =
        QString::fromUtf8(RunTool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-x"), QStringLiteral("260"), QStringLiteral("-y"),
                                   QStringLiteral("152"), QStringLiteral("-W"), QStringLiteral("200"),
                                   QStringLiteral("-H"), QStringLiteral("20"), saved, QStringLiteral("-")},
                                  code));
    EXPECT_EQ(Squeezed(text), "3,500.0mg");
    const QString shownBmi =
        QString::fromUtf8(RunTool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-x"), QStringLiteral("60"), QStringLiteral("-y"),
                                   QStringLiteral("152"), QStringLiteral("-W"), QStringLiteral("100"),
                                   QStringLiteral("-H"), QStringLiteral("20"), saved, QStringLiteral("-")},
                                  code));
    EXPECT_EQ(Squeezed(shownBmi), "22.9");
  }
}

}  // namespace
