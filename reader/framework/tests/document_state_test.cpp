// Modified flags, focus and selection with their host events, the base
// annotation, and the seeds of the interactive form layer.
#include <gtest/gtest.h>

#include <cmath>

#include "doc_test_support.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/form/rf_widget_delegates.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// Tells the log what it is asked; refuses to lose the focus when told so.
struct RecordingAnnotHandler : IRF_AnnotHandler {
  explicit RecordingAnnotHandler(QString name) : name(std::move(name)) {}
  void GetType(vl_bytestring& type) override { type = vl_bytestring::construct("Square"); }
  // The comma expression logs first and then yields the result, so a refused kill focus still
  // leaves its entry in the log.
  bool OnSetFocus(CRF_Annot*) override { return Log("set focus"), true; }
  bool OnKillFocus(CRF_Annot*) override { return Log("kill focus"), !keepFocus; }
  void OnSelected(CRF_Annot*) override { Log("selected"); }
  void OnDeselected(CRF_Annot*) override { Log("deselected"); }
  bool OnLButtonDown(CRF_PageView*, CRF_Annot*, uint32_t, int, int) override { return Log("down"), true; }
  // Entries read as handler name, space, event. Several handlers can therefore write to one log,
  // and a test can compare how their calls interleave.
  void Log(const char* what) { FakeLog() << name + QLatin1Char(' ') + QLatin1String(what); }
  QString name;
  bool keepFocus = false;
};

struct RecordingView : CRF_DocView {
  // The two texts tell a partial repaint from a whole one. The flag tests expect the whole one,
  // that is, a null rectangle.
  void Invalidate(const vl_rect* rect) override { FakeLog() << (rect ? QStringLiteral("invalidate rect") : QStringLiteral("invalidate")); }
};

class DocumentStateTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    // The base fixture is set up before the reader is made, and TearDown runs the other way round:
    // the reader, with any document still open in it, goes before the base fixture is torn down.
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
    reader->docEventHandlers.append(new RecordingDocHandler);
  }
  void TearDown() override {
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // One page: text fields a and b, a signature field, a file-select and a
  // rich-text field, a code-list field, and two squares.
  CRF_Document* OpenForm() {
    TestForm form;
    form.AddField(0, "a", "/FT /Tx");
    form.AddField(0, "b", "/FT /Tx");
    form.AddField(0, "sig", "/FT /Sig");
    // 1048576 is 1 << 20 and 33554432 is 1 << 25, the file-select and rich-text bits of a text
    // field's flags in PDF. All three fields are /Tx, so these bits are what tells them from a and
    // b.
    form.AddField(0, "file", "/FT /Tx /Ff 1048576");
    form.AddField(0, "rich", "/FT /Tx /Ff 33554432");
    form.AddField(0, "coded", "/FT /Tx /Tabula << /CodeList [<< /Code (1) /Title (one) >>] >>");
    // This button brings the widgets to seven and the page to nine annotations, a total that a
    // later test compares. A field added or removed here changes that count.
    form.AddField(0, "check", "/FT /Btn");
    // The squares go in after the fields, because the focus test takes the last annotation of the
    // page as one that is not a widget.
    form.AddAnnot(0, "/Subtype /Square /Rect [0 0 10 10]", false);
    form.AddAnnot(0, "/Subtype /Square /Rect [20 20 30 30]", false);
    const QString path = Path(QStringLiteral("state.pdf"));
    // ASSERT macros need a function that returns void, so failures here are only recorded and the
    // test goes on. Each caller has to stop on a null document itself.
    EXPECT_TRUE(WriteFile(path, form.Build()));
    CRF_Document* document = reader->OpenDocument(Wide(path), 0);
    EXPECT_NE(document, nullptr);
    return document;
  }
  // Searches the engine form's fields by full name and returns the widget of the first control of
  // the match, or null when no field has that name. The document must have an engine form. Going
  // through GetWidget also loads the page's annotation list, which some tests rely on.
  CRF_Widget* WidgetNamed(CRF_Document* document, const char* name) {
    pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
    for (int32_t i = 0; i < form->count_fields(); ++i)
      if (form->get_field(i)->get_full_name().equals_ascii(name))
        return document->GetInterForm()->GetWidget(form->get_field(i)->get_control(0));
    return nullptr;
  }
  std::unique_ptr<RecordingReader> reader;
};

