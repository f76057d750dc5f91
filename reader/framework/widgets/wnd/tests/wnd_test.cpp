// The window tree: parameters, life cycle and timers, matrices, event
// routing with capture, focus, drawing to a device and through a host
// QWidget, buttons, scroll bar and caret.
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cstring>

#include "engine/render/pdf_render_context.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_controls.h"
#include "reader/framework/widgets/wnd/tests/wnd_test_support.h"

using namespace wndtest;

namespace {

// A window that records the pointer events it takes.
class probe_wnd : public CPDW_Wnd {
 public:
  // The tag is kept as a pointer, not copied, so it must outlive the window; the tests pass string
  // literals.
  explicit probe_wnd(const char* tag) : tag(tag) {}
  // The base class is asked first and passes the event on to children, so a probe logs only what
  // nobody below it took. A press on a child gives "left down" and no "root down". The visibility
  // test comes first because otherwise a hidden probe would log the press the base had declined.
  bool OnLButtonDown(const vl_float_point& p, uint32_t f) override {
    if (!IsVisible()) return false;
    if (CPDW_Wnd::OnLButtonDown(p, f)) return true;
    log.push_back(std::string(tag) + " down");
    last = p;
    // With grab set, the press also takes the capture, which OnLButtonUp gives back.
    if (grab) SetCapture();
    return true;
  }
  bool OnMouseMove(const vl_float_point& p, uint32_t f) override {
    if (CPDW_Wnd::OnMouseMove(p, f)) return true;
    log.push_back(std::string(tag) + " move");
    last = p;
    return true;
  }
  // Leaves last alone, so after a release it still holds the point of the latest press or move.
  // The capture is released whether or not grab was set.
  bool OnLButtonUp(const vl_float_point& p, uint32_t f) override {
    if (CPDW_Wnd::OnLButtonUp(p, f)) return true;
    log.push_back(std::string(tag) + " up");
    ReleaseCapture();
    return true;
  }
  bool OnChar(int32_t ch, uint32_t f) override {
    if (CPDW_Wnd::OnChar(ch, f)) return true;
    log.push_back(std::string(tag) + " char");
    return true;
  }
  void TimerProc() override { ++ticks; }
  // Makes the base's AddChild callable from tests. The child is created with Child() first and
  // added afterwards.
  void AddChildWnd(CPDW_Wnd* child) { AddChild(child); }
  PDW_CreateParam Child(const vl_float_rect& r) const { return ChildParam(r, pdw_flag::visible); }

