// "NeedAppearances" in the saved file: left out of a full save once every
// widget shows our appearance of its value, kept otherwise and in the
// incremental saves of signed documents.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "reader/framework/form/tests/form_events_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

class NeedAppearancesTest : public FormEventsTestBase {
 protected:
  CRF_Widget* W0(const char* name) { return form->GetWidget(Field(name)->get_control(0)); }
};

// The AcroForm's "NeedAppearances" as qpdf reads it: "absent", "true" or "false".
std::string NeedAppearancesOf(const QByteArray& json) {
  const QJsonObject objects =
      QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray().at(1).toObject();
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject dict = it.value().toObject().value(QStringLiteral("value")).toObject();
    if (!dict.contains(QStringLiteral("/Fields"))) continue;
    const QJsonValue need = dict.value(QStringLiteral("/NeedAppearances"));
    if (need.isUndefined()) return "absent";
    return need.toBool() ? "true" : "false";
  }
  return "no AcroForm";
}

TEST_F(NeedAppearancesTest, LeftOutOfAFullSaveOnceEveryWidgetHasOurAppearance) {
  VL_REQUIRE_TOOL("qpdf");
  const struct {
    const char* what;
    bool fill_both;
    bool signed_document;
    const char* expected;
  } rows[] = {
      {"every field filled, full save", true, false, "absent"},
      {"one field filled, the other drawn empty at open", false, false, "absent"},
      {"signed document, incremental save", true, true, "true"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // LibreOffice-style: fields without appearances and "NeedAppearances".
    TestForm pdf;
    pdf.AddField(0, "first", "/FT /Tx /DA (/Helv 10 Tf 0 g)");
    pdf.AddField(0, "second", "/FT /Tx /DA (/Helv 10 Tf 0 g) /Rect [100 200 200 220]");
    OpenForm(pdf, "<< >>", "");
    pdf_object_dictionary* acroform =
        pdf_object_dictionary::get_dict(document->GetPDFDocument()->get_root(), "AcroForm");
    ASSERT_NE(acroform, nullptr);
    (void)pdf_object_dictionary::set_at_boolean(acroform, "NeedAppearances", true);
    reader->queryDisplay = 1;
    ASSERT_TRUE(W0("first")->CommitValue(W("Ada")));
    if (row.fill_both) {
      ASSERT_TRUE(W0("second")->CommitValue(W("Πυρετός")));
    }
    document->isSigned = row.signed_document ? 1 : 0;
    const QString saved = Path(QStringLiteral("saved%1.pdf").arg(n++));
    ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);
    EXPECT_EQ(NeedAppearancesOf(CheckedJson(saved)), row.expected);
    // The open document keeps it: only the written file leaves it out.
    EXPECT_TRUE(pdf_object_dictionary::get_integer(acroform, "NeedAppearances"));
  }
}

}  // namespace