TEST_F(DocumentStateTest, FlagSettersNotifyOnlyWhenReady) {
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  RecordingView view;
  // The view lives on the stack while the document lives until TearDown, so the pointer has to be
  // taken back before the test returns.
  document->docView = &view;
  FakeLog().clear();
  // Not ready: changed is set, modified stays, nobody is called, the host still hears.
  document->SetChanged(1, 1);
  EXPECT_EQ(document->changed, 1);
  EXPECT_EQ(document->modified, 0);
  EXPECT_EQ(FakeLog(), QStringList({"isModifiedChanged"}));
  document->ready = 1;
  FakeLog().clear();
  // The changed flag is already 1 from the call before, yet the whole sequence runs. Readiness
  // decides here, not whether the value differs.
  document->SetChanged(1, 1);
  EXPECT_EQ(document->modified, 1);
  EXPECT_EQ(FakeLog(), QStringList({"doc modified", "invalidate", "modified state 1", "isModifiedChanged"}));
  FakeLog().clear();
  // Clearing repaints and reports state 0, but the document-event handler hears nothing: "doc
  // modified" is sent for setting only.
  document->SetChanged(0, 1);
  EXPECT_EQ(document->modified, 0);
  EXPECT_EQ(FakeLog(), QStringList({"invalidate", "modified state 0", "isModifiedChanged"}));
  FakeLog().clear();
  document->SetModified();
  // SetModified sends the same four notices as SetChanged(1, 1) and marks the annotations as
  // modified too.
  EXPECT_EQ(document->annotsModified, 1);
  EXPECT_EQ(FakeLog(), QStringList({"doc modified", "invalidate", "modified state 1", "isModifiedChanged"}));
  // Needs save: the combined state, no document-event handler.
  FakeLog().clear();
  // The reported state is 1 although need-save is set to 0, because the document is still modified
  // from SetModified. Either flag is enough for a 1.
  document->SetNeedSave(0);
  EXPECT_EQ(FakeLog(), QStringList({"modified state 1", "isModifiedChanged"}));
  // The change is taken back first, so that the 1 reported next can be put down to need-save.
  document->SetChanged(0, 0);
  FakeLog().clear();
  document->SetNeedSave(1);
  EXPECT_EQ(FakeLog(), QStringList({"modified state 1", "isModifiedChanged"}));
  document->ready = 0;
  FakeLog().clear();
  // Unlike SetChanged, MarkModified sets the modified flag even when the document is not ready.
  // The missing readiness shows only in the log, where the host signal stands alone.
  document->MarkModified();
  EXPECT_EQ(document->modified, 1);
  EXPECT_EQ(FakeLog(), QStringList({"isModifiedChanged"}));
  document->docView = nullptr;
}

