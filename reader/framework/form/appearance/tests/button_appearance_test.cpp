// Check boxes, radio buttons, push buttons and signature widgets: states,
// colours by border style, marks by caption, icons and highlight modes.
#include <gtest/gtest.h>

#include "engine/form/pdf_formfield.h"
#include "engine/widgets/pdw_color.h"
#include <cstdio>
#include <set>

#include "engine/form/pdf_vt_writers.h"
#include "reader/framework/form/appearance/rf_appearance_pass.h"
#include "reader/framework/form/appearance/tests/widget_appearance_support.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fixture with one document that holds a field for each case. SetUp writes the fields and opens
// the file; a test then calls Build with a field's name, which makes that widget's streams anew,
// and compares their content as text. Fields are found by name, so the names here and in the
// tables of the tests must agree.
class ButtonAppearanceTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    TestForm form;
    // 120 - 100 gives a box of 20 x 20, the size behind kClient and behind the "20.000000
    // 20.000000 re" fill expected of the beveled box.
    const std::string square = "/Rect [100 100 120 120] ";
    // Without "CA" the mark has to come from the default for the kind of button, which is a check
    // for a check box.
    form.AddField(0, "plain", "/FT /Btn " + square + "/MK << /BC [0] >> /DA (/ZaDb 0 Tf 0 g)");
    form.AddField(0, "cross", "/FT /Btn " + square + "/MK << /CA (8) >> /DA (/ZaDb 0 Tf 0 g)");
    form.AddField(0, "checkmark", "/FT /Btn " + square + "/MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g)");
    // Same as "checkmark" except that the default appearance sets no colour, so the mark must not
    // bring one of its own.
    form.AddField(0, "nocolor", "/FT /Btn " + square + "/MK << /CA (4) >> /DA (/ZaDb 0 Tf)");
    form.AddField(0, "reviewed", "/FT /Btn " + square + "/MK << /BG [1 1 1] >>");
    form.AddField(0, "beveled", "/FT /Btn " + square + "/MK << /BC [0] >> /BS << /W 1 /S /B >>");
    // Starts in state "On", a name taken from its own normal appearance. It has no "D" entry, so a
    // down stream found after Build must be a new one.
    form.AddField(0, "kept", "/FT /Btn " + square + "/AS /On /V /On /AP << /N << /On 1 0 R /Off 1 0 R >> >>");
    // Flag 32768 (1 << 15) makes the button a radio button; 65536 (1 << 16), used further down,
    // makes it a push button. With neither flag it is a check box.
    form.AddField(0, "radio1", "/FT /Btn /Ff 32768 " + square + "/DA (/ZaDb 0 Tf 0 g)");
    form.AddField(0, "radio4", "/FT /Btn /Ff 32768 " + square + "/MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g)");
    form.AddField(0, "flat", "/FT /Btn /Ff 32768 /Rect [100 100 300 120] /MK << /BG [1] >>");
    // A radio group with "Opt": its second widget takes the state "1".
    const int group = form.pdf.Reserve();
    // The group's number is reserved before its widgets are added, because each widget names its
    // parent and the parent lists both kids. Set fills in the object once the two numbers are
    // known.
    const int first = form.AddAnnot(0, "/Subtype /Widget /Parent " + std::to_string(group) + " 0 R " + square, false);
    const int second = form.AddAnnot(0, "/Subtype /Widget /Parent " + std::to_string(group) + " 0 R /Rect [130 100 150 120]", false);
    form.pdf.Set(group, "<< /FT /Btn /Ff 32768 /T (group) /Opt [(a) (b)] /Kids [" + std::to_string(first) + " 0 R " +
                            std::to_string(second) + " 0 R] >>");
    // The group was not made by AddField, so it has to be entered in the field list by hand.
    form.fields.push_back(group);
    // Begins with normal, down and rollover entries but no "H", so the rebuild has old "D" and "R"
    // entries to take away.
    form.AddField(0, "push", "/FT /Btn /Ff 65536 /Rect [100 100 200 120] /DA (/Helv 10 Tf) /MK << /CA (OK) /BG [0.5] >> "
                             "/AP << /N 1 0 R /D 1 0 R /R 1 0 R >>");
    form.AddField(0, "pushed", "/FT /Btn /Ff 65536 /H /P /Rect [100 100 200 120] /DA (/Helv 10 Tf) "
                               "/MK << /CA (OK) /BG [0.5] >>");
    const int icon = form.pdf.Add(StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f"));
    // Icon only (layout 1), with "FB" and a border of width 3. The width matters: a face held
    // inside the border would start at 3 and not at 0.
    form.AddField(0, "icon", "/FT /Btn /Ff 65536 /Rect [100 100 200 120] /MK << /I " + std::to_string(icon) +
                             " 0 R /TP 1 /IF << /FB true >> >> /BS << /W 3 >>");
    // A button with both a caption and an icon under every layout value, the
    // values just outside 1 to 6, and none.
    for (int tp : {0, 1, 2, 3, 4, 5, 6, 7, -1})
      form.AddField(0, "tp" + std::to_string(tp),
                    "/FT /Btn /Ff 65536 /Rect [100 100 200 160] /DA (/Helv 10 Tf 0 g) /MK << /CA (OK) /I " +
                        std::to_string(icon) + " 0 R /TP " + std::to_string(tp) + " >>");
    // No "TP" at all, which has to give the same result as the value 0.
    form.AddField(0, "tpnone", "/FT /Btn /Ff 65536 /Rect [100 100 200 160] /DA (/Helv 10 Tf 0 g) /MK << /CA (OK) /I " +
                                   std::to_string(icon) + " 0 R >>");
    // Every first character of the mark table, for both kinds.
    for (const char* ca : {"l", "u", "n", "H", "x", ""}) {
      // With the empty string the entry is "/CA ()", a caption that is present but has no first
      // character. That differs from "plain" and "radio1", which have no "CA".
      form.AddField(0, std::string("box_") + ca, "/FT /Btn " + square + "/MK << /CA (" + ca + ") >> /DA (/ZaDb 0 Tf 0 g)");
      form.AddField(0, std::string("radio_") + ca,
                    "/FT /Btn /Ff 32768 " + square + "/MK << /CA (" + ca + ") >> /DA (/ZaDb 0 Tf 0 g)");
    }
    // The loop leaves out "8" and "4": check boxes have them as "cross" and "checkmark", radio
    // buttons as "radio_8" and "radio4".
    form.AddField(0, "radio_8", "/FT /Btn /Ff 32768 " + square + "/MK << /CA (8) >> /DA (/ZaDb 0 Tf 0 g)");
    form.AddField(0, "sig", "/FT /Sig /Rect [100 100 200 120] /MK << /BC [0] /BG [1] >> /BS << /W 1 /S /I >>");
    Open(form, "buttons.pdf", true);
  }
  // Rebuilds the widget's appearance without passing a value. The null check is an EXPECT because
  // ASSERT macros need a function that returns void; a test that goes on to use the pointer can
  // assert on it.
  CRF_Widget* Build(const char* name) {
    CRF_Widget* widget = Widget(name);
    EXPECT_NE(widget, nullptr) << name;
    if (widget) widget->ResetFieldAppearance(nullptr, false);
    return widget;
  }
  // The normal "on" stream less the "Off" one: the mark.
  static std::string Mark(CRF_Widget* widget, const char* on) {
    // The "on" stream has to begin with the whole "Off" stream, background and border included.
    // Only then is the part cut off after it the mark alone.
    const std::string with = Appearance(widget, "N", on);
    const std::string without = Appearance(widget, "N", "Off");
    EXPECT_EQ(with.rfind(without, 0), 0u);
    return with.substr(without.size());
  }
};