  const char* tag;
  bool grab = false;
  int ticks = 0;
  // Point of the last press or move this window took itself; events taken by a child do not change
  // it.
  vl_float_point last;
  // Shared by all probes, so that it shows the order of events across windows. It outlives a
  // single test, hence the clear() at the start of the tests that compare it.
  static std::vector<std::string> log;
};
std::vector<std::string> probe_wnd::log;

// Sets only what a window needs to be seen. Without a handler the window has no source of timers
// and nobody to report repaints to, so tests of those must pass one.
PDW_CreateParam visible_param(vl_float_rect rect, fake_system_handler* sh = nullptr) {
  PDW_CreateParam p;
  p.rect = rect;
  p.flags = pdw_flag::visible;
  p.system_handler = sh;
  return p;
}

// visible_param fills in three fields, so the windows in these tests run on the defaults for the
// rest, for example a border width of 1 and an identity matrix.
TEST(pdw_create_param, defaults) {
  const PDW_CreateParam p;
  EXPECT_EQ(p.font_size, 9.0f);
  EXPECT_EQ(p.transparency, 255);
  EXPECT_EQ(p.border_style, 0);
  EXPECT_EQ(p.border_width, 1);
  EXPECT_EQ(p.dash.dash, 3);
  EXPECT_EQ(p.dash.gap, 0);
  EXPECT_EQ(p.dash.phase, 0);
  EXPECT_TRUE(p.matrix.is_identity());
  EXPECT_EQ(p.flags, 0u);
  for (const CPDW_Color& c : {p.background_color, p.border_color, p.text_color, p.text_stroke_color})
    EXPECT_EQ(c.kind, CPDW_Color::kind_transparent);
  EXPECT_EQ(p.provider, nullptr);
  EXPECT_EQ(p.window_data, nullptr);
}

TEST(pdw_wnd, destroy_releases_children_kills_timers_and_tells_the_focus_handler) {
  fake_system_handler sh;
  fake_focus_handler focus;
  auto root = std::make_unique<probe_wnd>("root");
  PDW_CreateParam p = visible_param({0, 100, 0, 50}, &sh);
  p.focus_handler = &focus;
  root->Create(p);
  ASSERT_TRUE(root->IsValid());
  auto* child = new probe_wnd("child");
  child->Create(root->Child({10, 20, 10, 20}));
  root->AddChildWnd(child);
  // The child is deleted along with the tree, so after Destroy the raw pointer must not be used;
  // the weak reference is what can still be asked.
  CPDW_WndRef weak_child = child->GetWeakRef();
  ASSERT_TRUE(child->BeginTimer(500));
  ASSERT_TRUE(root->BeginTimer(250));
  // The id has to be read while the timer runs, since Destroy empties the table. The child's timer
  // was started first and is taken from the front.
  const int32_t child_timer = sh.timers.begin()->first;
  child->SetFocus();
  // The fake fires each timer once whatever its interval, so 500 and 250 both give one tick.
  sh.FireTimers();
  EXPECT_EQ(child->ticks, 1);
  EXPECT_EQ(root->ticks, 1);

  root->Destroy();
  // Destroy ends the window but not the C++ object: the unique_ptr still holds root, so its state
  // and tick count can be read below.
  EXPECT_FALSE(root->IsValid());
  EXPECT_FALSE(weak_child);
  EXPECT_TRUE(sh.timers.empty());
  // The first call came from SetFocus, the second from Destroy.
  ASSERT_EQ(focus.calls.size(), 2u);
  EXPECT_EQ(focus.calls[1].first, 1);  // kill focus, told with the child
  // A late callback of a killed timer, and an unknown id, are ignored.
  CPDW_Timer::TimerProc(child_timer);
  CPDW_Timer::TimerProc(4242);
  EXPECT_EQ(root->ticks, 1);
}

TEST(pdw_wnd, window_matrix_follows_parents_then_provider) {
  // A widget (100, 140, 200, 220) rotated by 90 degrees: the window is
  // 20 x 40 and its matrix (0, 1, -1, 0, right, bottom).
  fake_provider provider;
  // This maps window (x, y) to device (140 - y, x + 200). Going back, x is the device y minus 200
  // and y is 140 minus the device x, so (140, 220) gives (20, 0).
  provider.matrix = vl_matrix(0, 1, -1, 0, 140, 200);
  int data = 7;
  CPDW_Wnd root;
  PDW_CreateParam p = visible_param({0, 20, 0, 40});
  p.provider = &provider;
  p.window_data = &data;
  root.Create(p);
  const vl_float_point corner = root.DeviceToWindow({140, 200});
  EXPECT_NEAR(corner.x, 0, 1e-4);
  EXPECT_NEAR(corner.y, 0, 1e-4);
  const vl_float_point top_right = root.DeviceToWindow({140, 220});
  EXPECT_NEAR(top_right.x, 20, 1e-4);
  EXPECT_NEAR(top_right.y, 0, 1e-4);
  EXPECT_EQ(provider.last_data, &data);  // the window data comes back unchanged

  // A child shifted by (5, 6) in its root: the same device point is (-5, -6).
  auto* child = new probe_wnd("c");
  PDW_CreateParam cp = p;
  // The parent link comes from this parameter alone; the child is not passed to AddChildWnd. The
  // copied parameters also carry the provider and window data over.
  cp.parent_wnd = &root;
  cp.matrix = vl_matrix(1, 0, 0, 1, 5, 6);
  child->Create(cp);
  CPDW_Wnd* parent = child->GetParentWindow();
  ASSERT_EQ(parent, &root);
  const vl_float_point in_child = child->DeviceToWindow({140, 200});
  EXPECT_NEAR(in_child.x, -5, 1e-4);
  EXPECT_NEAR(in_child.y, -6, 1e-4);
  // The test deletes the child itself, while the parent it points to still exists.
  delete child;
  root.Destroy();
}

TEST(pdw_wnd, pointer_events_go_by_hit_test_and_to_the_capture_holder) {
  probe_wnd::log.clear();
  probe_wnd root("root");
  root.Create(visible_param({0, 100, 0, 100}));
  auto* left = new probe_wnd("left");
  left->Create(root.Child({0, 50, 0, 100}));
  root.AddChildWnd(left);
  auto* right = new probe_wnd("right");
  right->Create(root.Child({50, 100, 0, 100}));
  root.AddChildWnd(right);
  // Lies over both siblings and is added last, so it would be in the way of every point if hit
  // testing did not pass over windows without the visible flag.
  auto* hidden = new probe_wnd("hidden");
  PDW_CreateParam hp = root.Child({0, 100, 0, 100});
  hp.flags = 0;
  hidden->Create(hp);
  root.AddChildWnd(hidden);

  left->grab = true;
  EXPECT_TRUE(root.OnLButtonDown({10, 10}, 0));
  // While the left window holds the capture it gets moves over the right.
  EXPECT_TRUE(root.OnMouseMove({80, 10}, 0));
  // 80 is outside the left window's range of 0 to 50, so the captured point arrives without being
  // clipped to the window.
  EXPECT_EQ(left->last.x, 80);
  // The release also goes to the left window and ends the capture, so the same move at x = 80 now
  // reaches the right one.
  EXPECT_TRUE(root.OnLButtonUp({80, 10}, 0));
  EXPECT_TRUE(root.OnMouseMove({80, 10}, 0));
  // No "root" entry appears, because a child took each of the four events.
  const std::vector<std::string> expected = {"left down", "left move", "left up", "right move"};
  EXPECT_EQ(probe_wnd::log, expected);

  // An invisible window takes nothing; an invisible tree neither.
  hidden->SetVisible(false);
  root.SetVisible(false);
  EXPECT_FALSE(root.OnLButtonDown({10, 10}, 0));
  root.Destroy();
}

TEST(pdw_wnd, one_focus_per_tree_and_keys_go_to_it) {
  probe_wnd::log.clear();
  fake_system_handler sh;
  fake_focus_handler focus;
  probe_wnd root("root");
  PDW_CreateParam p = visible_param({0, 100, 0, 100}, &sh);
  p.focus_handler = &focus;
  root.Create(p);
  auto* a = new probe_wnd("a");
  a->Create(root.Child({0, 50, 0, 50}));
  root.AddChildWnd(a);
  auto* b = new probe_wnd("b");
  b->Create(root.Child({50, 100, 0, 50}));
  root.AddChildWnd(b);

  a->SetFocus();
  // Drops what the first SetFocus reported, so that the count below belongs to the change from a
  // to b alone.
  sh.invalidations.clear();
  b->SetFocus();
  EXPECT_FALSE(a->IsFocused());
  EXPECT_TRUE(b->IsFocused());
  // In each pair 0 means focus gained and 1 focus lost. The old window is told before the new one.
  const std::vector<std::pair<int, CPDW_Wnd*>> calls = {{0, a}, {1, a}, {0, b}};
  EXPECT_EQ(focus.calls, calls);
  // Both focus rectangles were reported for repainting.
  EXPECT_EQ(sh.invalidations.size(), 2u);
  // A key has no position to hit-test, so root passes it down by focus and only b logs it.
  EXPECT_TRUE(root.OnChar('x', 0));
  EXPECT_EQ(probe_wnd::log, std::vector<std::string>{"b char"});
  root.Destroy();
}

using wnd_draw_test = font_map_test;

TEST_F(wnd_draw_test, background_and_beveled_border_on_a_device) {
  CPDW_Wnd w;
  PDW_CreateParam p = visible_param({0, 40, 0, 20});
  p.flags |= pdw_flag::background | pdw_flag::border;
  p.background_color = CPDW_Color(CPDW_Color::kind_rgb, 1, 0, 0);
  p.border_color = CPDW_Color(CPDW_Color::kind_gray, 0);
  p.border_style = pdf_border_beveled;
  p.border_width = 1;
  p.font_map = map.get();
  w.Create(p);
  test_device dev(40, 20);
  // Window y grows upward and device y downward; the flip maps y to 20 - y, so the window's top
  // edge lands on device row 0.
  const vl_matrix flip = flip_matrix(20);
  w.DrawAppearance(&dev.device, &flip);
  EXPECT_EQ(dev.at(20, 10), 0xFF0000u);  // face
  EXPECT_EQ(dev.at(0, 0), 0x000000u);    // frame
  // With a border width of 1 the frame takes columns 0 and 39, so the bevels begin at columns 1
  // and 38.
  EXPECT_EQ(dev.at(1, 10), 0xFFFFFFu);   // left bevel: white
  EXPECT_EQ(dev.at(38, 10), 0x800000u);  // right bevel: background halved
  // The same field through the page renderer's path from its stream.
  std::string stream;
  w.GetAppearanceStream(stream);
  test_device ref(40, 20);
  pdf_render_context ctx(&m->doc, nullptr, nullptr);
  // The stream is drawn with the same flip onto a fresh device of the same size, so the two can be
  // compared pixel by pixel, with a small tolerance for rounding.
  ctx.draw_content(&ref.device, stream.data(), int32_t(stream.size()), &flip);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_TRUE(near_color(dev.at(x, y), ref.at(x, y), 2)) << x << "," << y;
  w.Destroy();
}

// A page view stand-in: paints a window tree through a device into its
// image and hands clicks to the window at the mapped point.
class host_widget : public QWidget {
 public:
  // Keeps a plain pointer and does not own the window, which has to outlive every paint and click.
  // The size matches the 60 x 30 root of the test, one pixel per unit.
  explicit host_widget(CPDW_Wnd* root) : root_(root) { resize(60, 30); }
  vl_matrix device_matrix() const { return flip_matrix(float(height())); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QImage image(size(), QImage::Format_ARGB32);
    // A QImage made from a size starts with undefined pixels, so it is filled before anything is
    // drawn over it.
    image.fill(Qt::white);
    vl_dib dib;
    // The bitmap is set up on the image's own pixels and row stride, so what the window draws
    // lands in the image and needs no copy back.
    if (!dib.create(image.width(), image.height(), VL_DIB_ARGB, image.bits(), image.bytesPerLine())) return;
    vl_render_device device;
    if (!device.attach(&dib, 0, 0, nullptr, false)) return;
    const vl_matrix m = device_matrix();
    root_->DrawAppearance(&device, &m);
    QPainter(this).drawImage(0, 0, image);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Half a pixel is added to aim at the pixel's center, then the inverse flip is applied in
    // place. Widget (10, 20) becomes (10.5, 20.5), and y turns into 30 - 20.5 = 9.5.
    vl_float_point p{float(e->pos().x()) + 0.5f, float(e->pos().y()) + 0.5f};
    device_matrix().get_inverse().transform_point(p.x, p.y);
    root_->OnLButtonDown(p, 0);
  }