TEST_F(DocumentStateTest, FocusAndSelectionSequences) {
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  RecordingAnnotHandler handlerA("A");
  RecordingAnnotHandler handlerB("B");
  CRF_Widget* a = WidgetNamed(document, "a");
  CRF_Widget* b = WidgetNamed(document, "b");
  ASSERT_TRUE(a && b);
  a->SetAnnotHandler(&handlerA);
  b->SetAnnotHandler(&handlerB);
  CRF_PageAnnotList* list = document->GetPageAnnotList(0);
  // WidgetNamed has already loaded the list, so the count is complete here. The check below guards
  // the assumption that a square comes last.
  CRF_Annot* square = list->GetAnnot(list->CountAnnots() - 1);
  ASSERT_FALSE(square->IsWidget());
  RecordingAnnotHandler handlerS("S");
  square->SetAnnotHandler(&handlerS);

  enum Op { Focus, Select };
  struct Step {
    Op op;
    // Null stands for taking the focus or the selection away without giving it to another
    // annotation.
    CRF_Annot* annot;
    QStringList expected;
  };
  // The two host callbacks that close a sequence. They follow a new focus, a new selection and a
  // cleared selection, but not a focus that is lost to nothing.
  const QStringList window = {"UpdateUIState", "UpdateToolState"};
  // The steps run in order on one document, and each starts from the state the one before has
  // left, so they can't be reordered or dropped singly. Step 3 (counted from 0) selects b and
  // expects "B kill focus" only because step 2 gave b the focus. Within a step the old annotation
  // leaves before the new one enters, and each handler is told before the host gets its field
  // event.
  const std::vector<Step> steps = {
      {Focus, a, QStringList{"A set focus", "fieldSetFocus a"} + window},
      // Focusing the focused annotation does nothing.
      {Focus, a, {}},
      {Focus, b, QStringList{"A kill focus", "fieldKillFocus a", "B set focus", "fieldSetFocus b"} + window},
      {Select, b, QStringList{"B kill focus", "fieldKillFocus b", "B selected", "fieldSelected b"} + window},
      {Select, b, {}},
      // The current, only selected annotation gets the focus.
      {Focus, b, QStringList{"B deselected", "fieldUnselected b", "B set focus", "fieldSetFocus b"} + window},
      // Losing the focus to nothing calls no window callback.
      {Focus, nullptr, {"B kill focus", "fieldKillFocus b"}},
      {Select, a, QStringList{"A selected", "fieldSelected a"} + window},
      {Select, nullptr, QStringList{"A deselected", "fieldUnselected a"} + window},
      // A note changes state with its handler told and no host event.
      {Focus, square, QStringList{"S set focus"} + window},
      {Select, square, QStringList{"S kill focus", "S selected"} + window},
      {Focus, a, QStringList{"S deselected", "A set focus", "fieldSetFocus a"} + window},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    // Cleared for each step, so the log holds that step's calls alone and an empty expectation
    // really means silence.
    FakeLog().clear();
    if (steps[i].op == Focus)
      document->SetFocusAnnot(steps[i].annot);
    else
      document->SelectAnnot(steps[i].annot);
    EXPECT_EQ(FakeLog(), steps[i].expected) << "step " << i;
    // Focus and selection share one current annotation: the target of the last step, or null after
    // a step with null.
    EXPECT_EQ(document->GetCurrentAnnot(), steps[i].annot ? steps[i].annot : nullptr) << "step " << i;
  }
  // A handler that keeps its focus keeps its annotation current.
  handlerA.keepFocus = true;
  FakeLog().clear();
  // The last step left a with the focus. Its refusal stops the whole change: no fieldKillFocus for
  // a, and nothing at all for b.
  document->SelectAnnot(b);
  EXPECT_EQ(FakeLog(), QStringList({"A kill focus"}));
  EXPECT_EQ(document->GetCurrentAnnot(), a);
  EXPECT_EQ(a->focused, 1);
  EXPECT_EQ(b->selected, 0);
  // With the refusal still on, the close below could not be expected to log fieldKillFocus.
  handlerA.keepFocus = false;
  // Closing drops the focus first.
  FakeLog().clear();
  // The close happens inside the test because it still calls handlerA, which is a local and would
  // be gone by the time TearDown destroys the reader.
  reader->CloseDocument(document);
  // Only the first three entries are compared. What a close reports after "will close" is left
  // open here.
  EXPECT_EQ(FakeLog().mid(0, 3), QStringList({"A kill focus", "fieldKillFocus a", "will close"}));
}

// ---- the base annotation -----------------------------------------------------

class AnnotTest : public DocumentStateTest {
 protected:
  // One square per dictionary body, in order.
  QList<CRF_Annot*> Squares(const std::vector<std::string>& bodies) {
    TestForm form;
    for (const std::string& body : bodies) form.AddAnnot(0, "/Subtype /Square /Rect [0 0 10 10] " + body, false);
    const QString path = Path(QStringLiteral("annots.pdf"));
    EXPECT_TRUE(WriteFile(path, form.Build()));
    document = reader->OpenDocument(Wide(path), 0);
    // An empty list makes the size check in the calling test fail and end it there.
    if (!document) return {};
    CRF_PageAnnotList* list = document->GetPageAnnotList(0);
    // These tests take the annotations straight from the list, without the GetWidget call that
    // loads it elsewhere, so the load is asked for here.
    list->LoadAnnots();
    return list->GetAnnots();
  }
  // Squares returns only the annotations, so the document is kept here for tests that go on to use
  // or close it.
  CRF_Document* document = nullptr;
};

// Copies a PDF array into a vector, so that a test can compare count, order and values in one go.
std::vector<float> Numbers(pdf_object_array* array) {
  std::vector<float> out;
  for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i) out.push_back(pdf_object_array::get_number(array, i));
  return out;
}

