// The widget handler's answer to interaction, the field names it paints and
// the outline of selected fields, by pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/form/tests/widget_test_support.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// One document holds a field for each state, and the fields differ mostly in their flags: "Ff" 1
// is read-only, "Ff" 65536 a push button, "F" 2 hidden and "F" 32 not shown on screen.
class WidgetHandlerTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    TestForm form;
    form.AddField(0, "rotext", "/FT /Tx /Ff 1");
    form.AddField(0, "rocheck", "/FT /Btn /Ff 1");
    form.AddField(0, "text", "/FT /Tx");
    form.AddField(0, "masked", "/FT /Tx");
    form.AddField(0, "frozen", "/FT /Tx");
    form.AddField(0, "locked", "/FT /Tx");
    form.AddField(0, "hidden", "/FT /Tx /F 2");
    form.AddField(0, "noview", "/FT /Tx /F 32");
    form.AddField(0, "push", "/FT /Btn /Ff 65536");
    Open(form, "handler.pdf");
  }
  // Built on the reader and document of the running test, so later changes to either are seen by
  // the handler.
  CRF_WidgetHandler Handler() { return CRF_WidgetHandler(reader.get(), document, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }
};

TEST_F(WidgetHandlerTest, CanAnswerByFieldStateAndPermissions) {
  // Three separate ways for the reader to close a field. Each is applied to another field, so a
  // failing case names the one that broke.
  reader->maskedFields.insert(QStringLiteral("masked"));
  reader->SetFrozenFields(QStringLiteral("[\"frozen\"]"));
  reader->SetExternalLockedFields(QStringLiteral("[\"locked\"]"));
  CRF_WidgetHandler handler = Handler();
  struct Case {
    const char* name;
    uint32_t permissions;
    bool answer;
  };
  // Either 0x20 or 0x100 is enough for a text field, while 0x08 is not. The read-only text and the
  // push button answer even with no permission, and the closed or invisible fields refuse with all
  // of them.
  const Case cases[] = {
      {"rotext", 0, true},  // read-only text without picker: selection and copying
      {"rocheck", 0xFFFFFFFF, false},
      {"text", 0xFFFFFFFF, true},
      {"text", 0x20, true},
      {"text", 0x100, true},
      {"text", 0x08, false},
      {"text", 0, false},
      {"masked", 0xFFFFFFFF, false},
      {"frozen", 0xFFFFFFFF, false},
      {"locked", 0xFFFFFFFF, false},
      {"hidden", 0xFFFFFFFF, false},
      {"noview", 0xFFFFFFFF, false},
      {"push", 0, true},
  };
  for (const Case& c : cases) {
    document->SetPermissionsQuietly(c.permissions);
    CRF_Widget* widget = Widget(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(handler.CanAnswer(widget), c.answer) << c.name << " " << std::hex << c.permissions;
  }
  // The reader's own switch wins: all document permissions are granted again, and "text", which
  // answered before, must now refuse.
  reader->editFormPermission = 0;
  document->SetPermissionsQuietly(0xFFFFFFFF);
  EXPECT_FALSE(handler.CanAnswer(Widget("text")));
}

TEST_F(WidgetHandlerTest, SelectedFieldsAreOutlinedInTheSelectionColour) {
  CRF_WidgetHandler handler = Handler();
  // Turns y into 300 - y, so the field from 100 to 120 falls on rows 180 to 200. The scan adds 10
  // pixels around it to catch the outline on both sides of the edge.
  const vl_matrix flip(1, 0, 0, -1, 0, 300);
  auto draw = [&](const char* name) {
    auto device = std::make_unique<vl_render_device>();
    EXPECT_TRUE(device->create(300, 300, VL_DIB_RGB, 0, nullptr));
    device->target->clear(0xFFFFFFFF);
    handler.OnDraw(nullptr, Widget(name), device.get(), &flip);
    int coloured = 0;
    for (int y = 170; y < 210; ++y)
      for (int x = 90; x < 210; ++x) {
        const uint32_t p = device->target->get_pixel(x, y) & 0xFFFFFF;
        // 0x00BBGGRR 0xFF8A00 is RGB (0, 138, 255): blue dominates, no red.
        if ((p & 0xFF) > 0xC0 && (p >> 16) < 0x80) ++coloured;
      }
    return coloured;
  };
  EXPECT_EQ(draw("text"), 0);
  // The same field is drawn before and after, so the coloured pixels can only come from the
  // selection. The other field must stay without an outline.
  reader->SetSelectedFields(QStringLiteral("[\"text\"]"));
  EXPECT_GT(draw("text"), 200);
  EXPECT_EQ(draw("rotext"), 0);
}

TEST_F(WidgetHandlerTest, FieldNamesArePaintedOnlyWhenSwitchedOnAndVisible) {
  CRF_WidgetHandler handler = Handler();
  CRF_PageView view(nullptr, nullptr, 0);  // identity: the rectangle is (100,100)-(200,120)
  auto paint = [&](const char* name) {
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // The inner scope ends the painter before the pixels are read.
      QPainter painter(&image);
      painter.setPen(Qt::black);
      handler.OnPaint(&view, Widget(name), &painter, nullptr);
    }
    int dark = 0, outside = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 300; ++x)
        if (qGray(image.pixel(x, y)) < 128) (x >= 100 && x < 200 && y >= 100 && y < 120 ? dark : outside)++;
    // Checked on every call: a name must not run out of its field's rectangle.
    EXPECT_EQ(outside, 0) << name;
    return dark;
  };
  EXPECT_EQ(paint("text"), 0);
  reader->showFieldName = 1;
  EXPECT_GT(paint("text"), 10);
  // The switch is still on here, so it is the hidden flag that suppresses the name.
  EXPECT_EQ(paint("hidden"), 0);
}

}  // namespace