 private:
  CPDW_Wnd* root_;
};

TEST_F(wnd_draw_test, host_widget_grab_matches_the_device_and_clicks_reach_the_window) {
  // Qt needs a QApplication before the first QWidget is made.
  EnsureApplication();
  probe_wnd::log.clear();
  probe_wnd root("root");
  PDW_CreateParam p = visible_param({0, 60, 0, 30});
  p.flags |= pdw_flag::background | pdw_flag::border;
  p.background_color = CPDW_Color(CPDW_Color::kind_rgb, 0, 0.5f, 1);
  p.border_color = CPDW_Color(CPDW_Color::kind_rgb, 0, 0, 0);
  p.font_map = map.get();
  root.Create(p);
  auto* box = new CPDW_CheckBox();
  PDW_CreateParam cp = root.Child({40, 55, 8, 23});
  cp.text_color = CPDW_Color(CPDW_Color::kind_gray, 0);
  box->Create(cp);
  box->SetCheck(true);
  root.AddChildWnd(box);

  host_widget host(&root);
  // grab() renders the widget through paintEvent without showing it. The fixed 32-bit format lets
  // the loop below compare plain RGB values once alpha is masked off.
  const QImage grabbed = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  test_device dev(60, 30);
  const vl_matrix m = host.device_matrix();
  root.DrawAppearance(&dev.device, &m);
  // A grab taken at another device pixel ratio would have a different width, and the coordinates
  // of the two images would no longer match.
  ASSERT_EQ(grabbed.width(), 60);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x)
      ASSERT_EQ(grabbed.pixel(x, y) & 0xFFFFFF, dev.at(x, y)) << x << "," << y;
  // This point is clear of the border and of the box at 40 to 55, so it shows the root's
  // background: 0, 0.5 and 1 give 00, 80 and FF. It also rules out two images that agree only
  // because both are blank.
  EXPECT_EQ(dev.at(20, 15), 0x0080FFu);