TEST_F(AnnotTest, BordersStylesAndDashes) {
  // The position in this list is the index into the expected cases below, so both must be changed
  // together.
  const QList<CRF_Annot*> annots = Squares({"/Border [0 0]", "/Border [0 0 2]", "",
                                            "/BS << /S /Dashed >> /Border [0 0 1 [3 2]]", "/BS << /S /Dashed >> /Border [0 0 1]",
                                            "/BS << /W 4 /S /I /D [3.5 2] >>", "/Border [0 0 1 [] ]"});
  ASSERT_EQ(annots.size(), 7);
  struct Case {
    int width, style;
    std::vector<int32_t> dashes;
  };
  // A two-element "Border" gives width 0 (row 0), but no border entry at all gives 1 (row 2). Rows
  // 3 and 4 both say /Dashed: with the dash array [3 2] this is style 1, without one it falls back
  // to 0. Row 5 comes from "BS" alone: width 4, /I as style 3, and the dash 3.5 cut to 3. An empty
  // dash array (row 6) counts as none.
  const Case cases[] = {{0, 0, {}}, {2, 0, {}}, {1, 0, {}}, {1, 1, {3, 2}}, {1, 0, {}}, {4, 3, {3, 2}}, {1, 0, {}}};
  for (int i = 0; i < annots.size(); ++i) {
    EXPECT_EQ(annots[i]->GetBorderArrayWidth(), cases[i].width) << i;
    EXPECT_EQ(annots[i]->GetBorderStyle(), cases[i].style) << i;
    // A new array for each square, so that dashes of an earlier one can't be taken for its own.
    vl_array<int32_t> dashes;
    annots[i]->GetDashArray(dashes);
    std::vector<int32_t> got;
    for (int32_t j = 0; j < dashes.get_size(); ++j) got.push_back(dashes[j]);
    EXPECT_EQ(got, cases[i].dashes) << i;
  }
  // A short "Border" stays as it is; a long one takes the width in place.
  annots[0]->SetBorderWidth(5);
  EXPECT_EQ(Numbers(pdf_object_dictionary::get_array(annots[0]->GetAnnotDict(), "Border")), std::vector<float>({0, 0}));
  annots[3]->SetBorderWidth(5);
  pdf_object_array* border = pdf_object_dictionary::get_array(annots[3]->GetAnnotDict(), "Border");
  // Still four elements: only the width, the third one, was replaced. The dash array behind it
  // survives, which is why the style below is still 1.
  EXPECT_EQ(pdf_object_array::get_count(border), 4);
  EXPECT_EQ(annots[3]->GetBorderArrayWidth(), 5);
  EXPECT_EQ(annots[3]->GetBorderStyle(), 1);
  // Without "Border": "BS" is made.
  annots[2]->SetBorderWidth(3);
  annots[2]->SetBorderStyle(4);
  // 9 is not a style the setter takes. It leaves the 4 from the line above in place.
  annots[2]->SetBorderStyle(9);
  EXPECT_EQ(annots[2]->GetBorderArrayWidth(), 3);
  EXPECT_EQ(annots[2]->GetBorderStyle(), 4);
}

