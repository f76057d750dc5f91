// Data-capture predicates of a widget, its appearance checks, the grey frame
// of a check box without appearance and the field highlight, by pixels.
#include <gtest/gtest.h>

#include "engine/form/pdf_formcontrol.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/form/tests/widget_test_support.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// Builds small form documents, opens them in a recording reader and checks what their widgets
// answer and paint. Three fixtures each write their own set of fields in SetUp, open the file
// through the shared base and then find widgets by field name. The first covers the static input
// predicates, the second the appearance checks and the pixels put on a 300x300 device, the third
// flag setters, reset counters and widgets without a control. Some states are set on the live
// objects after the file is open, so the order build, open, adjust matters.
class WidgetInputChecksTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    TestForm form;
    // Locked itself when the writing was signed; not read-only before.
    const int ink = form.pdf.Add("<< /HW true /HWFormat /Base64 /Length 0 >>\nstream\n\nendstream");
    // "/Ff 1" is the read-only bit, so typing is refused, yet the lock lists the field itself and
    // its value is a handwriting stream. That combination makes this the one row below where
    // handwriting is allowed and filling is not.
    form.AddField(0, "hw", "/FT /Tx /Ff 1 /V " + std::to_string(ink) + " 0 R "
                           "/Lock << /Type /SigFieldLock /Action /Include /Fields [(hw)] >>");
    // Read-only before the lock: stays closed.
    form.AddField(0, "hwprev", "/FT /Tx /Ff 1 /Lock << /Type /SigFieldLock /Action /Include /Fields [(hwprev)] >> "
                               "/PrevReadonly [(hwprev)]");
    form.AddField(0, "pmd", "/FT /Tx /PMD << >>");
    form.AddField(0, "pmdprivate", "/FT /Tx /Tabula << /PMD << >> >>");
    form.AddField(0, "plain", "/FT /Tx");
    // The doubled backslash leaves "\(" in the file, the PDF escape for a literal parenthesis
    // inside a string.
    form.AddField(0, "date", "/FT /Tx /AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"yyyy-mm-dd\"\\);) >> >>");
    // Differs from "date" by the blank before the function name. That alone costs it the picker:
    // the format call has to stand at the very start of the script.
    form.AddField(0, "blankdate", "/FT /Tx /AA << /F << /S /JavaScript /JS ( AFDate_FormatEx\\(\"yyyy\"\\);) >> >>");
    form.AddField(0, "laterdate", "/FT /Tx /AA << /F << /S /JavaScript /JS (x=1;AFDate_Format\\(1\\);) >> >>");
    form.AddField(0, "number", "/FT /Tx /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2,0,0,0,\"\",true\\);) >> >>");
    form.AddField(0, "hwfield", "/FT /Tx /Tabula << /HW true >>");
    form.AddField(0, "check", "/FT /Btn /Tabula << /HW true >> /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2\\)) >> >>");
    // 131072 is bit 18, the combo flag of a choice field; 65536 on the next field is bit 17, the
    // push button flag.
    form.AddField(0, "combo", "/FT /Ch /Ff 131072 /Opt [(a)]");
    form.AddField(0, "push", "/FT /Btn /Ff 65536");
    form.AddField(0, "sig", "/FT /Sig");
    form.AddField(0, "na", "/FT /Tx");
    form.AddField(0, "frozen", "/FT /Tx");
    Open(form, "checks.pdf", true);
    // This state is put on the engine's field object, so it can only be set once Open has loaded
    // the form.
    Widget("na")->GetFormControl()->get_field()->set_na(true, vl_widestring(), vl_widestring(), vl_widestring(),
                                                         vl_bytestring());
  }
};

TEST_F(WidgetInputChecksTest, PredicatesByField) {
  // The list is a JSON array of field names. The field "frozen" is otherwise the same as "plain",
  // so its closed row comes from this call.
  reader->SetFrozenFields(QStringLiteral("[\"frozen\"]"));
  struct Case {
    const char* name;
    bool fillable;
    bool handwriting;
    bool picker;
  };
  const Case cases[] = {
      {"hw", false, true, false},
      {"hwprev", false, false, false},
      {"pmd", false, false, false},
      {"pmdprivate", true, true, false},  // only the field's own "PMD" counts
      {"plain", true, true, false},
      {"date", true, true, true},
      {"blankdate", true, true, false},
      {"laterdate", true, true, false},
      {"number", true, true, true},
      {"hwfield", true, true, true},
      {"check", true, true, false},  // only text fields have pickers
      {"combo", true, true, false},
      {"push", false, false, false},
      {"sig", false, false, false},
      {"na", false, false, false},
      {"frozen", false, false, false},
  };
  for (const Case& c : cases) {
    CRF_Widget* widget = Widget(c.name);
    // Needed because the predicates answer false for null: a mistyped name would otherwise pass
    // unnoticed in the rows that expect false three times.
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(CRF_Widget::IsFillable(widget), c.fillable) << c.name;
    EXPECT_EQ(CRF_Widget::CanTakeHandwriting(widget), c.handwriting) << c.name;
    EXPECT_EQ(CRF_Widget::HasValuePicker(widget), c.picker) << c.name;
  }
  EXPECT_FALSE(CRF_Widget::IsFillable(nullptr));
  EXPECT_FALSE(CRF_Widget::CanTakeHandwriting(nullptr));
  EXPECT_FALSE(CRF_Widget::HasValuePicker(nullptr));
}

