// The render context and the progressive renderer: layers, stop objects,
// one-shot drawing of snippets, rendering in steps with pauses while the
// content is still being parsed, stopping, dropping drawn objects, and the
// buffered fallback for objects a device cannot draw.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_pause.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"
#include "engine/render/tests/content_ops_support.h"
#include "engine/render/tests/render_probe_driver.h"
#include "tests/support/vl_test_pause.h"

namespace {

constexpr int32_t page_size = 100;

class render_context_test : public document_test {
 protected:
  void SetUp() override {
    document_test::SetUp();
    vl_render_register_color_hooks();
    pdf_object_dictionary::set_at(page_dict, "MediaBox", ops::parse("[0 0 100 100]"));
  }
  void TearDown() override {
    renderer.reset();
    context.reset();
    devices.clear();
    bitmaps.clear();
    document_test::TearDown();
  }

  // A white bitmap with a device over it (owned by the fixture).
  vl_render_device& new_device(int32_t size = page_size, int32_t format = VL_DIB_RGB) {
    bitmaps.push_back(std::make_unique<vl_dib>());
    vl_dib& bitmap = *bitmaps.back();
    EXPECT_TRUE(bitmap.create(size, size, format));
    bitmap.clear(0xFFFFFFFF);
    devices.push_back(std::make_unique<vl_render_device>());
    EXPECT_TRUE(devices.back()->attach(&bitmap, 0, 0, nullptr, false));
    return *devices.back();
  }
  // The same with a probe driver.
  probe_driver& new_probe(int32_t size = page_size) {
    vl_render_device& device = new_device(size);
    auto* probe = vl_new<probe_driver>(device.target);
    device.set_device_driver(probe);
    return *probe;
  }
  vl_dib& bitmap_of(const vl_render_device& device) { return *device.target; }
  std::vector<uint8_t> pixels(const vl_render_device& device) {
    const vl_dib& b = *device.target;
    return std::vector<uint8_t>(b.buffer, b.buffer + static_cast<size_t>(b.pitch) * b.height);
  }
  // Pixel at page point (x, y) (y up) of a page-size device.
  uint32_t at(const vl_render_device& device, int x, int y) const {
    return device.target->get_pixel(x, device.height - 1 - y) & 0xFFFFFF;
  }
  vl_matrix page_matrix(int32_t size = page_size) const {
    vl_matrix m;
    page->get_display_matrix(m, 0, 0, size, size, 0);
    return m;
  }
  // A context with the page as its one layer.
  pdf_render_context& page_context(int32_t size = page_size) {
    context = std::make_unique<pdf_render_context>(page);
    const vl_matrix m = page_matrix(size);
    EXPECT_TRUE(context->append_layer(page, &m));
    return *context;
  }
  // `text` interpreted with the page's resources into `out`, as a second
  // layer or an appearance would be.
  void interpret(pdf_page_objects& out, const char* text, const vl_float_rect& bbox) {
    pdf_content_interpreter interpreter;
    ASSERT_TRUE(interpreter.start(doc, page_res, &out, page_res, 0, bbox));
    interpreter.parse(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)), 0);
  }
  // Starts the page's parse without running it.
  void start_parse() {
    auto* parser = vl_new<pdf_content_parser>();
    ASSERT_NE(parser, nullptr);
    parser->start_page(page);
    page->content_parser = parser;
    page->parse_state = 1;
  }
  void run_progressive(vl_render_device& device, vli_pause* pause, int max_calls, int& calls,
                       bool drop = false) {
    renderer = std::make_unique<pdf_progressive_renderer>();
    renderer->start(context.get(), &device, nullptr, drop);
    calls = 0;
    while (renderer->state == pdf_progressive_renderer::state_to_be_continued && calls < max_calls) {
      renderer->continue_render(pause);
      ++calls;
    }
  }

  std::vector<std::unique_ptr<vl_dib>> bitmaps;
  std::vector<std::unique_ptr<vl_render_device>> devices;
  std::unique_ptr<pdf_render_context> context;
  std::unique_ptr<pdf_progressive_renderer> renderer;
};

