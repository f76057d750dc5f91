// Fonts the appearances bring into the form's default resources: many edits
// of one field in mixed scripts reuse the fonts already there instead of
// adding a copy under a longer name each time.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <map>
#include <set>

#include "reader/framework/form/tests/form_events_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

class DrFontReuseTest : public FormEventsTestBase {
 protected:
  // A form whose AcroForm has "DR" "Font" "Helv" and "DA" "/Helv 10 Tf 0 g".
  void OpenFormWithDr(TestForm& pdf, const QString& name) {
    const int helv =
        pdf.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string bytes = pdf.Build();
    const std::string fields = "<< /Fields [";
    bytes.replace(
        bytes.find(fields), fields.size(),
        "<< /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> /Fields [");
    const QString path = Path(name);
    ASSERT_TRUE(WriteFile(path, bytes));
    document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr);
    form = document->GetInterForm();
    ASSERT_NE(form, nullptr);
  }
  CRF_Widget* W0(const char* name) { return form->GetWidget(Field(name)->get_control(0)); }
};

// qpdf's view of the saved file: the DR font names, and the font
// dictionaries of the whole file by base font and encoding.
struct saved_fonts {
  std::set<std::string> dr_names;
  std::map<std::string, int> by_face;
};

saved_fonts read_fonts(const QByteArray& json) {
  saved_fonts out;
  const QJsonObject root = QJsonDocument::fromJson(json).object();
  const QJsonObject objects = root.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject dict = it.value().toObject().value(QStringLiteral("value")).toObject();
    if (dict.value(QStringLiteral("/Type")).toString() == QStringLiteral("/Font") &&
        dict.value(QStringLiteral("/Subtype")).toString() != QStringLiteral("/CIDFontType2") &&
        dict.value(QStringLiteral("/Subtype")).toString() != QStringLiteral("/CIDFontType0")) {
      // An encoding dictionary by its content, not its number.
      QJsonValue encoding = dict.value(QStringLiteral("/Encoding"));
      if (encoding.isString() && encoding.toString().endsWith(QStringLiteral(" R")))
        encoding = objects.value(QStringLiteral("obj:") + encoding.toString())
                       .toObject()
                       .value(QStringLiteral("value"));
      const QByteArray text =
          QJsonDocument(QJsonObject{{QStringLiteral("e"), encoding}}).toJson(QJsonDocument::Compact);
      ++out.by_face[dict.value(QStringLiteral("/BaseFont")).toString().toStdString() + " " +
                    text.toStdString()];
    }
    const QJsonObject dr = dict.value(QStringLiteral("/DR")).toObject();
    const QJsonObject fonts = dr.value(QStringLiteral("/Font")).toObject();
    for (auto f = fonts.begin(); f != fonts.end(); ++f) out.dr_names.insert(f.key().toStdString());
  }
  return out;
}

TEST_F(DrFontReuseTest, HundredMixedScriptEditsAddOneFontPerFace) {
  VL_REQUIRE_TOOL("qpdf");
  const char16_t* values[] = {u"Fièvre 发烧 πυρετός", u"王小明 Παπαδόπουλος", u"Ağrı Çelik Şahin",
                              u"Ngô Bảo Châu", u"Łódź Жанна Ёлкина € – ‰",
                              // Beyond the basic plane: the embedded face's font grows under its name.
                              u"王\U00020BB7明", u"\U0002000B Ağrı"};
  saved_fonts once;
  int32_t once_dr_count = 0;
  for (int edits : {int(std::size(values)), 100}) {
    SCOPED_TRACE(edits);
    TestForm pdf;
    pdf.AddField(0, "name", "/FT /Tx");
    OpenFormWithDr(pdf, QStringLiteral("form%1.pdf").arg(edits));
    reader->queryDisplay = 1;
    for (int i = 0; i < edits; ++i) {
      const vl_widestring value(vl_widestring_view(values[size_t(i) % std::size(values)]));
      ASSERT_TRUE(W0("name")->CommitValue(value));
    }
    // The form's own "DR" "Font" before the save (which drops fonts no
    // appearance uses).
    pdf_object_dictionary* acroform =
        pdf_object_dictionary::get_dict(document->GetPDFDocument()->get_root(), "AcroForm");
    const int32_t dr_count = pdf_object_dictionary::get_count(
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font"));
    const QString saved = Path(QStringLiteral("filled%1.pdf").arg(edits));
    ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);
    const saved_fonts fonts = read_fonts(CheckedJson(saved));
    for (const std::string& name : fonts.dr_names) EXPECT_LE(name.size(), 128u) << name;  // "/" and 127 bytes
    // One font dictionary per face and encoding, the same ones as after a
    // single round of the values.
    for (const auto& [face, count] : fonts.by_face) EXPECT_EQ(count, 1) << face;
    if (edits == int(std::size(values))) {
      once = fonts;
      once_dr_count = dr_count;
    } else {
      EXPECT_EQ(fonts.by_face, once.by_face);
      EXPECT_EQ(dr_count, once_dr_count);
    }
  }
}

}  // namespace
