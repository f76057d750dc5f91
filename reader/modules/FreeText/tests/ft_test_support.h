// Shared set-up of the free-text tests: a one-page form opened in a
// recording view (page at device (0, 0)-(612, 792), y downwards), free-text
// dictionaries written by the test, and readers of the normal appearance.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"

// Counts the text-input state changes of the view's input method.
class RecordingInputMethod : public IRF_InputMethod {
 public:
  // Both ways of entering share one counter, so a test can't tell them apart by `entered`.
  // `lastRect` changes only when a rectangle is passed and otherwise keeps its earlier value.
  void EnterInputStatus() override { ++entered; }
  void ExitInputStatus() override { ++left; }
  void EnterInputStatusAt(const vl_rect& rect) override {
    ++entered;
    lastRect = rect;
  }
  int entered = 0;
  int left = 0;
  vl_rect lastRect;
};

// Looks "AP" up afresh at each call, so a test reads what the code under test wrote last. Null
// when the annotation has no appearance dictionary.
inline pdf_object_stream* Normal(CRF_Annot* annot) {
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(annot->GetAnnotDict(), "AP");
  return pdf_as_stream(ap ? pdf_object_dictionary::get_element_value(ap, "N") : nullptr);
}
// The size is passed on, so zero bytes in the data survive. Missing data gives an empty string,
// because a std::string must not be built from a null pointer; a test that expects drawing should
// therefore look for operators.
inline std::string Content(CRF_Annot* annot) {
  pdf_stream_acc acc;
  acc.load_all_data(Normal(annot));
  return acc.get_data() ? std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()) : std::string();
}
inline vl_float_rect Rect(CRF_Annot* annot) {
  vl_float_rect r;
  annot->GetRect(r);
  return r;
}
// Joins the array's numbers with single blanks for one string comparison. "%g" keeps six
// significant digits and drops trailing zeros: 612.0 becomes "612" and the float 0.1 becomes
// "0.1".
inline std::string Numbers(pdf_object_dictionary* dict, const char* key) {
  pdf_object_array* array = pdf_object_dictionary::get_array(dict, key);
  std::string text;
  for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(pdf_object_array::get_number(array, i)));
    text += (i ? " " : "") + std::string(buf);
  }
  return text;
}