  // A click at widget (10, 20) reaches the root at window (10.5, 9.5).
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns and does not take the event over, so an event on the
  // stack will do and the log can be read at once.
  QApplication::sendEvent(&host, &press);
  // x = 10.5 is left of the check box, so no child takes the press and root logs it.
  ASSERT_EQ(probe_wnd::log, std::vector<std::string>{"root down"});
  EXPECT_NEAR(root.last.x, 10.5, 1e-4);
  EXPECT_NEAR(root.last.y, 9.5, 1e-4);
  root.Destroy();
}

TEST_F(wnd_draw_test, label_draws_its_text_in_the_font_map) {
  CPDW_Label label;
  PDW_CreateParam p = visible_param({0, 80, 0, 20});
  p.font_map = map.get();
  p.font_size = 14;
  label.Create(p);
  label.SetText(vl_widestring(vl_widestring_view(u"HHHH")));
  EXPECT_EQ(PDW_ToU16(label.GetText()), u"HHHH");
  test_device dev(80, 20);
  const vl_matrix flip = flip_matrix(20);
  label.DrawAppearance(&dev.device, &flip);
  // Each comparison adds 0 or 1. For gray pixels the packed RGB value rises with brightness, so
  // one compare is enough to find dark ones.
  int dark = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x) dark += dev.at(x, y) < 0x404040u;
  // Capitals at size 14 are about 10 pixels high, so eight stems cover roughly 80 pixels; half of
  // that leaves room for stems softened by antialiasing.
  EXPECT_GT(dark, 40);  // four capitals' stems
  // The last column stays white, so the text ends before the right edge of the label.
  for (int y = 0; y < 20; ++y) EXPECT_EQ(dev.at(79, y), 0xFFFFFFu);
}