TEST_F(WidgetInputChecksTest, ReadOnlyReaderTakesNoInput) {
  // "plain" is open to both kinds of input in the table above, so the reader's state is the only
  // thing that can close it here.
  reader->SetReadOnly(true);
  EXPECT_FALSE(CRF_Widget::IsFillable(Widget("plain")));
  EXPECT_FALSE(CRF_Widget::CanTakeHandwriting(Widget("plain")));
  EXPECT_TRUE(CRF_Widget::HasValuePicker(Widget("date")));  // not a matter of rights
}

// Fields for the appearance and painting tests. The pixel positions used below rely on the widget
// rectangle [100 100 200 120], which is 100 wide and 20 high.
class WidgetPaintTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    TestForm form;
    // An empty content stream: "checked" has an appearance for its state, but painting it leaves
    // no mark. The grey frame is thus the only thing that could show up.
    const int on = form.pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
    const std::string onRef = std::to_string(on) + " 0 R";
    form.AddField(0, "bare", "/FT /Btn /AS /Yes");
    form.AddField(0, "checked", "/FT /Btn /AS /Yes /AP << /N << /Yes " + onRef + " >> >>");
    form.AddField(0, "emptyap", "/FT /Tx /AP << >>");
    form.AddField(0, "anyap", "/FT /Tx /AP << /X 1 >>");
    // "/Ff 2" is the required flag, which the highlight test needs for its frame.
    form.AddField(0, "text", "/FT /Tx /Ff 2");
    form.AddField(0, "allowempty", "/FT /Tx");
    // These object numbers are kept in members so that the sharing test can ask about the streams
    // directly.
    shared = form.pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
    twice = form.pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
    single = form.pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
    const auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    form.AddField(0, "s1", "/FT /Tx /AP << /N " + ref(shared) + " >>");
    form.AddField(0, "s2", "/FT /Tx /AP << /N " + ref(shared) + " >>");
    form.AddField(0, "nd", "/FT /Tx /AP << /N " + ref(twice) + " /D " + ref(twice) + " >>");
    form.AddField(0, "one", "/FT /Tx /AP << /N " + ref(single) + " >>");
    Open(form, "paint.pdf", true);
    Widget("allowempty")->GetFormControl()->get_field()->set_allow_empty(true);
  }
  int shared = 0, twice = 0, single = 0;
  // White 300x300 RGB device.
  static void MakeDevice(vl_render_device& device) {
    ASSERT_TRUE(device.create(300, 300, VL_DIB_RGB, 0, nullptr));
    device.target->clear(0xFFFFFFFF);
  }
  // Touched by a neutral grey (anti-aliased edges blend it with the white).
  static bool IsGrey(uint32_t p) {
    // The shift yields red alone only because Pixel has already masked off the alpha byte.
    const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // The upper bound keeps untouched white out: 0xC0C0C0 counts as grey, 0xFFFFFF does not.
    return r == g && g == b && r >= 0xAA && r < 0xF8;
  }
  static uint32_t Pixel(vl_render_device& device, int x, int y) { return device.target->get_pixel(x, y) & 0xFFFFFF; }
};

TEST_F(WidgetPaintTest, ValidAppearanceNeedsAnEntry) {
  EXPECT_FALSE(Widget("emptyap")->HasValidAppearance());
  // A key without meaning is enough here. This check asks whether "AP" has an entry at all,
  // whereas HasAppearanceForMode looks for a stream that fits the mode and the state.
  EXPECT_TRUE(Widget("anyap")->HasValidAppearance());
  EXPECT_FALSE(Widget("text")->HasValidAppearance());
  EXPECT_FALSE(Widget("bare")->HasAppearanceForMode(0));
  EXPECT_TRUE(Widget("checked")->HasAppearanceForMode(0));
  EXPECT_TRUE(Widget("checked")->HasAppearanceForMode(2));  // "D" falls back to "N"
}