// Client of the 20 x 20 box with the default solid border of width 1.
const vl_float_rect kClient(1, 19, 1, 19);
// The colour that "0 g" in a default appearance stands for.
const CPDW_Color kBlack(CPDW_Color::kind_gray, 0);

TEST_F(ButtonAppearanceTest, MarksByCaptionAndStateNames) {
  // One expected result: the field, the name of its "on" state, the kind of button, and the mark's
  // style and colour.
  struct Case {
    const char* name;
    const char* on;
    bool radio;
    int style;
    CPDW_Color color;
  };
  // The last two rows of each kind of button show the fallback: an unknown character such as "x"
  // and an empty caption both give a check on a check box and a circle on a radio button. "plain"
  // and "radio1" show the same for a missing caption. A known character gives the same style on
  // both kinds.
  const Case cases[] = {
      {"plain", "Yes", false, CPDW_CoreUtils::mark_check, kBlack},
      {"cross", "Yes", false, CPDW_CoreUtils::mark_cross, kBlack},
      {"checkmark", "Yes", false, CPDW_CoreUtils::mark_check, kBlack},
      {"nocolor", "Yes", false, CPDW_CoreUtils::mark_check, CPDW_Color()},
      {"radio1", "Yes", true, CPDW_CoreUtils::mark_circle, kBlack},
      {"radio4", "Yes", true, CPDW_CoreUtils::mark_check, kBlack},
      {"box_l", "Yes", false, CPDW_CoreUtils::mark_circle, kBlack},
      {"box_u", "Yes", false, CPDW_CoreUtils::mark_diamond, kBlack},
      {"box_n", "Yes", false, CPDW_CoreUtils::mark_square, kBlack},
      {"box_H", "Yes", false, CPDW_CoreUtils::mark_star, kBlack},
      {"box_x", "Yes", false, CPDW_CoreUtils::mark_check, kBlack},
      {"box_", "Yes", false, CPDW_CoreUtils::mark_check, kBlack},
      {"radio_8", "Yes", true, CPDW_CoreUtils::mark_cross, kBlack},
      {"radio_l", "Yes", true, CPDW_CoreUtils::mark_circle, kBlack},
      {"radio_u", "Yes", true, CPDW_CoreUtils::mark_diamond, kBlack},
      {"radio_n", "Yes", true, CPDW_CoreUtils::mark_square, kBlack},
      {"radio_H", "Yes", true, CPDW_CoreUtils::mark_star, kBlack},
      {"radio_x", "Yes", true, CPDW_CoreUtils::mark_circle, kBlack},
      {"radio_", "Yes", true, CPDW_CoreUtils::mark_circle, kBlack},
  };
  for (const Case& c : cases) {
    CRF_Widget* widget = Build(c.name);
    ASSERT_NE(widget, nullptr);
    // The expected bytes come from the same mark writers in the engine, so this compares the
    // choice of style, colour and client box, not the outline of the mark itself.
    const std::string expected = Bytes(c.radio ? CPDW_CoreUtils::GetRadioButtonMarkStream(kClient, c.style, c.color)
                                               : CPDW_CoreUtils::GetCheckBoxMarkStream(kClient, c.style, c.color));
    EXPECT_EQ(Mark(widget, c.on), expected) << c.name;
    for (const char* key : {"N", "D"})
      for (const char* state : {c.on, "Off"}) EXPECT_NE(AppearanceStream(widget, key, state), nullptr) << c.name << key << state;
    // These fields start without a state, and a rebuild must leave them in "Off" even though it
    // has just made an "on" stream.
    EXPECT_EQ(pdf_object_dictionary::get_string(widget->GetAnnotDict(), "AS"), vl_bytestring_view("Off")) << c.name;
  }
  // The loop above has already rebuilt this widget, so its streams are read as they stand.
  const std::string bare = Mark(Widget("nocolor"), "Yes");
  // The operators for grey, RGB and CMYK fills, each with the space before it that separates it
  // from its operands.
  EXPECT_FALSE(Has(bare, " g\n") || Has(bare, " rg\n") || Has(bare, " k\n")) << bare;

  CRF_Widget* kept = Build("kept");
  // The rebuild must keep both the state and its name. Were the state renamed to "Yes", the "AS"
  // and "V" entries would no longer match a stream.
  EXPECT_EQ(pdf_object_dictionary::get_string(kept->GetAnnotDict(), "AS"), vl_bytestring_view("On"));
  EXPECT_NE(AppearanceStream(kept, "D", "On"), nullptr);

  pdf_formfield* group = nullptr;
  pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
  // The group's widgets carry no name of their own, so the search goes through the engine's form
  // by full field name and then takes control 1, the second kid.
  for (int32_t i = 0; i < form->count_fields(); ++i)
    if (form->get_field(i)->get_full_name().equals_ascii("group")) group = form->get_field(i);
  ASSERT_NE(group, nullptr);
  CRF_Widget* second = document->GetInterForm()->GetWidget(group->get_control(1));
  second->ResetFieldAppearance(nullptr, false);
  // The state is the widget's index among the kids, 1 here, and not its "Opt" text "b".
  EXPECT_NE(AppearanceStream(second, "N", "1"), nullptr);
  EXPECT_NE(AppearanceStream(second, "D", "Off"), nullptr);
}