TEST_F(wnd_draw_test, buttons_check_and_press) {
  CPDW_CheckBox box;
  PDW_CreateParam p = visible_param({0, 20, 0, 20});
  box.Create(p);
  // A space toggles the box, so the second one clears it again.
  EXPECT_TRUE(box.OnChar(' ', 0));
  EXPECT_TRUE(box.IsChecked());
  EXPECT_TRUE(box.OnChar(' ', 0));
  EXPECT_FALSE(box.IsChecked());
  box.AddFlag(pdw_flag::readonly);
  // Only the state is checked here: a read-only box stays unchecked, whatever OnChar returns.
  box.OnChar(' ', 0);
  EXPECT_FALSE(box.IsChecked());

  CPDW_RadioButton radio;
  radio.Create(p);
  radio.SetCheck(true);
  EXPECT_TRUE(radio.IsChecked());
  radio.SetCheck(false);
  EXPECT_FALSE(radio.IsChecked());

  // The push button's face darkens while the left button is held.
  CPDW_PushButton button;
  PDW_CreateParam bp = visible_param({0, 20, 0, 20});
  bp.flags |= pdw_flag::background | pdw_flag::border;
  bp.background_color = CPDW_Color(CPDW_Color::kind_gray, 0.75f);
  bp.border_style = pdf_border_beveled;
  bp.border_color = CPDW_Color(CPDW_Color::kind_gray, 0);
  button.Create(bp);
  const vl_matrix flip = flip_matrix(20);
  // Every call draws on a new device, so the sampled center pixel shows the button's current state
  // and nothing left from an earlier drawing.
  auto face = [&] {
    test_device dev(20, 20);
    button.DrawAppearance(&dev.device, &flip);
    return dev.at(10, 10);
  };
  // Gray 0.75 is 191 of 255, or BF. While pressed, the center is 80, which is about gray 0.5.
  EXPECT_EQ(face(), 0xBFBFBFu);
  EXPECT_TRUE(button.OnLButtonDown({10, 10}, 0));
  EXPECT_TRUE(button.IsPressed());
  EXPECT_EQ(face(), 0x808080u);
  EXPECT_TRUE(button.OnLButtonUp({30, 30}, 0));  // released outside: capture
  EXPECT_FALSE(button.IsPressed());
  EXPECT_EQ(face(), 0xBFBFBFu);
}