std::string squares(int n, int per_row = 10) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const int x = i % per_row * 10, y = i / per_row % 10 * 10;
    s += std::to_string(i % 3 == 0) + " " + std::to_string(i % 3 == 1) + " " + std::to_string(i % 3 == 2) +
         " rg " + std::to_string(x) + " " + std::to_string(y) + " 8 8 re f\n";
  }
  return s;
}

TEST_F(render_context_test, progressive_renders_match_the_one_shot_render) {
  set_contents(squares(250) + "q 0 0 50 50 re W n 0.5 g 0 0 100 100 re f Q");
  load_page().parse_content();
  pdf_render_context& ctx = page_context();
  vl_render_device& one_shot = new_device();
  ctx.render(&one_shot, nullptr, nullptr, nullptr);
  const std::vector<uint8_t> expected = pixels(one_shot);

  struct pause_case {
    const char* name;
    vli_pause* pause;
    bool several_calls;
  };
  always_pause always;
  never_pause never;
  const pause_case cases[] = {{"none", nullptr, false}, {"never", &never, false}, {"always", &always, true}};
  for (const pause_case& c : cases) {
    SCOPED_TRACE(c.name);
    vl_render_device& device = new_device();
    int calls = 0;
    run_progressive(device, c.pause, 100, calls);
    EXPECT_EQ(renderer->state, pdf_progressive_renderer::state_done);
    if (c.several_calls)
      EXPECT_GT(calls, 2);
    else
      EXPECT_EQ(calls, 1);
    EXPECT_EQ(pixels(device), expected);
  }
  // Asked once per hundred objects: 251 objects give two questions.
  EXPECT_EQ(never.asked, 2);
}

TEST_F(render_context_test, a_page_still_being_parsed_is_drawn_in_steps_without_redrawing) {
  set_contents(squares(250));
  load_page();
  start_parse();
  pdf_render_context& ctx = page_context();
  probe_driver& probe = new_probe();
  always_pause pause;
  renderer = std::make_unique<pdf_progressive_renderer>();
  renderer->start(&ctx, devices.back().get(), nullptr, false);
  int drawn_before = -1;
  int calls = 0;
  bool drew_while_parsing = false;
  while (renderer->state == pdf_progressive_renderer::state_to_be_continued && calls < 100) {
    renderer->continue_render(&pause);
    ++calls;
    if (page->parse_state != 2 && probe.paths > 0 && probe.paths < 250) drew_while_parsing = true;
    EXPECT_GE(probe.paths, drawn_before);
    drawn_before = probe.paths;
  }
  EXPECT_EQ(renderer->state, pdf_progressive_renderer::state_done);
  EXPECT_TRUE(drew_while_parsing);
  // Each object drawn once: the render resumed after the last one drawn.
  EXPECT_EQ(probe.paths, 250);
  EXPECT_EQ(page->get_object_count(), 250);
}

TEST_F(render_context_test, an_image_draw_that_pauses_is_continued_not_restarted) {
  // Images of a million pixels or more are drawn in steps.
  constexpr int side = 1000;
  std::string data(static_cast<size_t>(side) * side * 3, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i / 3 % 251 + i % 3 * 60);
  page_resource(
      "XObject", "I",
      add_stream("<< /Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceRGB "
                 "/BitsPerComponent 8 >>",
                 data));
  // Rotated and plain.
  set_contents("q 60 20 -20 60 30 10 cm /I Do Q q 40 0 0 40 5 55 cm /I Do Q");
  load_page().parse_content();
  pdf_render_context& ctx = page_context(200);
  vl_render_device& one_shot = new_device(200);
  ctx.render(&one_shot, nullptr, nullptr, nullptr);

  probe_driver& probe = new_probe(200);
  always_pause pause;
  int calls = 0;
  run_progressive(*devices.back(), &pause, 100000, calls);
  EXPECT_EQ(renderer->state, pdf_progressive_renderer::state_done);
  EXPECT_GT(calls, 10);
  // One driver job per image, continued across the calls.
  EXPECT_LE(probe.image_starts, 2);
  EXPECT_GT(probe.image_continues, 10);
  EXPECT_EQ(pixels(*devices.back()), pixels(one_shot));
}