TEST_F(ButtonAppearanceTest, ReviewedAndBeveledColours) {
  CRF_Widget* reviewed = Widget("reviewed");
  // The field has to be checked before Build, since the expected background depends on it: the
  // "BG" entry is white, yet the streams start with another colour.
  reviewed->GetFormControl()->get_field()->set_checked(true, vl_widestring(), vl_widestring(), vl_bytestring());
  Build("reviewed");
  EXPECT_EQ(Appearance(reviewed, "N", "Off").rfind("q\n1.000000 0.952941 0.482353 rg\n", 0), 0u);
  // Pressed takes 0.25 off each component: 1 - 0.25 = 0.75, 0.952941 - 0.25 = 0.702941 and
  // 0.482353 - 0.25 = 0.232353.
  EXPECT_EQ(Appearance(reviewed, "D", "Off").rfind("q\n0.750000 0.702941 0.232353 rg\n", 0), 0u);

  // Transparent background: halved is mid grey, pressed is light grey.
  CRF_Widget* beveled = Build("beveled");
  const std::string normal = Appearance(beveled, "N", "Off");
  const std::string down = Appearance(beveled, "D", "Off");
  // Grey written with three components and "rg", while the white edge is written with "g". The
  // searches depend on that spelling.
  const std::string grey = "0.500000 0.500000 0.500000 rg\n";
  EXPECT_TRUE(Has(normal, "1.000000 g\n")) << normal;  // left-top white
  EXPECT_TRUE(Has(normal, grey)) << normal;            // right-bottom
  EXPECT_TRUE(Has(down, grey)) << down;                // left-top pressed
  EXPECT_EQ(down.rfind("q\n0.750000 0.750000 0.750000 rg\n0 0 20.000000 20.000000 re f\n", 0), 0u) << down;
  // The left-top edge is painted before the right-bottom one, so the order of the two colours
  // tells which edge has which. Normal is white then grey; pressed swaps them, which makes the
  // button look sunk.
  EXPECT_LT(normal.find("1.000000 g\n"), normal.find(grey));
  EXPECT_LT(down.find(grey), down.find("1.000000 g\n"));
}