TEST_F(WidgetPaintTest, AppearanceStreamsReferencedTwiceAreShared) {
  // The widget is just the way in. It is asked about streams it does not use itself, so the
  // references are counted beyond its own dictionary.
  CRF_Widget* widget = Widget("one");
  EXPECT_TRUE(widget->IsAppearanceShared(uint32_t(shared)));  // two widgets
  EXPECT_TRUE(widget->IsAppearanceShared(uint32_t(twice)));   // "N" and "D" of one widget
  EXPECT_FALSE(widget->IsAppearanceShared(uint32_t(single)));
  EXPECT_FALSE(widget->IsAppearanceShared(0));
}

TEST_F(WidgetPaintTest, CheckBoxWithoutAppearanceIsAGreyFrameInNormalModeOnly) {
  // Page y up, device y down: the rectangle [100 100 200 120] spans rows 180..200.
  const vl_matrix flip(1, 0, 0, -1, 0, 300);
  vl_render_device normal;
  MakeDevice(normal);
  Widget("bare")->PaintAppearance(&normal, &flip, 0, nullptr);
  int grey = 0;
  // The window reaches 5 pixels beyond the rectangle, so that a frame drawn on or just outside the
  // edge is still counted.
  for (int y = 175; y < 205; ++y)
    for (int x = 95; x < 205; ++x)
      if (IsGrey(Pixel(normal, x, y))) ++grey;
  // The outline is 2 * (100 + 20) = 240 pixels long; 200 leaves room for corners and blended
  // edges.
  EXPECT_GT(grey, 200);                            // the frame
  // The top edge lies on the boundary between rows 179 and 180, so either row may carry the line.
  EXPECT_TRUE(IsGrey(Pixel(normal, 150, 180)) || IsGrey(Pixel(normal, 150, 179))) << std::hex << Pixel(normal, 150, 180);
  EXPECT_EQ(Pixel(normal, 150, 190), 0xFFFFFFu);  // no fill
  EXPECT_EQ(Pixel(normal, 20, 20), 0xFFFFFFu);

  vl_render_device down;
  MakeDevice(down);
  // Mode 2 is the pressed state. The same widget that gets a frame in mode 0 must stay blank here.
  Widget("bare")->PaintAppearance(&down, &flip, 2, nullptr);
  vl_render_device withAp;
  MakeDevice(withAp);
  Widget("checked")->PaintAppearance(&withAp, &flip, 0, nullptr);
  for (int y = 175; y < 205; ++y)
    for (int x = 95; x < 205; ++x) {
      // ASSERT ends the test at the first wrong pixel; EXPECT could report up to 3300 of them for
      // each device.
      ASSERT_FALSE(IsGrey(Pixel(down, x, y))) << x << "," << y;
      ASSERT_FALSE(IsGrey(Pixel(withAp, x, y))) << x << "," << y;
    }
}

TEST_F(WidgetPaintTest, HighlightMultipliesAndFramesRequiredFields) {
  CRF_PageView view(nullptr, nullptr, 0);  // identity page matrix
  vl_render_device device;
  MakeDevice(device);
  // On white, multiplying and plain painting would give the same colour. Mid grey tells them
  // apart: red becomes 102 when multiplied, but 204 if the colour simply replaced the background.
  device.target->clear(0xFF808080);
  Widget("text")->DrawFieldHighlight(&device, &view);
  // Multiply: 0x80 * 0xCC/0xFF, 0x80 * 0xD7/0xFF, 0x80 * 0xFF/0xFF (RGB of 0xFFD7CC).
  const uint32_t inside = Pixel(device, 150, 110);
  // 128 * 204 / 255 is 102.4 and 128 * 215 / 255 is 107.9. The tolerance of 1 accepts both
  // truncating and rounding arithmetic.
  EXPECT_NEAR(int((inside >> 16) & 0xFF), 0x80 * 0xCC / 0xFF, 1);
  EXPECT_NEAR(int((inside >> 8) & 0xFF), 0x80 * 0xD7 / 0xFF, 1);
  EXPECT_NEAR(int(inside & 0xFF), 0x80, 1);
  EXPECT_EQ(Pixel(device, 50, 50), 0x808080u);

  // The frame only while switched on, for a required field or one without "AllowEmpty".
  reader->enableRequiredHighlight = 1;
  // Red sits in the low byte here, as in the highlight colour above, while Pixel returns it in the
  // high byte. That is why the count below looks for red at bit 16.
  reader->requiredHighlightColor = 0x0000FF;
  struct Case {
    const char* name;
    bool frame;
  };
  // "text" is framed by its required flag, "anyap" has no flag but may not be left empty, and
  // "allowempty" is neither required nor forbidden to be empty.
  for (const Case c : {Case{"text", true}, Case{"allowempty", false}, Case{"anyap", true}}) {
    vl_render_device framed;
    MakeDevice(framed);
    Widget(c.name)->DrawFieldHighlight(&framed, &view);
    int red = 0;
    for (int x = 95; x < 205; ++x)
      for (int y = 95; y < 125; ++y) {
        const uint32_t p = Pixel(framed, x, y);
        // The highlight itself must not count. On white it is 0xCCD7FF, whose red passes the first
        // test but whose green and blue fail the other two.
        if ((p >> 16) > 0x80 && (p & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80) ++red;
      }
    EXPECT_EQ(red > 50, c.frame) << c.name << " " << red;
  }
}

}  // namespace

