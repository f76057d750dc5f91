// Shared fakes of the window-layer tests: a recording system handler whose
// timers the test fires, a provider with a fixed matrix, a focus handler,
// 32-bit devices and the offscreen application.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/edit/tests/widgets_test_support.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

namespace wndtest {

// An application that already exists is reused, since Qt allows one per process. The platform
// variable has to be set before the QApplication constructor runs, because the platform plugin is
// chosen there.
inline QApplication* EnsureApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps a reference to argc and the argv pointer as long as the application lives, so these
  // are static; locals would dangle after the return.
  static int argc = 1;
  static char name[] = "reader_framework_widgets_wnd_tests";
  static char* argv[] = {name, nullptr};
  // Lives to the end of the run (Qt's offscreen teardown is not clean).
  return new QApplication(argc, argv);
}

// Stands behind the opaque RF_PopupMenu pointer: the handler casts it both ways, so the pointer
// must go back to this handler and not be read as a real menu.
struct fake_menu {
  struct item {
    int32_t id;
    std::u16string text;
    bool enabled;
  };
  std::vector<item> items;
};

// Records what the windows ask of the platform.
class fake_system_handler : public IRF_SystemHandler {
 public:
  struct invalidation {
    int left, top, right, bottom;
  };
  CRF_Reader* GetWidget() override { return nullptr; }
  void Invalidate(QWidget*, int left, int top, int right, int bottom) override {
    invalidations.push_back({left, top, right, bottom});
  }
  vl_widestring GetClipboardText(QWidget*) override { return clipboard; }
  // The counter lets a test tell a second write of the same text from no write at all.
  int SetClipboardText(QWidget*, const vl_widestring& text) override {
    clipboard = text;
    ++clipboard_writes;
    return 1;
  }
  // Both conversions leave the coordinates alone, so client and screen space coincide in these
  // tests.
  void ClientToScreen(QWidget*, int&, int&) override {}
  void ScreenToClient(QWidget*, int&, int&) override {}
  void SetCursor(int kind) override { cursor = kind; }
  int ShowCursor(bool) override { return 0; }
  int Beep(int) override { return 0; }
  // The vector owns the menus through unique_ptr, so its growth moves the owners and the pointers
  // handed out stay valid. DestroyMenu just counts, which keeps a destroyed menu readable for the
  // test.
  RF_PopupMenu* CreatePopupMenu() override {
    menus.push_back(std::make_unique<fake_menu>());
    return reinterpret_cast<RF_PopupMenu*>(menus.back().get());
  }
  bool AppendMenuItem(RF_PopupMenu* menu, int32_t id, const vl_widestring& text) override {
    if (!menu || id < 0) return false;
    reinterpret_cast<fake_menu*>(menu)->items.push_back({id, PDW_ToU16(text), true});
    return true;
  }
  bool EnableMenuItem(RF_PopupMenu* menu, int32_t id, bool enable) override {
    if (!menu) return false;
    for (auto& i : reinterpret_cast<fake_menu*>(menu)->items)
      if (i.id == id) i.enabled = enable;
    return true;
  }
  // Keeps a copy of the menu as it stood when shown and answers at once with the choice the test
  // set beforehand; 0 is the default and also the answer for a null menu.
  int32_t TrackPopupMenu(RF_PopupMenu* menu, int, int, QWidget*) override {
    if (!menu) return 0;
    tracked = *reinterpret_cast<fake_menu*>(menu);
    ++tracks;
    return menu_choice;
  }
  void DestroyMenu(RF_PopupMenu*) override { ++menus_destroyed; }
  // Ids count up from 100 and are not reused, so a stale id cannot hit a newer timer. The interval
  // is just recorded; time passes when the test calls FireTimers.
  int32_t SetTimer(int32_t interval, RF_TimerCallback callback) override {
    const int32_t id = next_id++;
    timers[id] = {interval, callback};
    return id;
  }
  // An id that is not in the map is recorded too, so a double kill shows up as two entries.
  void KillTimer(int32_t id) override {
    timers.erase(id);
    killed.push_back(id);
  }
  RF_SystemTime GetLocalTime() override { return {}; }

