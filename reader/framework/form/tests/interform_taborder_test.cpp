// The widget tab order (rows within 10 units, pages in order), Tab and
// Shift+Tab with wrapping and skipped targets, and the rich-text value list.
#include <gtest/gtest.h>

#include "engine/form/pdf_formcontrol.h"
#include "reader/framework/form/tests/form_events_support.h"

namespace {

// Tests the widget order a form builds and the rich-text value list it reports. Each test writes
// fields into a small PDF, opens it as a form, then compares names, so widgets sharing a field
// name look alike here.
class InterFormTabOrderTest : public FormEventsTestBase {
 protected:
  CRF_Widget* WidgetOf(const char* name, int control = 0) {
    return form->GetWidget(Field(name)->get_control(control));
  }
  QString NameOf(CRF_Widget* widget) {
    // A null widget becomes the text "null", so a failed lookup shows as a mismatch instead of a
    // crash.
    return widget ? Q(widget->GetFormField()->get_full_name()) : QStringLiteral("null");
  }
};

TEST_F(InterFormTabOrderTest, ReadingOrderAndNavigation) {
  TestForm pdf(2);
  // Device centres (page height 792): r1a y 82, r1b y 92 (one row); r2a y 182,
  // r2b y 193 (two rows).
  pdf.AddField(0, "r1a", "/FT /Tx /Rect [300 700 350 720]");
  // The centres of r1a and r1b are exactly 10 apart (82 and 92), still one row, so the smaller x
  // puts r1b first. r2a and r2b are 11 apart (182 and 193), so the upper one leads although it
  // lies further right.
  pdf.AddField(0, "r1b", "/FT /Tx /Rect [100 690 150 710]");
  pdf.AddField(0, "r2b", "/FT /Tx /Rect [100 589 150 609]");
  pdf.AddField(0, "r2a", "/FT /Tx /Rect [300 600 350 620]");
  // Close to the top of its page (device y 7), yet it must come last because page order outranks
  // height.
  pdf.AddField(1, "p2", "/FT /Tx /Rect [0 780 10 790]");
  // 49152 is 32768 (radio) plus 16384 (no toggle to off). Both buttons belong to one field, hence
  // two "radio" entries in the order.
  AddParent(pdf, "/FT /Btn /Ff 49152 /T (radio)", {"/Rect [100 500 150 520]", "/Rect [300 500 350 520]"});
  pdf.AddField(0, "ro", "/FT /Tx /Ff 1 /Rect [100 400 150 420]");
  pdf.AddField(0, "na", "/FT /Tx /Rect [100 300 150 320]");
  pdf.AddField(0, "void", "/FT /Tx /Rect [100 200 150 220]");
  OpenForm(pdf);
  Field("na")->set_na(true, W("r"), W("u"), W("n"), vl_bytestring::construct("D:20240101000000Z"));
  Field("void")->set_void(true, W("r"), W("u"), W("n"), vl_bytestring::construct("D:20240101000000Z"));

  form->BuildTabOrder();
  QStringList order;
  for (CRF_Widget* widget : form->widgetOrder) order << NameOf(widget);
  // Read-only, N/A and void widgets keep their place in the order; only navigation passes over
  // them.
  EXPECT_EQ(order, (QStringList{"r1b", "r1a", "r2a", "r2b", "radio", "radio", "ro", "na", "void", "p2"}));
  for (int i = 0; i < form->widgetOrder.size(); ++i) EXPECT_EQ(form->widgetOrder.at(i)->widgetOrderIndex, i);

  struct Step {
    const char* from;
    int control;
    const char* next;
    const char* prev;
  };
  const Step steps[] = {
      {"r1b", 0, "r1a", "p2"},      // Shift+Tab wraps from the first
      {"p2", 0, "r1b", "radio"},    // Tab wraps from the last; read-only, N/A, void skipped
      {"radio", 0, "p2", "r2b"},    // the other button of the group is skipped
      {"radio", 1, "p2", "r2b"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.from) + std::to_string(step.control));
    CRF_Widget* current = WidgetOf(step.from, step.control);
    EXPECT_EQ(NameOf(form->GetNextTabWidget(current)), step.next);
    EXPECT_EQ(NameOf(form->GetPrevTabWidget(current)), step.prev);
  }
  EXPECT_EQ(NameOf(form->GetNextTabWidget(nullptr)), "r1b");
  EXPECT_EQ(NameOf(form->GetPrevTabWidget(nullptr)), "p2");

  // Only the current field is left fillable.
  for (const char* name : {"r1a", "r2a", "r2b", "radio", "p2"}) Field(name)->set_read_only(true);
  // With no other target the search gives null, not the current widget again. Starting from null
  // still finds r1b.
  EXPECT_EQ(form->GetNextTabWidget(WidgetOf("r1b")), nullptr);
  EXPECT_EQ(form->GetPrevTabWidget(WidgetOf("r1b")), nullptr);
  EXPECT_EQ(NameOf(form->GetNextTabWidget(nullptr)), "r1b");
}

TEST_F(InterFormTabOrderTest, RichTextValuesOncePerFieldInReadingOrder) {
  TestForm pdf;
  // 33554432 is the rich text flag. The field's two widgets must give one entry, with the upper
  // widget's font size, 12 rather than 8.
  AddParent(pdf, "/FT /Tx /Ff 33554432 /T (notes) /TU (Notes) /V (hello)",
            {"/Rect [100 500 200 520] /DA (/Helv 12 Tf 0 g)", "/Rect [100 100 200 120] /DA (/Helv 8 Tf 0 g)"});
  pdf.AddField(0, "top", "/FT /Tx /Ff 33554432 /V (first) /Rect [100 700 200 720]");
  pdf.AddField(0, "plain", "/FT /Tx /V (not listed) /Rect [100 600 200 620]");
  OpenForm(pdf);
  const QList<QVariantMap> list = form->GetFieldValueMap();
  // Stops the test here on a wrong size, since the checks below index both entries.
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].value("alt_name").toString(), QString());
  EXPECT_EQ(list[0].value("value").toString(), QStringLiteral("first"));
  EXPECT_EQ(list[0].value("font_size").toFloat(), 0.0f);
  EXPECT_EQ(list[1].value("alt_name").toString(), QStringLiteral("Notes"));
  EXPECT_EQ(list[1].value("value").toString(), QStringLiteral("hello"));
  EXPECT_EQ(list[1].value("font_size").toFloat(), 12.0f);
  EXPECT_EQ(list[0].value("full_name").toString(), QStringLiteral("top"));
  EXPECT_EQ(list[1].value("full_name").toString(), QStringLiteral("notes"));
}

}  // namespace