TEST(pdw_scroll_bar, pages_drags_and_switches_click_scroll) {
  CPDW_ScrollBar bar;
  bar.Create(visible_param({0, 12, 0, 100}));
  // The thumb's share of the track is page / (range + page) = 100 / 400, so it is 25 units long
  // and has 75 units of travel. The position grows as the thumb moves down, that is, as y falls.
  bar.SetScrollRange(0, 300);
  bar.SetPageSize(100);
  // The thumb is a quarter of the track at the top.
  vl_float_rect thumb = bar.GetThumbRect();
  EXPECT_FLOAT_EQ(thumb.top, 100);
  EXPECT_FLOAT_EQ(thumb.bottom, 75);
  EXPECT_FALSE(bar.IsClickScroll());
  EXPECT_TRUE(bar.OnLButtonDown({6, 10}, 0));  // in the track below the thumb
  EXPECT_FLOAT_EQ(bar.GetScrollPos(), 100);
  EXPECT_TRUE(bar.IsClickScroll());
  bar.OnLButtonUp({6, 10}, 0);
  // At position 100 the thumb has moved down by 75 * 100 / 300 = 25 and covers 50 to 75, so y = 95
  // is above it and the bar goes back by one page of 100.
  EXPECT_TRUE(bar.OnLButtonDown({6, 95}, 0));  // above the thumb: back a page
  EXPECT_FLOAT_EQ(bar.GetScrollPos(), 0);
  bar.OnLButtonUp({6, 95}, 0);
  // Drag the thumb down by half the travel (75 units of track).
  EXPECT_TRUE(bar.OnLButtonDown({6, 90}, 0));
  EXPECT_TRUE(bar.IsCaptureMouse());
  EXPECT_TRUE(bar.OnMouseMove({6, 90 - 37.5f}, 0));
  // 37.5 of the 75 units of travel is half of the range: 300 / 2 = 150.
  EXPECT_NEAR(bar.GetScrollPos(), 150, 1e-3);
  // The capture brings in moves from far outside the bar; the position stops at the end of the
  // range.
  EXPECT_TRUE(bar.OnMouseMove({6, -500}, 0));  // clamped
  EXPECT_FLOAT_EQ(bar.GetScrollPos(), 300);
  bar.OnLButtonUp({6, -500}, 0);
  EXPECT_FALSE(bar.IsCaptureMouse());
  bar.SetClickScroll(false);
  EXPECT_FALSE(bar.IsClickScroll());
}

TEST_F(wnd_draw_test, caret_blinks_through_the_system_timer_and_invalidates_only_itself) {
  fake_system_handler sh;
  CPDW_Caret caret;
  caret.Create(visible_param({0, 200, 0, 100}, &sh));
  caret.SetCaret(true, {50, 30}, {50, 20});
  ASSERT_EQ(sh.timers.size(), 1u);
  EXPECT_EQ(sh.timers.begin()->second.first, 500);
  EXPECT_TRUE(caret.IsFlashOn());
  // Drops the repaints caused by showing the caret, so that the single entry checked below comes
  // from the blink.
  sh.invalidations.clear();
  sh.FireTimers();
  EXPECT_FALSE(caret.IsFlashOn());
  ASSERT_EQ(sh.invalidations.size(), 1u);
  const auto& r = sh.invalidations[0];
  // Only the caret's few pixels, not the whole window.
  EXPECT_LE(r.right - r.left, 4);
  EXPECT_LE(r.bottom - r.top, 13);
  EXPECT_GE(r.left, 47);
  // The second tick turns the caret on again, which the drawing check below depends on.
  sh.FireTimers();
  EXPECT_TRUE(caret.IsFlashOn());
  // Drawn as a device fill while on.
  test_device dev(200, 100);
  const vl_matrix flip = flip_matrix(100);
  caret.DrawAppearance(&dev.device, &flip);
  // The flip maps the caret's y range of 20 to 30 to device rows 70 to 80, so row 75 is its
  // middle. The point five pixels to the right must stay white.
  EXPECT_EQ(dev.at(50, 75), 0x000000u);
  EXPECT_EQ(dev.at(55, 75), 0xFFFFFFu);
  // Hiding the caret stops its timer, and the points passed with it do not matter to the checks: a
  // drawing on a fresh device leaves the old spot white.
  caret.SetCaret(false, {}, {});
  EXPECT_TRUE(sh.timers.empty());
  test_device after(200, 100);
  caret.DrawAppearance(&after.device, &flip);
  EXPECT_EQ(after.at(50, 75), 0xFFFFFFu);
}

}  // namespace

// The leak checker's suppression for fontconfig comes with the empty module
// table these tests link.