TEST_F(ButtonAppearanceTest, FlatRadioDrawsItsCircleInTheHeightSquare) {
  // The box is 200 x 20, so the square of its height is centred from (200 - 20) / 2 = 90 to 110.
  // Less the default border of 1 on each side, that is 91 to 109 across and 1 to 19 up.
  CRF_Widget* flat = Build("flat");
  const std::string fill =
      Bytes(CPDW_CoreUtils::GetCircleFillStream(vl_float_rect(91, 109, 1, 19), CPDW_Color(CPDW_Color::kind_gray, 1)));
  // An empty string is found at position 0 of every stream, so without this check the next
  // comparison could pass on nothing.
  ASSERT_FALSE(fill.empty());
  EXPECT_EQ(Appearance(flat, "N", "Off").rfind(fill, 0), 0u) << Appearance(flat, "N", "Off");
}

TEST_F(ButtonAppearanceTest, PushButtonHighlightModesAndIcons) {
  CRF_Widget* push = Build("push");
  EXPECT_TRUE(Has(Appearance(push), "(OK) Tj")) << Appearance(push);
  // The old "D" and "R" entries must go: this button has no push highlight, and entries left
  // behind would show a stale face.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(AppearanceDict(push), "D"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(AppearanceDict(push), "R"));

  CRF_Widget* pushed = Build("pushed");
  // "/H /P" asks for the push highlight, so the rebuild makes three streams, each with the
  // caption.
  for (const char* key : {"N", "R", "D"}) EXPECT_TRUE(Has(Appearance(pushed, key), "(OK) Tj")) << key;
  EXPECT_EQ(Appearance(pushed, "N").rfind("q\n0.500000 g\n", 0), 0u);
  // The same step as for the check box: the 0.5 background less 0.25 is 0.25. The normal stream
  // keeps 0.5.
  EXPECT_EQ(Appearance(pushed, "D").rfind("q\n0.250000 g\n", 0), 0u);

  CRF_Widget* icon = Build("icon");
  pdf_object_stream* image = icon->GetFormControl()->get_mk_icon("I");
  ASSERT_NE(image, nullptr);
  pdf_object* name = pdf_object_dictionary::get_element_value(image->dict, "Name");
  ASSERT_NE(name, nullptr);
  // The resource name is stored in the icon's own dictionary as a string object, not as a name
  // object.
  EXPECT_EQ(name->type, pdf_type_string);
  EXPECT_EQ(pdf_object::get_string(name), vl_bytestring_view("ImgA"));
  const std::string first = Appearance(icon);
  EXPECT_TRUE(Has(first, "/ImgA Do")) << first;
  // "FB": the face fills the window, not the client inside the width-3 border.
  EXPECT_TRUE(Has(first, "0 0 100.000000 20.000000 re W n")) << first;
  pdf_object_stream* normal = AppearanceStream(icon, "N");
  // The name drawn by "Do" has to exist in the stream's resources and lead to the icon itself. The
  // pointers are compared, so a copy of the icon would fail.
  pdf_object* xobject = pdf_object_dictionary::get_element_value(
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(normal->dict, "Resources"), "XObject"), "ImgA");
  ASSERT_NE(xobject, nullptr);
  EXPECT_EQ(xobject, static_cast<pdf_object*>(image));
  // A second rebuild must find the name already stored and use it again, not give the icon another
  // one.
  Build("icon");
  EXPECT_EQ(pdf_object::get_string(pdf_object_dictionary::get_element_value(image->dict, "Name")),
            vl_bytestring_view("ImgA"));
}

