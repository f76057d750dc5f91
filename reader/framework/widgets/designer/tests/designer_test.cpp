// The form designer in design mode: the lock test, selection, the
// signature-field command, and the drawing compared with reviewed images.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "engine/form/pdf_formfield.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/widgets/designer/cpfd_formdesigner.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/JavaScript/js_runtime.h"

// The test program supplies its own module table, with null for the slots it does without. The
// last entry creates the designer that SetUp finds through the reader.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create, nullptr, nullptr, nullptr, CPFF_Module::Create, CPFD_Module::Create};

// The forms built here contain widgets only, so no link handler is needed.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

// The designer's command is a plain function pointer, which cannot carry captured state, so the
// test's lambda reports the document through this global.
CRF_Document* g_signatureCommand = nullptr;

// Opens one page whose five fields cover the cases of the designer: unbound, bound, summing and
// locking, signature, and zero width.
class DesignerTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    form.Field("/FT /Tx /T (unbound) /Rect [100 600 200 640] /V (first)");
    form.Field("/FT /Tx /T (bound) /Rect [100 500 200 540] /V (second)");
    // "total" relates to two different fields: its calculation reads "unbound" and its lock covers
    // "bound". The two kinds of frame can therefore be checked on separate widgets.
    form.Field("/FT /Tx /T (total) /Rect [100 400 200 440] /AA << /C " + JS("AFSimple_Calculate(\"SUM\", new Array(\"unbound\"));") +
               " >> /Lock << /Action /Include /Fields [(bound)] >>");
    form.Field("/FT /Sig /T (sig) /Rect [300 600 400 640]");
    // Left and right are both 300, so the box is empty and both drawing steps must return early.
    form.Field("/FT /Tx /T (empty) /Rect [300 500 300 540]");
    Open(form);
    reader->autoSave = 0;
    designer = dynamic_cast<CPFD_FormDesigner*>(reader->formDesigner);
    ASSERT_NE(designer, nullptr);
    // IsBound needs both halves, an entry in the data specification and the same name on the
    // widget. The other fields get no such name and stay unbound.
    reader->dataSpec->GetOrCreateField(nullptr, W("AGE"));
    Widget("bound")->SetDSName(W("AGE"));
    g_signatureCommand = nullptr;
  }
  // The page drawn as design mode shows it: engine drawing, then the overlay.
  QImage Render() {
    // One matrix serves the engine drawing, and OnPaint takes the same one from the page view, so
    // the tints and the overlay line up.
    const vl_matrix matrix = pageView->GetPageMatrix();
    auto device = std::make_unique<vl_render_device>();
    EXPECT_TRUE(device->create(612, 792, VL_DIB_RGB, 0, nullptr));
    // A white page makes the expected colours simple, since multiplying a tint with white gives
    // the tint itself.
    device->target->clear(0xFFFFFFFF);
    for (const char* name : {"unbound", "bound", "total", "sig", "empty"})
      designer->Draw(pageView.get(), Widget(name), device.get(), &matrix);
    QImage image(612, 792, QImage::Format_RGB32);
    // The overlay needs a QPainter, so the engine's pixels are copied into a QImage first. The
    // alpha byte is forced to opaque.
    for (int y = 0; y < 792; ++y)
      for (int x = 0; x < 612; ++x) image.setPixel(x, y, device->target->get_pixel(x, y) | 0xFF000000u);
    QPainter painter(&image);
    QFont font = painter.font();
    // A size in pixels keeps the label independent of the screen's resolution, which the picture
    // comparison and the ink counts rely on.
    font.setPixelSize(12);
    painter.setFont(font);
    for (const char* name : {"unbound", "bound", "total", "sig", "empty"})
      designer->OnPaint(pageView.get(), Widget(name), &painter, nullptr);
    // The painter is ended before the image is returned, so that no painter is active on it when
    // it is copied or moved.
    painter.end();
    return image;
  }
  // The alpha byte is masked off, so expected values must be masked in the same way.
  QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
  CPFD_FormDesigner* designer = nullptr;
};