class FreeTextTest : public FillerTest {
 protected:
  // The input method is attached after the form is opened, so its counters don't include the
  // opening.
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    Open(form);
    ASSERT_NE(pageView, nullptr);
    view->inputMethod = &inputMethod;
  }
  // `inputMethod` is a member of the fixture, so the view has to let go of it before the base
  // class tears the view down. The check covers a set-up that ended without a view.
  void TearDown() override {
    if (view) view->inputMethod = nullptr;
    FillerTest::TearDown();
  }

  CRF_PageAnnotList* List() const { return pageView->GetPageAnnotList(); }

  // A "FreeText" annotation with the rectangle and extra entries set by `fill`.
  CRF_Annot* Make(const vl_float_rect& rect, const char* intent = nullptr) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value and can't be used in a
    // function that returns one. After a failure the test goes on with null.
    CRF_Annot* annot = List()->CreateAnnot("FreeText", rect);
    EXPECT_NE(annot, nullptr);
    if (annot && intent)
      pdf_object_dictionary::set_at_name(annot->GetAnnotDict(), "IT", vl_bytestring::construct(intent));
    return annot;
  }
  static pdf_object_dictionary* Dict(CRF_Annot* annot) { return annot->GetAnnotDict(); }
  static void SetString(CRF_Annot* annot, const char* key, const char* value) {
    pdf_object_dictionary::set_at_string(Dict(annot), key, vl_bytestring::construct(value));
  }
  // Builds a new array on each call, so values set earlier under the key are replaced, not
  // extended.
  static void SetNumbers(pdf_object_dictionary* dict, const char* key, std::initializer_list<float> values) {
    pdf_object_array* array = pdf_new_array();
    for (float v : values) pdf_object_array::add_number(array, v);
    pdf_object_dictionary::set_at(dict, key, array);
  }
  static void SetNumbers(CRF_Annot* annot, const char* key, std::initializer_list<float> values) {
    SetNumbers(Dict(annot), key, values);
  }

  // A Helvetica of known metrics (ascent 718, descent -207, every width
  // 500) in the AcroForm's "DR" under the key.
  void AddFormFont(const char* key) {
    pdf_document* pdf = document->GetPDFDocument();
    pdf_object_dictionary* descriptor = pdf_new_dictionary();
    pdf_object_dictionary::set_at_name(descriptor, "Type", vl_bytestring::construct("FontDescriptor"));
    pdf_object_dictionary::set_at_name(descriptor, "FontName", vl_bytestring::construct("Helvetica"));
    pdf_object_dictionary::set_at_integer(descriptor, "Flags", 32);
    pdf_object_dictionary::set_at_integer(descriptor, "Ascent", 718);
    // The descent lies below the baseline and is negative. From ascent to descent the font spans
    // 925 thousandths, which is 11.1 units at size 12.
    pdf_object_dictionary::set_at_integer(descriptor, "Descent", -207);
    pdf_object_dictionary::set_at_integer(descriptor, "CapHeight", 718);
    pdf_object_dictionary::set_at_integer(descriptor, "ItalicAngle", 0);
    pdf_object_dictionary::set_at_integer(descriptor, "StemV", 88);
    SetNumbers(descriptor, "FontBBox", {-166, -225, 1000, 931});
    pdf_object_dictionary* font = pdf_new_dictionary();
    pdf_object_dictionary::set_at_name(font, "Type", vl_bytestring::construct("Font"));
    pdf_object_dictionary::set_at_name(font, "Subtype", vl_bytestring::construct("Type1"));
    pdf_object_dictionary::set_at_name(font, "BaseFont", vl_bytestring::construct("Helvetica"));
    pdf_object_dictionary::set_at_name(font, "Encoding", vl_bytestring::construct("WinAnsiEncoding"));
    pdf_object_dictionary::set_at_integer(font, "FirstChar", 32);
    pdf_object_dictionary::set_at_integer(font, "LastChar", 126);
    pdf_object_array* widths = pdf_new_array();
    // The loop has to cover exactly "FirstChar" to "LastChar", here 95 entries. With every width
    // 500, four characters at size 12 are 24 units wide, so expected positions can be worked out
    // by hand.
    for (int c = 32; c <= 126; ++c) pdf_object_array::add_integer(widths, 500);
    pdf_object_dictionary::set_at(font, "Widths", widths);
    pdf_object_dictionary::set_at_reference(font, "FontDescriptor", pdf, pdf->add_indirect_object(descriptor));
    const uint32_t number = pdf->add_indirect_object(font);
    pdf_object_dictionary* acroform = pdf_object_dictionary::get_dict(pdf->get_root(), "AcroForm");
    pdf_object_dictionary* dr = pdf_object_dictionary::get_dict(acroform, "DR");
    // Existing "DR" and "Font" dictionaries are kept, so fonts added under different keys stand
    // side by side.
    if (!dr) {
      dr = pdf_new_dictionary();
      pdf_object_dictionary::set_at(acroform, "DR", dr);
    }
    pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(dr, "Font");
    if (!fonts) {
      fonts = pdf_new_dictionary();
      pdf_object_dictionary::set_at(dr, "Font", fonts);
    }
    pdf_object_dictionary::set_at_reference(fonts, key, pdf, number);
  }

  RecordingInputMethod inputMethod;
};

// The edges come as left, right, bottom, top, not in the order of a PDF rectangle array. The
// checks are not fatal, so one call reports each edge that is off.
inline void ExpectRect(const vl_float_rect& r, float left, float right, float bottom, float top, float tolerance = 1e-3f) {
  EXPECT_NEAR(r.left, left, tolerance);
  EXPECT_NEAR(r.right, right, tolerance);
  EXPECT_NEAR(r.bottom, bottom, tolerance);
  EXPECT_NEAR(r.top, top, tolerance);
}