  // Fires every live timer once (as the event loop would).
  void FireTimers() {
    // The loop runs over a copy because a callback may set or kill timers, which could invalidate
    // the iterator. A timer started meanwhile waits for the next call; one killed meanwhile still
    // has its turn.
    const auto live = timers;
    for (const auto& [id, t] : live) t.second(id);
  }

  std::vector<invalidation> invalidations;
  vl_widestring clipboard;
  int clipboard_writes = 0;
  int cursor = 0;
  std::vector<std::unique_ptr<fake_menu>> menus;
  fake_menu tracked;
  int tracks = 0;
  int menus_destroyed = 0;
  int32_t menu_choice = 0;
  std::map<int32_t, std::pair<int32_t, RF_TimerCallback>> timers;
  std::vector<int32_t> killed;
  int32_t next_id = 100;
};

class fake_provider : public IPDW_Provider {
 public:
  vl_matrix GetWindowMatrix(void* data) override {
    last_data = data;
    return matrix;
  }
  vl_widestring GetPopupMenuText(int32_t id) override {
    static const char16_t* const texts[] = {u"&Undo", u"&Redo", u"Cu&t", u"&Copy",
                                            u"&Paste", u"&Delete", u"Clear", u"&Select All"};
    // The id is an offset into the eight texts: 32753 gives index 2, "Cu&t". The bounds must
    // follow the table's length; an id outside them gives an empty string.
    return id >= 32751 && id <= 32758 ? vl_widestring(vl_widestring_view(texts[id - 32751])) : vl_widestring();
  }
  bool CanUndo(CPDW_Wnd*) override { return can_undo; }
  bool CanRedo(CPDW_Wnd*) override { return false; }
  void Undo(CPDW_Wnd*) override { ++undos; }
  void Redo(CPDW_Wnd*) override {}

  vl_matrix matrix;
  void* last_data = nullptr;
  bool can_undo = false;
  int undos = 0;
};

class fake_focus_handler : public IPDW_FocusHandler {
 public:
  void OnSetFocus(CPDW_Wnd* w) override { calls.push_back({0, w}); }
  void OnKillFocus(CPDW_Wnd* w) override { calls.push_back({1, w}); }
  // The first value is 0 for focus gained and 1 for focus lost, in order of arrival, so a test can
  // check the sequence.
  std::vector<std::pair<int, CPDW_Wnd*>> calls;
};

// A white 32-bit bitmap with a device over it.
struct test_device {
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow. The bitmap is declared before the device and so outlives it on destruction.
  explicit test_device(int32_t w, int32_t h, uint32_t background = 0xFFFFFFFF) {
    EXPECT_TRUE(bitmap.create(w, h, VL_DIB_ARGB));
    bitmap.clear(background);
    EXPECT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
  }
  uint32_t at(int32_t x, int32_t y) const { return bitmap.get_pixel(x, y) & 0xFFFFFF; }
  vl_dib bitmap;
  vl_render_device device;
};

// Window space (y up) to a device of height h pixels (y down), scale 1.
inline vl_matrix flip_matrix(float height) { return vl_matrix(1, 0, 0, -1, 0, height); }

// The engine over the test fonts, a form document and a Helvetica font map
// over it.
class font_map_test : public widgettest::engine_fonts_test {
 protected:
  void SetUp() override {
    engine_fonts_test::SetUp();
    // A skip or a failed ASSERT in the base leaves just the base's SetUp, so it has to be asked
    // for here before the engine is used.
    if (IsSkipped() || HasFatalFailure()) return;
    make_form();
    map = std::make_unique<CVLE_FontMap>(&m->doc);
    ASSERT_EQ(map->FindFontIndex(widgettest::b("Helvetica")), 0);
  }
  void TearDown() override {
    // The map was given the document's address, so it goes before the base tears down.
    map.reset();
    engine_fonts_test::TearDown();
  }
  std::unique_ptr<CVLE_FontMap> map;
};

// Compares the three low bytes one by one and ignores the top one. A difference equal to the
// tolerance still passes: 0x80 and 0x82 are near at tolerance 2.
inline bool near_color(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int ca = int(a >> shift & 0xFF), cb = int(b >> shift & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

}  // namespace wndtest