TEST_F(AnnotTest, EntriesDatesColourAndActions) {
  const QList<CRF_Annot*> annots = Squares({"/Contents (hello) /NM (n1) /AS /On /A << /S /URI >> /AA << /Fo << /S /JavaScript >> >>", "/M (D:2020)"});
  ASSERT_EQ(annots.size(), 2);
  CRF_Annot* annot = annots[0];
  vl_bytestring subtype;
  annot->GetSubtype(subtype);
  EXPECT_EQ(subtype.view(), vl_bytestring_view("Square"));
  EXPECT_FALSE(annot->IsWidget());
  // Without an "F" entry the flags are 0, as opposed to the -1 of an annotation that has no
  // dictionary.
  EXPECT_EQ(annot->GetFlags(), 0);
  vl_float_rect rect;
  annot->GetRect(rect);
  EXPECT_EQ(rect.right, 10);
  vl_widestring text;
  annot->GetContents(text);
  EXPECT_TRUE(text.equals_ascii("hello"));
  // The accented letters would fit an eight-bit encoding, but the Chinese character does not, so
  // the text survives the round trip only if it is stored as Unicode.
  annot->SetContents(vl_widestring::construct(u"\u00e9t\u00e9 \u4e2d"));
  annot->GetContents(text);
  EXPECT_TRUE(text.equal(vl_widestring_view(u"\u00e9t\u00e9 \u4e2d")));
  // An empty text removes the key instead of storing an empty string. SetAppearanceState treats an
  // empty state the same way.
  annot->SetContents(vl_widestring());
  EXPECT_FALSE(pdf_object_dictionary::key_exist(annot->GetAnnotDict(), "Contents"));
  annot->GetUniqueName(text);
  EXPECT_TRUE(text.equals_ascii("n1"));
  vl_bytestring state;
  annot->GetAppearanceState(state);
  EXPECT_EQ(state.view(), vl_bytestring_view("On"));
  annot->SetAppearanceState(vl_bytestring());
  EXPECT_FALSE(pdf_object_dictionary::key_exist(annot->GetAnnotDict(), "AS"));
  EXPECT_NE(annot->GetAction(), nullptr);
  EXPECT_NE(annot->GetAAction(4), nullptr);  // "Fo"
  // An index without an entry in this dictionary and one far out of range both give null.
  EXPECT_EQ(annot->GetAAction(5), nullptr);
  EXPECT_EQ(annot->GetAAction(99), nullptr);

  pdf_datetime date;
  date.year = 2021;
  date.month = 5;
  date.day = 17;
  date.hour = 8;
  date.minute = 30;
  date.second = 0;
  // The hour carries the sign of the offset and the minute is given without one: -5 and 30 are
  // written as -05'30'. The other parts are padded to two digits, so month 5 becomes 05 and hour 8
  // becomes 08.
  date.tz_hour = -5;
  date.tz_minute = 30;
  annot->SetModifiedDate(date);
  EXPECT_EQ(pdf_object_dictionary::get_string(annot->GetAnnotDict(), "M").view(),
            vl_bytestring_view("D:20210517083000-05'30'"));
  // Only a missing date would be filled in. One that is there stays, even if it holds no more than
  // a year.
  annots[1]->EnsureModifiedDate();
  EXPECT_EQ(pdf_object_dictionary::get_string(annots[1]->GetAnnotDict(), "M").view(), vl_bytestring_view("D:2020"));

  // Channels from 0 to 255 are stored as fractions in the order red, green, blue: 128 / 255 is
  // about 0.50196.
  annot->SetColor(RF_RGB(255, 0, 128));
  const std::vector<float> color = Numbers(pdf_object_dictionary::get_array(annot->GetAnnotDict(), "C"));
  ASSERT_EQ(color.size(), 3u);
  EXPECT_FLOAT_EQ(color[0], 1.0f);
  EXPECT_FLOAT_EQ(color[1], 0.0f);
  EXPECT_NEAR(color[2], 0.50196f, 1e-5);

  // The author is not passed in; SetAuthor takes the user name the reader holds at that moment.
  reader->userName = vl_widestring::construct(u"Dr. Who");
  annot->SetAuthor();
  EXPECT_TRUE(pdf_object_dictionary::get_unicode_text(annot->GetAnnotDict(), "T").equals_ascii("Dr. Who"));

  // An annotation without dictionary or list must still answer, each getter with its own fallback.
  CRF_Annot bare(nullptr, nullptr);
  EXPECT_EQ(bare.GetFlags(), -1);
  // The string still holds "Square" from above, so finding it empty shows that the getter clears
  // its output when there is no dictionary.
  bare.GetSubtype(subtype);
  EXPECT_TRUE(subtype.is_empty());
  EXPECT_EQ(bare.GetBorderArrayWidth(), 1);
  bare.SetColor(0);  // nothing to write to
}

