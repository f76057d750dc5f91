// A signature entry of an opened document: its page, widget and page view,
// its appearance built through the entry, and the review entries of its
// field ("REVIEW") as the widget reads them.
#include <gtest/gtest.h>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_signature.h"
#include "sg_test_support.h"

using namespace sg_test;

namespace {

// Text fields a (6) and b (7), signature field s (8) on page 3; `review`
// goes into s's private dictionary.
std::string Form(const std::string& review) {
  PdfWriter::Section s = BaseForm("6 0 R 7 0 R 8 0 R");
  // BaseForm lists its objects from number 1, so index 2 is page 3 and index 3 is the AcroForm,
  // object 4. Both are rewritten so that the page's annotations and the form's field list name the
  // same three objects.
  s.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R 8 0 R] >>";
  s.objects[3].second = "<< /Fields [6 0 R 7 0 R 8 0 R] /DA (/Helv 0 Tf 0 g) >>";
  const std::string widget = " /Type /Annot /Subtype /Widget /P 3 0 R";
  s.objects.push_back({6, "<< /FT /Tx /T (a) /V (x) /Rect [10 10 110 30]" + widget + " >>"});
  s.objects.push_back({7, "<< /FT /Tx /T (b) /Rect [10 40 110 60]" + widget + " >>"});
  // An empty `review` leaves the private dictionary out altogether. The rectangle is 120 by 60,
  // which the appearance test below expects as the box, and the blue in "DA" is the colour it
  // reads back.
  s.objects.push_back({8, "<< /FT /Sig /T (s) /Rect [200 100 320 160] /F 4 /DA (/Helv 12 Tf 0 0 1 rg)" + widget +
                              (review.empty() ? std::string() : " /Tabula << /REVIEW " + review + " >>") + " >>"});
  return PdfWriter(s).bytes;
}

// Runs the real event handler behind the fake module. The handler needs the reader and module that
// the base SetUp makes, and it is in place before a test opens its document.
class SignatureEntryTest : public SignatureTest {
 protected:
  void SetUp() override {
    SignatureTest::SetUp();
    handler = new CSG_EventHandler(reader.get(), module);
    // The reader owns the handler from here on, so the fixture does not delete it. The module only
    // borrows it, and passes its revision list and field lock calls on to it once the pointer is
    // set.
    reader->docEventHandlers.append(handler);
    module->handler = handler;
  }
  CSG_Signature* Entry(CRF_Document* document) {
    // The first entry of the document's list, or null when there is no list or it is empty. The
    // form has a single signature field, so the first is the one wanted.
    CSG_SignatureList* list = handler->GetSignatureList(document);
    return list && !list->entries.isEmpty() ? *list->entries.begin() : nullptr;
  }
  CSG_EventHandler* handler = nullptr;
};

TEST_F(SignatureEntryTest, entry_finds_its_widget_and_builds_its_appearance) {
  CRF_Document* document = Open(Form(std::string()));
  ASSERT_NE(document, nullptr);
  CSG_Signature* entry = Entry(document);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetPageIndex(), 0);
  CRF_Annot* widget = entry->GetWidget();
  ASSERT_NE(widget, nullptr);
  // The same dictionary object, not a copy: what is built through the entry is then visible
  // through the widget.
  EXPECT_EQ(widget->GetAnnotDict(), entry->widgetDict);
  EXPECT_EQ(entry->GetPageView(), nullptr);  // no view shows the page

  // The settings come back by reference, so these assignments change what BuildAppearance reads.
  entry->GetAppearanceSettings().fontName = vl_widestring(vl_widestring_view(u"Helvetica"));
  entry->GetAppearanceSettings().nameText = vl_widestring(vl_widestring_view(u"Dr. Ada Byron"));
  ASSERT_EQ(entry->BuildAppearance(nullptr, nullptr, nullptr), 1);
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(entry->widgetDict, "AP");
  pdf_object_stream* normal = pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  ASSERT_NE(normal, nullptr);
  // A number other than 0 means the stream is an indirect object of the document.
  EXPECT_NE(normal->objnum, 0u);
  EXPECT_EQ(pdf_object_dictionary::get_string(normal->dict, "Subtype"), vl_bytestring("Form"));
  const vl_float_rect box = pdf_object_dictionary::get_rect(normal->dict, "BBox");
  EXPECT_FLOAT_EQ(box.right - box.left, 120.0f);
  EXPECT_FLOAT_EQ(box.top - box.bottom, 60.0f);
  // The widget's own DA colour (blue) is the text colour of the drawing.
  EXPECT_EQ(entry->GetAppearanceSettings().textColor, 0xFF0000u);
}

TEST_F(SignatureEntryTest, review_entries_of_the_field) {
  // A reference to a field makes a single review and an array of dictionaries a multiple one,
  // whose names are joined with ";" and whose empty name is dropped. A value of another type, like
  // the string in the last case, counts as no review.
  struct Case {
    const char* review;
    bool single, multi;
    const char* names;
    const char* reviewed;
  } cases[] = {
      {"", false, false, "", nullptr},
      {"6 0 R", true, false, "", "a"},
      {"[<< /Name (A) /ReviewVal (1) >> << /Name () >> << /Name (B) /OldVal (2) >>]", false, true, "A;B", nullptr},
      {"(text)", false, false, "", nullptr},
  };
  for (const Case& c : cases) {
    CRF_Document* document = Open(Form(c.review), QStringLiteral("r.pdf"));
    ASSERT_NE(document, nullptr) << c.review;
    // The entry gives the general annotation type, while the review calls belong to CRF_Widget.
    // The cast yields null for any other kind.
    auto* widget = dynamic_cast<CRF_Widget*>(Entry(document)->GetWidget());
    ASSERT_NE(widget, nullptr) << c.review;
    EXPECT_EQ(widget->IsSingleFieldReview(), c.single) << c.review;
    EXPECT_EQ(widget->IsMultiFieldReview(), c.multi) << c.review;
    EXPECT_EQ(widget->IsReviewSignature(), c.single || c.multi) << c.review;
    EXPECT_EQ(widget->GetReviewFieldNames(), vl_widestring::from_ascii(c.names, static_cast<int32_t>(strlen(c.names))))
        << c.review;
    pdf_formfield* reviewed = widget->GetReviewedField();
    if (c.reviewed) {
      ASSERT_NE(reviewed, nullptr) << c.review;
      EXPECT_EQ(reviewed->get_full_name(), vl_widestring(vl_widestring_view(u"a")));
    } else {
      EXPECT_EQ(reviewed, nullptr) << c.review;
    }
    // Pointing the widget at field b and back to none.
    pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
    // Done from each starting state, so a missing, single, multiple or unusable entry must all
    // give way to field b.
    widget->SetReviewedField(form->get_field(0, vl_widestring(vl_widestring_view(u"b"))));
    ASSERT_NE(widget->GetReviewedField(), nullptr);
    EXPECT_EQ(widget->GetReviewedField()->get_full_name(), vl_widestring(vl_widestring_view(u"b")));
    widget->SetReviewedField(nullptr);
    // Setting null must leave no review of either kind, also where the case began with an array.
    EXPECT_FALSE(widget->IsReviewSignature());
    // Closed in each pass, because the next one opens its own document under the same file name.
    reader->CloseDocument(document);
  }
}

}  // namespace