TEST_F(render_context_test, forms_ask_the_pause_right_after_them) {
  page_resource("XObject", "F",
                add_stream("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "0 0 5 5 re f"));
  set_contents("/F Do /F Do 0 0 1 1 re f");
  load_page().parse_content();
  page_context();
  never_pause pause;
  vl_render_device& device = new_device();
  int calls = 0;
  run_progressive(device, &pause, 10, calls);
  EXPECT_EQ(renderer->state, pdf_progressive_renderer::state_done);
  EXPECT_EQ(pause.asked, 2);
}

TEST_F(render_context_test, stop_restores_the_saved_clip_and_drop_deletes_drawn_objects) {
  set_contents(squares(150) + "q 10 10 20 20 re W n " + squares(150) + " Q");
  load_page().parse_content();
  pdf_render_context& ctx = page_context();
  vl_render_device& device = new_device();
  const vl_rect whole = device.clip_box;
  always_pause pause;
  renderer = std::make_unique<pdf_progressive_renderer>();
  renderer->start(&ctx, &device, nullptr, false);
  // Into the clipped part of the content.
  for (int i = 0; i < 2; ++i) renderer->continue_render(&pause);
  ASSERT_EQ(renderer->state, pdf_progressive_renderer::state_to_be_continued);
  EXPECT_NE(device.clip_box, whole);
  renderer->stop();
  EXPECT_EQ(renderer->state, pdf_progressive_renderer::state_ready);
  EXPECT_EQ(device.clip_box, whole);
  EXPECT_EQ(renderer->status, nullptr);

  int calls = 0;
  run_progressive(device, nullptr, 5, calls, true);
  EXPECT_EQ(renderer->state, pdf_progressive_renderer::state_done);
  int left = 0;
  for (auto* n = page->objects.head; n; n = n->next) left += n->data != nullptr;
  EXPECT_EQ(left, 0);
}

TEST_F(render_context_test, a_missing_context_or_device_fails_the_job) {
  pdf_progressive_renderer job;
  vl_render_device& device = new_device();
  job.start(nullptr, &device, nullptr, false);
  EXPECT_EQ(job.state, pdf_progressive_renderer::state_failed);
  job.continue_render(nullptr);
  EXPECT_EQ(job.state, pdf_progressive_renderer::state_failed);
}

TEST_F(render_context_test, a_stop_object_in_the_first_layer_ends_the_whole_render) {
  set_contents("1 0 0 rg 0 0 50 100 re f 0 0 1 rg 50 0 50 100 re f");
  load_page().parse_content();
  pdf_render_context& ctx = page_context();
  pdf_page_objects second;
  interpret(second, "0 1 0 rg 0 0 100 10 re f", vl_float_rect(0, 100, 0, 100));
  if (HasFatalFailure()) return;
  const vl_matrix m = page_matrix();
  ASSERT_TRUE(ctx.append_layer(&second, &m));
  pdf_pageobject* stop = objects_of(*page)[1];

  vl_render_device& device = new_device();
  ctx.render(&device, stop, nullptr, nullptr);
  EXPECT_EQ(at(device, 25, 50), 0xFF0000u);
  EXPECT_EQ(at(device, 75, 50), 0xFFFFFFu);  // the stop object
  EXPECT_EQ(at(device, 25, 5), 0xFF0000u);   // the later layer is not drawn

  vl_render_device& all = new_device();
  ctx.render(&all, nullptr, nullptr, nullptr);
  EXPECT_EQ(at(all, 75, 50), 0x0000FFu);
  EXPECT_EQ(at(all, 25, 5), 0x00FF00u);
  second.release_objects();
}

// Paints the whole device in one colour.
class flat_background final : public pdf_render_background {
 public:
  void draw(vl_render_device* device, const vl_matrix*) override {
    device->fill_rect(vl_rect(0, 0, device->width, device->height), 0xFF00FFFFu);
  }
};

TEST_F(render_context_test, render_to_bitmap_draws_the_background_then_the_layers) {
  set_contents("1 0 0 rg 0 0 50 100 re f");
  load_page().parse_content();
  pdf_render_context& ctx = page_context();
  for (bool with_background : {false, true}) {
    SCOPED_TRACE(with_background);
    flat_background background;
    ctx.background = with_background ? &background : nullptr;
    vl_dib bitmap;
    ASSERT_TRUE(bitmap.create(page_size, page_size, VL_DIB_RGB));
    bitmap.clear(0);
    ASSERT_TRUE(ctx.render_to_bitmap(&bitmap, nullptr, nullptr, nullptr));
    EXPECT_EQ(bitmap.get_pixel(25, 50) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(bitmap.get_pixel(75, 50) & 0xFFFFFF, with_background ? 0x00FFFFu : 0xFFFFFFu);
  }
}

TEST_F(render_context_test, draw_content_draws_snippets_and_leaves_the_context_usable) {
  load_page();
  pdf_render_context ctx(page);
  const vl_matrix m = page_matrix();
  const char snippet[] = "1 0 0 rg 0 0 50 50 re f 0 0 1 rg 50 50 50 50 re f";
  struct snippet_case {
    int32_t length;
    bool second_square;
  };
  // -1: zero-terminated; a shorter length cuts the snippet.
  const snippet_case cases[] = {{-1, true}, {24, false}, {0, false}};
  for (const snippet_case& c : cases) {
    SCOPED_TRACE(c.length);
    vl_render_device& device = new_device();
    ctx.draw_content(&device, snippet, c.length, &m);
    EXPECT_EQ(at(device, 25, 25), c.length ? 0xFF0000u : 0xFFFFFFu);
    EXPECT_EQ(at(device, 75, 75), c.second_square ? 0x0000FFu : 0xFFFFFFu);
    EXPECT_EQ(ctx.get_layer_count(), 0);
  }
  // The snippets' holders are gone, the context still renders.
  set_contents("0 1 0 rg 0 0 10 10 re f");
  load_page().parse_content();
  ASSERT_TRUE(ctx.append_layer(page, &m));
  vl_render_device& device = new_device();
  ctx.draw_content(&device, "0 0 1 rg 90 90 10 10 re f", -1, &m);
  EXPECT_EQ(at(device, 5, 5), 0x00FF00u);
  EXPECT_EQ(at(device, 95, 95), 0x0000FFu);
  vl_render_device& again = new_device();
  ctx.render(&again, nullptr, nullptr, nullptr);
  EXPECT_EQ(at(again, 5, 5), 0x00FF00u);
  EXPECT_EQ(at(again, 95, 95), 0xFFFFFFu);
}

TEST_F(render_context_test, append_layer_and_render_draws_every_layer) {
  set_contents("1 0 0 rg 0 0 50 100 re f");
  load_page().parse_content();
  pdf_render_context& ctx = page_context();
  pdf_page_objects appearance;
  interpret(appearance, "0 0 1 rg 0 0 10 10 re f", vl_float_rect(0, 10, 0, 10));
  if (HasFatalFailure()) return;
  vl_render_device& device = new_device();
  // Appearance space to device: 10 units over the right half.
  const vl_matrix m(5, 0, 0, -10, 50, 100);
  ctx.append_layer_and_render(&device, &appearance, &m, nullptr);
  EXPECT_EQ(ctx.get_layer_count(), 2);
  EXPECT_EQ(at(device, 25, 50), 0xFF0000u);
  EXPECT_EQ(at(device, 75, 50), 0x0000FFu);
  appearance.release_objects();
}

// A triangle the probe refuses to draw goes through the buffered fallback.
struct fallback_case {
  const char* name;
  int32_t caps_removed;
  int32_t horz_mm;  // 0: no resolution known
  int32_t device_size;
  int expected_paths;      // calls reaching the probe
  int expected_stretches;  // buffers put onto the device
  int buffer_width;        // 0: not checked
};

TEST_F(render_context_test, refused_objects_are_drawn_through_a_buffer_once) {
  const fallback_case cases[] = {
      // Reads back its bits: drawn again directly, and the second refusal
      // does not fall back again.
      {"direct", 0, 0, 100, 2, 0, 0},
      // No read-back: an off-screen buffer of the object's rectangle.
      {"buffer", VL_RC_GET_BITS, 0, 100, 1, 1, 80},
      // 100 px over 4 mm is 635 dpi: the buffer is capped to 300 dpi.
      {"dpi cap", VL_RC_GET_BITS, 4, 100, 1, 1, 37},
      // 40 pixels per page point: a 3200-pixel square of 3 bytes a pixel
      // exceeds 10 MB and is halved once.
      {"10 MB", VL_RC_GET_BITS, 0, 4000, 1, 1, 40},
  };
  set_contents("0 0 1 rg 10 10 m 90 10 l 50 90 l f");
  load_page().parse_content();
  for (const fallback_case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf_render_context& ctx = page_context(c.device_size);
    probe_driver& probe = new_probe(c.device_size);
    probe.caps_removed = c.caps_removed;
    probe.horz_mm = probe.vert_mm = c.horz_mm;
    probe.refuse_paths = true;
    vl_render_device& device = *devices.back();
    device.set_device_driver(device.driver);  // caps read again
    ctx.render(&device, nullptr, nullptr, nullptr);
    EXPECT_EQ(probe.paths, c.expected_paths);
    EXPECT_EQ(probe.stretches, c.expected_stretches);
    if (c.buffer_width) {
      EXPECT_NEAR(probe.stretched_width, c.buffer_width * c.device_size / 100, 2);
      EXPECT_LE(probe.stretched_bytes, 0xA00000);
      // Drawn through the buffer: the triangle's middle is blue.
      const int mid = c.device_size / 2;
      EXPECT_EQ(bitmap_of(device).get_pixel(mid, mid) & 0xFFFFFF, 0x0000FFu);
    }
  }
}

// A Multiply square over an orange backdrop on display and printing-class
// devices with and without blending and read-back.
struct blend_device_case {
  const char* name;
  int32_t device_class;
  int32_t caps_removed;
  uint32_t centre;  // the blend result, or the plain colour where only that is left
  int bitmaps_set;  // off-screen results put onto the device
  int stretches;
};

TEST_F(render_context_test, blended_objects_on_display_and_printing_devices) {
  page_resource("ExtGState", "B", add(ops::dict("<< /Type /ExtGState /BM /Multiply >>")));
  set_contents("0.8 0.4 0.2 rg 0 0 100 100 re f /B gs 0.5 0.6 1 rg 25 25 50 50 re f");
  load_page().parse_content();
  const blend_device_case cases[] = {
      {"display", 1, 0, 0x663D33, 1, 0},
      // Handed to the device as a path with its blend type, no off-screen
      // bitmap (the probe's rasteriser paints it plainly).
      {"printer blending itself", 2, 0, 0x8099FF, 0, 0},
      // Read back and drawn again directly: the plain colour.
      {"printer without blending", 2, VL_RC_BLEND_MODE, 0x8099FF, 0, 0},
      {"printer without blending or read-back", 2, VL_RC_BLEND_MODE | VL_RC_GET_BITS, 0x663D33, 0, 1},
  };
  for (const blend_device_case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf_render_context& ctx = page_context();
    probe_driver& probe = new_probe();
    probe.device_class = c.device_class;
    probe.caps_removed = c.caps_removed;
    vl_render_device& device = *devices.back();
    device.set_device_driver(device.driver);
    ctx.render(&device, nullptr, nullptr, nullptr);
    const uint32_t centre = at(device, 50, 50);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(static_cast<int>(centre >> shift & 0xFF), static_cast<int>(c.centre >> shift & 0xFF), 1);
    EXPECT_EQ(at(device, 10, 10), 0xCC6633u);
    EXPECT_EQ(probe.bitmaps_set, c.bitmaps_set);
    EXPECT_EQ(probe.stretches, c.stretches);
  }
}

}  // namespace