TEST_F(AnnotTest, AppearanceStreamsAreReusedUnlessShared) {
  TestForm form;
  // One form stream that both "one" and "two" name as their normal appearance. Its object number
  // tells later whether a write hit this stream or a new one.
  const int shared = form.pdf.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream");
  form.AddField(0, "one", "/FT /Tx /AP << /N " + std::to_string(shared) + " 0 R >>");
  form.AddField(0, "two", "/FT /Tx /AP << /N " + std::to_string(shared) + " 0 R >>");
  // This field starts without an "AP" entry, so the write further down has to create the
  // dictionaries on the way.
  form.AddField(0, "three", "/FT /Btn");
  const QString path = Path(QStringLiteral("ap.pdf"));
  ASSERT_TRUE(WriteFile(path, form.Build()));
  document = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(document, nullptr);
  CRF_Widget* one = WidgetNamed(document, "one");
  CRF_Widget* three = WidgetNamed(document, "three");
  ASSERT_TRUE(one && three);
  // The rectangle takes left, right, bottom, top, while the "BBox" array holds left, bottom,
  // right, top. So (0, 100, 0, 20) is expected as [0 0 100 20].
  const vl_float_rect box(0, 100, 0, 20);
  const vl_bytestring content = vl_bytestring::construct("0 0 m 1 1 l S");
  // Without the check the shared stream is rewritten in place.
  pdf_object_stream* first = one->WriteAppearanceStream(vl_bytestring::construct("N"), box, vl_matrix(), content, vl_bytestring(), false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->objnum, static_cast<uint32_t>(shared));
  // With it a new stream is made for this widget alone.
  pdf_object_stream* own = one->WriteAppearanceStream(vl_bytestring::construct("N"), box, vl_matrix(), content, vl_bytestring(), true);
  ASSERT_NE(own, nullptr);
  // A different object number means that "two" keeps the shared stream, untouched by what is
  // written for "one".
  EXPECT_NE(own->objnum, static_cast<uint32_t>(shared));
  EXPECT_EQ(pdf_object_dictionary::get_string(own->dict, "Subtype").view(), vl_bytestring_view("Form"));
  // The length has to follow the new content, here 13 bytes.
  EXPECT_EQ(pdf_object_dictionary::get_integer(own->dict, "Length"), content.get_length());
  EXPECT_EQ(Numbers(pdf_object_dictionary::get_array(own->dict, "BBox")), std::vector<float>({0, 0, 100, 20}));
  EXPECT_EQ(Numbers(pdf_object_dictionary::get_array(own->dict, "Matrix")), std::vector<float>({1, 0, 0, 1, 0, 0}));
  // Unshared now: written again in place, check or not.
  EXPECT_EQ(one->WriteAppearanceStream(vl_bytestring::construct("N"), box, vl_matrix(), content, vl_bytestring(), true), own);
  // A state goes into the sub-dictionary of the type.
  pdf_object_stream* on = three->WriteAppearanceStream(vl_bytestring::construct("N"), box, vl_matrix(), content,
                                                       vl_bytestring::construct("On"), false);
  ASSERT_NE(on, nullptr);
  // With a state given, "N" is a dictionary from state names to streams and not a stream itself.
  // The lookup must lead to the very object that was returned.
  pdf_object_dictionary* normal = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(three->GetAnnotDict(), "AP"), "N");
  EXPECT_EQ(pdf_object_dictionary::get_element_value(normal, "On"), on);
  EXPECT_TRUE(three->HasAppearance());

  // The graphics state is stored in the stream's own resources under the given name, with the one
  // opacity used for strokes ("CA") and fills ("ca") alike.
  RF_WriteAppearanceResources(0.5f, own, vl_bytestring::construct("GS0"));
  pdf_object_dictionary* gs = pdf_object_dictionary::get_dict(
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(own->dict, "Resources"), "ExtGState"), "GS0");
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_string(gs, "Type").view(), vl_bytestring_view("ExtGState"));
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(gs, "CA"), 0.5f);
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(gs, "ca"), 0.5f);
  pdf_object* ais = pdf_object_dictionary::get_element_value(gs, "AIS");
  // The type is checked first because a number 0 would also read as 0. Together the two checks pin
  // the entry to the boolean false.
  ASSERT_TRUE(ais && ais->type == pdf_type_boolean);
  EXPECT_EQ(pdf_object::get_integer(ais), 0);
}

TEST_F(AnnotTest, WeakReferencesClearWhenTheirObjectDies) {
  const QList<CRF_Annot*> annots = Squares({"", ""});
  ASSERT_EQ(annots.size(), 2);
  vlcore::ObservedPtr<CRF_Annot> first(annots[0]);
  // A copy has to be tracked in its own right: both it and the pointer it was made from must clear
  // when the annotation dies.
  vlcore::ObservedPtr<CRF_Annot> copy(first);
  vlcore::ObservedPtr<CRF_Annot> second(annots[1]);
  vlcore::ObservedPtr<CRF_Document> doc(document);
  // Removing the annotation destroys it, and only the pointers to this one clear.
  document->GetPageAnnotList(0)->RemoveAnnot(annots[0]);
  EXPECT_FALSE(first);
  EXPECT_FALSE(copy);
  EXPECT_TRUE(second);
  // Closing destroys the document together with its remaining annotations. After this the raw
  // pointers dangle, and only the observed ones may still be looked at.
  reader->CloseDocument(document);
  EXPECT_FALSE(second);
  EXPECT_FALSE(doc);
}

// ---- seeds of the interactive form layer -------------------------------------------

struct RecordingFiller : IRF_WidgetFiller {
  bool OnLeftButtonDown(CRF_PageView*, CRF_Widget*, uint32_t, int, int) override {
    // Filler and designer log different words, which is how the routing test sees who got the
    // click.
    FakeLog() << QStringLiteral("filler down");
    return true;
  }
  void OnWidgetCreated(CRF_Widget*) override { ++created; }
  int created = 0;
};

struct RecordingDesigner : IRF_WidgetDesigner {
  bool OnLeftButtonDown(CRF_PageView*, CRF_Widget*, uint32_t, int, int) override {
    FakeLog() << QStringLiteral("designer down");
    return true;
  }
};