// Where the caption and the icon land under each layout value: only one of
// them, the caption below, above, right or left of the icon, or over it.
TEST_F(ButtonAppearanceTest, PushButtonLayoutsPlaceCaptionAndIcon) {
  enum Place { caption_only, icon_only, below, above, right, left, over };
  // 0, 7, -1 and a missing value all fall back to the caption alone; 1 to 6 are the real layouts.
  const struct {
    const char* name;
    Place place;
  } rows[] = {
      {"tp0", caption_only}, {"tp1", icon_only}, {"tp2", below}, {"tp3", above},         {"tp4", right},
      {"tp5", left},         {"tp6", over},      {"tp7", caption_only}, {"tp-1", caption_only}, {"tpnone", caption_only},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string stream = Appearance(Build(row.name));
    const bool icon = Has(stream, "/ImgA Do"), caption = Has(stream, "(OK) Tj");
    EXPECT_EQ(icon, row.place != caption_only) << stream;
    EXPECT_EQ(caption, row.place != icon_only) << stream;
    // The positions can be compared only when both parts are drawn.
    if (!icon || !caption) continue;
    // The icon is a 10 x 10 form placed by "s 0 0 s x y cm"; the caption starts at "x y Td".
    float scale = 0, ix = 0, iy = 0, tx = 0, ty = 0, unused = 0;
    // Finds the start of the line that ends in the first "cm". If that line opens the stream,
    // rfind gives npos, and npos + 1 wraps to 0, which is still the right start.
    const size_t cm = stream.rfind('\n', stream.find(" cm\n"));
    ASSERT_EQ(std::sscanf(stream.c_str() + cm + 1, "%f %f %f %f %f %f cm", &scale, &unused, &unused, &unused, &ix, &iy),
              6)
        << stream;
    const size_t td = stream.rfind('\n', stream.find(" Td\n"));
    ASSERT_EQ(std::sscanf(stream.c_str() + td + 1, "%f %f Td", &tx, &ty), 2) << stream;
    // The icon's form is 10 units wide and high, so its far edges lie 10 times the scale from its
    // origin.
    const float iconRight = ix + 10 * scale, iconTop = iy + 10 * scale;
    const float captionWidth = 13.89f;  // "OK" in Helvetica at 10: (722 + 667) / 100
    switch (row.place) {
      // ty is the caption's baseline. Below the icon it must lie under the icon's lower edge, and
      // in the next case over its upper edge.
      case below: EXPECT_LT(ty, iy) << stream; break;
      case above: EXPECT_GT(ty, iconTop) << stream; break;
      case right: EXPECT_GE(tx, iconRight) << stream; break;
      case left: EXPECT_LE(tx + captionWidth, ix) << stream; break;
      // Start, end and baseline of the caption must all fall strictly inside the icon.
      case over:
        EXPECT_TRUE(tx > ix && tx + captionWidth < iconRight && ty > iy && ty < iconTop) << stream;
        EXPECT_LT(stream.find("/ImgA Do"), stream.find("(OK) Tj")) << "the caption is drawn on top";
        break;
      default: break;
    }
  }
}