// A field dictionary with a "Lock": the action (none when null), "Fields"
// when given (names in it as texts; one written as a name with "/").
pdf_object_dictionary* LockingField(const char* action, std::initializer_list<const char*> fields, bool withFields,
                                    bool asStream = false) {
  // The caller releases the returned field dictionary, and the tests release nothing else of what
  // is built here.
  pdf_object_dictionary* lock = pdf_new_dictionary();
  if (action) pdf_object_dictionary::set_at_name(lock, "Action", vl_bytestring::construct(action));
  if (withFields) {
    pdf_object_array* list = pdf_new_array();
    for (const char* name : fields) {
      if (name[0] == '/')
        pdf_object_array::add_name(list, vl_bytestring::construct(name + 1));
      else
        pdf_object_array::add_string(list, vl_bytestring::construct(name));
    }
    pdf_object_dictionary::set_at(lock, "Fields", list);
  }
  pdf_object_dictionary* field = pdf_new_dictionary();
  if (asStream) {
    // The stream has no data. Only its dictionary matters, and it is the same lock dictionary as
    // in the plain form.
    uint8_t* none = nullptr;
    pdf_object_dictionary::set_at(field, "Lock", pdf_new_stream(none, 0, lock));
  } else {
    pdf_object_dictionary::set_at(field, "Lock", lock);
  }
  return field;
}

TEST_F(DesignerTest, LockActionsAndFields) {
  struct Case {
    const char* action;
    std::initializer_list<const char*> fields;
    bool withFields;
    bool asStream;
    const char* name;
    bool locked;
  };
  // The first three rows leave out "Fields": "Exclude" then locks everything, "Include" nothing,
  // and "All" does not look at the list. The last two rows repeat the test through a stream.
  const Case cases[] = {
      {"Exclude", {}, false, false, "a", true},
      {"Include", {}, false, false, "a", false},
      {"All", {}, false, false, "a", true},
      {"All", {"b"}, true, false, "a", true},
      {"Include", {"a", "c"}, true, false, "a", true},
      {"Include", {"a", "c"}, true, false, "b", false},
      {"Include", {"/a"}, true, false, "a", false},  // a name is no text
      {"Exclude", {"a"}, true, false, "a", false},
      {"Exclude", {"a"}, true, false, "b", true},
      {"Other", {}, false, false, "a", false},
      {nullptr, {}, false, false, "a", false},
      {"All", {}, false, true, "a", true},  // "Lock" stored as a stream
      {"Include", {"a"}, true, true, "a", true},
  };
  for (const Case& c : cases) {
    pdf_object_dictionary* field = LockingField(c.action, c.fields, c.withFields, c.asStream);
    // The message names the action, the field and the stream form, because the rows share one
    // assertion.
    EXPECT_EQ(PFD_IsFieldLocked(field, W(c.name)), c.locked)
        << (c.action ? c.action : "-") << " " << c.name << (c.asStream ? " stream" : "");
    pdf_object::release(field);
  }
  // A dictionary without "Lock" and a null dictionary both count as not locking, so callers need
  // not check first.
  pdf_object_dictionary* bare = pdf_new_dictionary();
  EXPECT_FALSE(PFD_IsFieldLocked(bare, W("a")));
  pdf_object::release(bare);
  EXPECT_FALSE(PFD_IsFieldLocked(nullptr, W("a")));
}

TEST_F(DesignerTest, MultiSelectTogglesTheFieldName) {
  CRF_Widget* unbound = Widget("unbound");
  reader->fieldMultiSelect = 1;
  EXPECT_TRUE(designer->OnLeftButtonDown(pageView.get(), unbound, 0, 0, 0));
  EXPECT_TRUE(reader->IsSelectedField(W("unbound")));
  EXPECT_TRUE(designer->OnLeftButtonDown(pageView.get(), unbound, 0, 0, 0));
  EXPECT_FALSE(reader->IsSelectedField(W("unbound")));
  // Each of the two clicks must repaint the page. The check is a minimum, as other steps may
  // invalidate the view as well.
  EXPECT_GE(view->wholeInvalidations, 2);
  // Without multi-select the widget becomes the selected annotation.
  reader->fieldMultiSelect = 0;
  designer->OnLeftButtonDown(pageView.get(), unbound, 0, 0, 0);
  EXPECT_EQ(document->GetCurrentAnnot(), unbound);
  EXPECT_TRUE(unbound->selected);
  // The second click emptied the list, and a plain selection must not add to it.
  EXPECT_TRUE(reader->selectedFields.isEmpty());
}

TEST_F(DesignerTest, ReturnOnAFocusedSignatureFieldRunsTheSignatureCommand) {
  designer->signatureFieldCommand = [](CRF_Document* document) { g_signatureCommand = document; };
  CRF_Widget* sig = Widget("sig");
  CRF_Widget* text = Widget("unbound");
  EXPECT_FALSE(designer->OnChar(sig, 0x01000004, 0));  // not focused
  document->SetFocusAnnot(sig);
  // The field is focused from here on, so this refusal comes from the key alone. The next call
  // uses the keypad's Enter, the other accepted key.
  EXPECT_FALSE(designer->OnChar(sig, 'a', 0));
  EXPECT_TRUE(designer->OnChar(sig, 0x01000005, 0));
  EXPECT_EQ(g_signatureCommand, document);
  // Reset so that the null check below proves the command did not run again for the focused text
  // field.
  g_signatureCommand = nullptr;
  document->SetFocusAnnot(text);
  EXPECT_FALSE(designer->OnChar(text, 0x01000004, 0));
  EXPECT_EQ(g_signatureCommand, nullptr);
  // Emptied so that the list afterwards holds just the cursor set by this one mouse move.
  system->cursors.clear();
  EXPECT_TRUE(designer->OnMouseMove(pageView.get(), text, 0, 0, 0));
  EXPECT_EQ(system->cursors, QList<int>{7});
}