TEST_F(DocumentStateTest, TheFormIsItsEngineFormsSinkAndFindsWidgets) {
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  // With 0 the form is only looked up, and there is none yet. The call without an argument creates
  // it, after which the lookup returns the same object.
  EXPECT_EQ(document->GetInterForm(0), nullptr);
  CRF_InterForm* form = document->GetInterForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(document->GetInterForm(0), form);
  pdf_interform* pdfForm = form->GetPDFInterForm();
  ASSERT_NE(pdfForm, nullptr);
  EXPECT_EQ(pdfForm->get_notify(), form);
  // The first field is "a", a plain text field. The answers expected below depend on that kind.
  pdf_formfield* field = pdfForm->get_field(0);
  vl_widestring proposed;
  // A text field: its value checks accept; it has no selection.
  EXPECT_EQ(form->before_value_change(field, proposed), 1);
  EXPECT_EQ(form->before_selection_change(field, proposed), 0);
  EXPECT_EQ(form->before_form_reset(pdfForm), 1);
  EXPECT_EQ(form->after_form_reset(pdfForm), 1);
  // The page list is not loaded until a widget is asked for.
  EXPECT_EQ(document->PeekPageAnnotList(0), nullptr);
  CRF_Widget* widget = form->GetWidget(field->get_control(0));
  ASSERT_NE(widget, nullptr);
  // Asking for one widget created and loaded the annotation list of its whole page, which the peek
  // above had not done.
  EXPECT_TRUE(document->PeekPageAnnotList(0)->IsLoaded());
  EXPECT_EQ(widget->GetFormControl(), field->get_control(0));
  // The cast turns the handler into the interface type the widget returns, so that both sides are
  // compared as the same pointer type.
  EXPECT_EQ(widget->GetAnnotHandler(), static_cast<IRF_AnnotHandler*>(document->GetWidgetHandler()));
  EXPECT_EQ(form->GetWidget(nullptr), nullptr);
  // Seven widgets and two squares: more annotations than controls.
  EXPECT_EQ(document->PeekPageAnnotList(0)->CountAnnots(), 9);
  EXPECT_EQ(document->hasAnnots, 1);

  // Value pickers: a text field with a code list; not a plain text field nor a check box.
  EXPECT_TRUE(CRF_Widget::HasValuePicker(WidgetNamed(document, "coded")));
  EXPECT_FALSE(CRF_Widget::HasValuePicker(WidgetNamed(document, "a")));
  EXPECT_FALSE(CRF_Widget::HasValuePicker(WidgetNamed(document, "check")));
  EXPECT_FALSE(CRF_Widget::HasValuePicker(nullptr));
}

TEST_F(DocumentStateTest, ADocumentWithoutAcroFormHasAFormWithoutEngineForm) {
  TestForm form;
  const QString path = Path(QStringLiteral("plain.pdf"));
  ASSERT_TRUE(WriteFile(path, form.Build(std::string(), false)));
  CRF_Document* document = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(document, nullptr);
  ASSERT_NE(document->GetInterForm(), nullptr);
  // The wrapper exists while the engine form is null, so a non-null GetInterForm does not spare
  // callers the check of GetPDFInterForm.
  EXPECT_EQ(document->GetInterForm()->GetPDFInterForm(), nullptr);
}