TEST_F(ButtonAppearanceTest, InsetSignatureBorder) {
  CRF_Widget* sig = Build("sig");
  const std::string normal = Appearance(sig);
  // Pressed inset: black left-top, white right-bottom, never the normal greys.
  EXPECT_TRUE(Has(normal, "0 g\n")) << normal;
  // "1.000000 g" also ends in "0 g", so the search starts at 30 to get past the white background
  // set at the front. The last white belongs to the right-bottom edge, which must come after the
  // black one.
  EXPECT_LT(normal.find("0 g\n", 30), normal.rfind("1.000000 g\n")) << normal;
  EXPECT_FALSE(Has(normal, "0.500000 g") || Has(normal, "0.750000 g")) << normal;
  // A signature widget gets a normal stream only.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(AppearanceDict(sig), "D"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(AppearanceDict(sig), "R"));
}

}  // namespace

namespace {

// Streams shared by several widgets: within a pass the answers are the
// form walk's, before and after each widget takes a stream of its own.
class AppearancePassTest : public WidgetTestBase {};

// Rebuilds widgets one at a time while a pass is active. Each rebuild changes which widgets use
// which stream, so the pass has to follow along, and its answer is checked against
// pdf_is_ap_stream_shared before and after each step.
TEST_F(AppearancePassTest, SharingAnswersMatchTheFormWalk) {
  TestForm form;
  const int shared = form.pdf.Add(StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", ""));
  const int single = form.pdf.Add(StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", ""));
  const std::string ap = "/AP << /N " + std::to_string(shared) + " 0 R >> ";
  form.AddField(0, "a", "/FT /Tx /V (a) " + ap);
  form.AddField(0, "b", "/FT /Tx /V (b) " + ap);
  form.AddField(0, "c", "/FT /Tx /V (c) " + ap);
  // One widget that uses the same stream twice, as "N" and as "D".
  form.AddField(0, "d", "/FT /Tx /V (d) /AP << /N " + std::to_string(single) + " 0 R /D " + std::to_string(single) +
                            " 0 R >>");
  // Points to the same object as "d", so despite its name "single" is used by two widgets.
  form.AddField(0, "e", "/FT /Tx /V (e) /AP << /N " + std::to_string(single + 0) + " 0 R >>");
  Open(form, "shared.pdf", true);
  pdf_interform* engine = document->GetInterForm()->GetPDFInterForm();
  // Stream numbers to ask about: the two first ones, 0 and 9999 as numbers outside the fields'
  // streams, and the current normal stream of each widget. It is called again after each rebuild
  // because a widget may have a new stream by then.
  auto numbers = [&] {
    std::vector<uint32_t> out{uint32_t(shared), uint32_t(single), 0u, 9999u};
    for (const char* name : {"a", "b", "c", "d", "e"})
      if (pdf_object_stream* n = AppearanceStream(Widget(name), "N")) out.push_back(n->objnum);
    return out;
  };
  const CRF_AppearancePass pass(engine);
  ASSERT_EQ(CRF_AppearancePass::Active(engine), &pass);
  {
    // A nested pass for the same form must not replace the outer one. It ends at the closing
    // brace, so the loop below also runs after a nested pass has come and gone.
    const CRF_AppearancePass inner(engine);
    EXPECT_EQ(CRF_AppearancePass::Active(engine), &pass) << "the outer pass stays in charge";
  }
  // "a" comes a second time at the end, when it no longer shares its stream with "b" and "c".
  for (const char* name : {"a", "b", "c", "d", "e", "a"}) {
    for (uint32_t objnum : numbers())
      EXPECT_EQ(Widget(name)->IsAppearanceShared(objnum), pdf_is_ap_stream_shared(engine, objnum)) << name << objnum;
    Widget(name)->ResetFieldAppearance(nullptr, true);
    // Asked through "a" whichever widget was rebuilt: the answer concerns the stream number and
    // must not depend on the widget that is asked.
    for (uint32_t objnum : numbers())
      EXPECT_EQ(Widget("a")->IsAppearanceShared(objnum), pdf_is_ap_stream_shared(engine, objnum)) << name << objnum;
  }
  // Each widget ended with a stream of its own.
  std::set<uint32_t> own;
  // A set drops equal numbers, so a size of 3 means that no two of these widgets still share a
  // stream.
  for (const char* name : {"a", "b", "c"}) own.insert(AppearanceStream(Widget(name), "N")->objnum);
  EXPECT_EQ(own.size(), 3u);
}

}  // namespace