TEST_F(DesignerTest, TintsLabelsAndFrames) {
  // Without highlighting Draw stops after the appearance, and the unbound field would keep the
  // white page colour.
  reader->enableHighlight = 1;
  document->SelectAnnot(Widget("unbound"));
  QImage image = Render();
  // Widgets: unbound (100, 152)-(200, 192), bound (100, 252)-(200, 292) in
  // device pixels. Unbound: the highlight colour RGB (204, 215, 255).
  EXPECT_EQ(At(image, 105, 160), qRgb(204, 215, 255) & 0xFFFFFF);
  // Bound: the bound-field colour 0xC6E5BF (0x00BBGGRR) multiplied on white.
  EXPECT_EQ(At(image, 105, 260), qRgb(0xBF, 0xE5, 0xC6) & 0xFFFFFF);
  // The selected widget's frame is blue, 4 pixels on its edge.
  EXPECT_EQ(At(image, 100, 172), qRgb(0, 0, 255) & 0xFFFFFF);
  // The frame covers columns 98 to 101, so 100 and 101 are its inner half.
  EXPECT_EQ(At(image, 101, 172), qRgb(0, 0, 255) & 0xFFFFFF);
  // The empty rectangle draws nothing.
  EXPECT_EQ(At(image, 300, 272), qRgb(255, 255, 255) & 0xFFFFFF);

  // With "total" focused: its sum source (unbound) gets a 4 px frame, the
  // field its lock covers (bound) a 2 px one, both RGB (0, 138, 255).
  document->SetFocusAnnot(Widget("total"));
  // Focusing "total" changes the current annotation, so "unbound" loses its blue selection frame
  // and the same pixel now shows the relation colour.
  image = Render();
  EXPECT_EQ(At(image, 101, 172), qRgb(0, 138, 255) & 0xFFFFFF);
  EXPECT_EQ(At(image, 100, 272), qRgb(0, 138, 255) & 0xFFFFFF);
  // The 2 pixel frame covers columns 99 and 100, so column 102 lies inside it and keeps the tint.
  EXPECT_NE(At(image, 102, 272), qRgb(0, 138, 255) & 0xFFFFFF);

  // The reviewed picture of the whole page.
  const QString reference = QStringLiteral(VL_TEST_SOURCE_DIR "/data/designer_focus_total.png");
  QImage expected(reference);
  // An absent or unreadable reference fails the test, but the rendering is saved first so that it
  // can be looked at.
  if (expected.isNull()) {
    image.save(Path(QStringLiteral("designer_focus_total.png")));
    FAIL() << "no reference image; the rendering is at " << Path(QStringLiteral("designer_focus_total.png")).toStdString();
  }
  // The loop reads the same coordinates from both images, so unequal sizes must stop the test
  // here.
  ASSERT_EQ(expected.size(), image.size());
  int differing = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb a = image.pixel(x, y), b = expected.pixel(x, y);
      // A pixel differs when one channel is off by more than 48: a difference of 48 passes and 49
      // counts. Fewer than 200 of the 484704 pixels may do so.
      if (std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 || std::abs(qBlue(a) - qBlue(b)) > 48)
        ++differing;
    }
  // Anti-aliased frame and text edges may differ a little.
  EXPECT_LT(differing, 200);
}

TEST_F(DesignerTest, LabelIsTheValueInDisplayModeOne) {
  // Counts the dark pixels in the box of "unbound". Nothing is selected, so no dark blue frame
  // adds to the count, and the appearance is the same in both modes. A change in the count
  // therefore comes from the label.
  auto labelPixels = [&](int mode) {
    designer->designDisplayMode = mode;
    const QImage image = Render();
    int dark = 0;
    for (int y = 152; y < 192; ++y)
      for (int x = 100; x < 200; ++x)
        if (qGray(image.pixel(x, y)) < 100) ++dark;
    return dark;
  };
  // "unbound" (7 letters) and "first" (5 letters) ink different areas.
  const int name = labelPixels(0), value = labelPixels(1);
  EXPECT_GT(name, 0);
  EXPECT_GT(value, 0);
  EXPECT_NE(name, value);
}

}  // namespace