namespace {

// Fields for the setters and counters, plus one widget annotation whose "Parent" chain has no
// "FT". It gets no control, so it is remembered by object number instead of being looked up by
// name.
class WidgetFieldsTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    TestForm form;
    form.AddField(0, "pmd", "/FT /Tx /PMD << >>");
    // 4194304 is 0x400000, the "do not spell check" flag, set in advance so that the test can see
    // it cleared.
    form.AddField(0, "text", "/FT /Tx /Ff 4194304 /TU (Alt) /DV (d)");
    const int parent = form.pdf.Add("<< /T (kid) /Kids [] >>");
    orphan = form.AddAnnot(0, "/Subtype /Widget /T (orphan) /Parent " + std::to_string(parent) + " 0 R /Rect [0 0 10 10]",
                           false);
    Open(form, "fields.pdf");
  }
  int orphan = 0;
};

TEST_F(WidgetFieldsTest, ResetCountsAndFlagSetters) {
  CRF_Widget* pmd = Widget("pmd");
  ASSERT_NE(pmd, nullptr);
  // Both calls raise the reset count, but the value count rises only with the second one, which
  // gives 2 and 1.
  pmd->ResetFieldAppearance(nullptr, false);
  pmd->ResetAppearance();  // a text field: value changed
  EXPECT_EQ(pmd->appearanceResetCount, 2);
  EXPECT_EQ(pmd->valueAppearanceCount, 1);
  EXPECT_FALSE(pmd->HasValidAppearance());  // "PMD": nothing built

  CRF_Widget* text = Widget("text");
  EXPECT_EQ(text->GetFieldType(), 6);
  EXPECT_TRUE(text->GetAlternateName().equals_ascii("Alt"));
  EXPECT_TRUE(text->GetDefaultValue().equals_ascii("d"));
  // Two of these flags are stored negated: allowing spell check clears a bit, forbidding scrolling
  // sets one. The flags go from 0x400000 to 0, then 0x800000, then 0x900000 with the file-select
  // bit.
  text->SetSpellCheck(true);  // clears 0x400000
  text->SetScrollAllowed(false);
  text->SetFileSelect(true);
  EXPECT_EQ(text->GetFormControl()->get_field()->get_field_flags(), 0x800000u | 0x100000u);
  EXPECT_TRUE(text->IsFileSelectField());
  EXPECT_FALSE(text->IsComb());
}

TEST_F(WidgetFieldsTest, FormResetRegeneratesLoadedWidgets) {
  // A control with a widget object is rebuilt through it, value changed.
  CRF_Widget* text = Widget("text");
  ASSERT_NE(text, nullptr);
  // The call goes to the form, not to the widget. The widget's counters show that the form found
  // the loaded widget and reset it once with the value marked as changed.
  document->GetInterForm()->ResetFieldAppearances(text->GetFormControl()->get_field());
  EXPECT_EQ(text->appearanceResetCount, 1);
  EXPECT_EQ(text->valueAppearanceCount, 1);
}

TEST_F(WidgetFieldsTest, WidgetWithoutFieldTypeHasNoControl) {
  // No annotation, so no dictionary with "FT" up a "Parent" chain.
  CRF_Widget bare(nullptr, nullptr, document->GetInterForm());
  EXPECT_EQ(bare.GetFormControl(), nullptr);
  EXPECT_EQ(bare.GetFieldType(), 0);
  EXPECT_TRUE(bare.GetAlternateName().is_empty());
  EXPECT_FALSE(bare.IsFileSelectField());
  // Setters and resets must tolerate the missing control. The reset is still counted, although no
  // appearance comes of it.
  bare.SetReadOnly(true);
  bare.ResetFieldAppearance(nullptr, true);
  EXPECT_EQ(bare.appearanceResetCount, 1);
  EXPECT_FALSE(bare.HasValidAppearance());
  EXPECT_FALSE(CRF_Widget::IsFillable(&bare));

  pdf_object_dictionary* dict =
      pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(static_cast<uint32_t>(orphan)));
  ASSERT_NE(dict, nullptr);
  // Neither the annotation nor its parent has an "FT", so the walk up the chain ends without a
  // field dictionary.
  EXPECT_EQ(CRF_Widget::FindFieldDictionary(dict), nullptr);
  EXPECT_EQ(document->GetInterForm()->GetPDFInterForm()->get_control(dict), nullptr);
}

}  // namespace