TEST_F(DocumentStateTest, TheWidgetHandlerRoutesEachFieldKind) {
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  RecordingFiller filler;
  RecordingDesigner designer;
  RecordingAnnotHandler signature("signature");
  RecordingAnnotHandler fileSelect("file");
  RecordingAnnotHandler richText("rich");
  // Three handlers over the same document and delegates: the third argument 0 fills, 1 designs,
  // and the last handler has no delegate to pass anything to.
  CRF_WidgetHandler handler(reader.get(), document, 0, &filler, &designer, &signature, &fileSelect, &richText);
  CRF_WidgetHandler design(reader.get(), document, 1, &filler, &designer, &signature, &fileSelect, &richText);
  CRF_WidgetHandler bare(reader.get(), document, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  vl_bytestring type;
  handler.GetType(type);
  EXPECT_EQ(type.view(), vl_bytestring_view("Widget"));
  struct Case {
    const char* field;
    QString routed;
  };
  // The code list makes no difference to the routing: "coded" goes to the filler like "a". The
  // signature, file-select and rich-text fields each go to a handler of their own.
  for (const Case& c : {Case{"a", "filler down"}, Case{"coded", "filler down"}, Case{"sig", "signature down"},
                        Case{"file", "file down"}, Case{"rich", "rich down"}}) {
    CRF_Widget* widget = WidgetNamed(document, c.field);
    ASSERT_NE(widget, nullptr) << c.field;
    FakeLog().clear();
    EXPECT_TRUE(handler.OnLButtonDown(nullptr, widget, 0, 1, 2));
    // In design mode the field kind does not matter; each click goes to the designer.
    EXPECT_TRUE(design.OnLButtonDown(nullptr, widget, 0, 1, 2));
    EXPECT_FALSE(bare.OnLButtonDown(nullptr, widget, 0, 1, 2));
    // Exactly two entries: one from the filling handler, one from the designing one. The handler
    // without delegates returned false and logged nothing.
    EXPECT_EQ(FakeLog(), QStringList({c.routed, "designer down"})) << c.field;
  }
  // A widget's default box is its rectangle in device space.
  struct FullPage : CRF_DocView {
    // Fixes the page at 612 by 792 device units, so the box below can be worked out by hand.
    void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612, 792); }
  } docView;
  CRF_PageView view(&docView, document->GetPageAnnotList(0), 0);
  vl_rect box;
  bare.GetViewBBox(box, &view, WidgetNamed(document, "a"));
  EXPECT_EQ(box.left, 100);
  // Device y runs down while page y runs up. On a page 792 high drawn at this size, 672 is 792 -
  // 120 and 692 is 792 - 100, so the upper page edge of the field becomes the smaller number.
  EXPECT_EQ(box.top, 672);
  EXPECT_EQ(box.right, 200);
  EXPECT_EQ(box.bottom, 692);
  EXPECT_TRUE(bare.HitTest(&view, WidgetNamed(document, "a"), 100, 672));
  // The left and top edges belong to the box, the right one does not: x = 100 hits and x = 200
  // misses.
  EXPECT_FALSE(bare.HitTest(&view, WidgetNamed(document, "a"), 200, 672));
}

TEST_F(DocumentStateTest, TheWidgetHandlerAnswersOnlyFieldsTheUserMayUse) {
  TestForm form;
  form.AddField(0, "text", "/FT /Tx");
  // Flag 1 is the read-only bit. The three read-only fields differ in the result: the plain text
  // field still answers, the one with a code list and the check box do not.
  form.AddField(0, "readonly", "/FT /Tx /Ff 1");
  form.AddField(0, "pickedro", "/FT /Tx /Ff 1 /Tabula << /CodeList [<< /Code (1) >>] >>");
  form.AddField(0, "checkro", "/FT /Btn /Ff 1");
  // 65536 is 1 << 16, the bit that makes a button field a push button.
  form.AddField(0, "push", "/FT /Btn /Ff 65536 /F 0");
  // The 2 in "F" is the annotation's hidden flag, not a field flag like those in "Ff".
  form.AddField(0, "hidden", "/FT /Tx /F 2");
  form.AddField(0, "frozen", "/FT /Tx");
  form.AddField(0, "masked", "/FT /Tx");
  const QString path = Path(QStringLiteral("answer.pdf"));
  ASSERT_TRUE(WriteFile(path, form.Build()));
  CRF_Document* document = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(document, nullptr);
  // In the file, "frozen" and "masked" are fields like "text". What sets them apart is held by the
  // reader, set here after the document was opened.
  reader->SetFrozenFields(QStringLiteral(R"(["frozen"])"));
  reader->maskedFields = {QStringLiteral("masked")};
  CRF_WidgetHandler* handler = document->GetWidgetHandler();
  struct Case {
    const char* field;
    bool answers;
  };
  for (const Case& c : {Case{"text", true}, Case{"readonly", true}, Case{"pickedro", false}, Case{"checkro", false},
                        Case{"push", true}, Case{"hidden", false}, Case{"frozen", false}, Case{"masked", false}})
    EXPECT_EQ(handler->CanAnswer(WidgetNamed(document, c.field)), c.answers) << c.field;
  // Without the fill-in permission or the filling bits nothing is answered.
  reader->SetReadOnly(true);
  EXPECT_FALSE(handler->CanAnswer(WidgetNamed(document, "text")));
  // Lifted again, so that the next refusal comes from the permissions alone.
  reader->SetReadOnly(false);
  // The mask clears 0x100 and 0x20, the PDF permission bits for filling in forms and for
  // annotating, which also covers filling. Both go, since either could allow it; all other bits
  // stay set.
  document->SetPermissionsQuietly(~0x120u);
  EXPECT_FALSE(handler->CanAnswer(WidgetNamed(document, "text")));
  EXPECT_FALSE(handler->CanAnswer(nullptr));
}

}  // namespace
