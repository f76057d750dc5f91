// Signature appearance windows and the image window: date texts, image
// sizes, creation failures, layout inside the rectangle and its growth,
// device drawing against the form XObject the windows write (checked by
// qpdf, pdfimages and pdftoppm), recorded samples, and the image window's
// form with opacity.
// The writer's helpers come before any Qt header (Qt's "slots" keyword).
#include "engine/pdf/tests/writer_test_support.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/render/pdf_content_generator.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_signature.h"
#include "reader/framework/widgets/wnd/tests/wnd_test_support.h"

using namespace wndtest;

namespace {

vl_widestring w16(const char16_t* t) { return vl_widestring(vl_widestring_view(t)); }

struct dib_holder {
  vl_dib* dib = vl_new<vl_dib>();
  ~dib_holder() { vl_delete(dib); }
};

// A red disc on a transparent square, size x size.
void make_seal(dib_holder& h, int size) {
  ASSERT_TRUE(h.dib->create(size, size, VL_DIB_ARGB));
  h.dib->clear(0x00FFFFFF);
  const float c = (size - 1) / 2.0f, r = size / 2.0f - 1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((x - c) * (x - c) + (y - c) * (y - c) <= r * r) h.dib->set_pixel(x, y, 0xFFE00000);
}

class signature_test : public font_map_test {
 protected:
  void SetUp() override {
    font_map_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    date.year = 2024;
    date.month = 3;
    date.day = 7;
    date.hour = 9;
    date.minute = 5;
    date.second = 33;
    date.set_offset_minutes(8 * 60);
  }
  void compose(CPDW_SignatureAppearance& w, bool side_by_side, const vl_dib* seal) {
    w.SetNameTexts(w16(u"Dr. Ada Byron"), w16(u"ada@example.org"));
    w.SetDate(date, true);
    w.SetSideBySide(side_by_side);
    w.SetText(w16(u"Approved"));
    w.SetShowReviewText(true);
    w.SetReviewText(w16(u"Reviewed"));
    if (seal) w.SetSealImage(seal, 72, 72);
  }
  pdf_datetime date;
  const CPDW_Color black{CPDW_Color::kind_rgb, 0, 0, 0};
};

TEST_F(signature_test, date_texts_and_image_sizes) {
  // The local time of an instant in Shanghai.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  pdf_datetime local;
  local.set_from_seconds_local(1709773533);  // 2024-03-07 01:05:33 UTC
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();

  CPDW_SignatureAppearanceDefault d;
  CPDW_SignatureAppearanceAdvanced a;
  ASSERT_TRUE(d.Create({0, 200, 0, 80}, map.get(), black, nullptr));
  ASSERT_TRUE(a.Create({0, 200, 0, 80}, map.get(), black, nullptr));
  d.SetDate(local, true);
  a.SetDate(local, true);
  EXPECT_EQ(PDW_ToU16(d.GetDateText()), u"2024-03-07 09:05");
  EXPECT_EQ(PDW_ToU16(a.GetDateText()), u"2024-03-07 09:05:33+08:00");
  pdf_datetime west = date;
  west.set_offset_minutes(-(5 * 60 + 30));
  a.SetDate(west, true);
  EXPECT_EQ(PDW_ToU16(a.GetDateText()), u"2024-03-07 09:05:33-05:30");

  dib_holder seal;
  ASSERT_TRUE(seal.dib->create(600, 300, VL_DIB_RGB));
  seal.dib->clear(0xFF00FF00);
  struct dpi_case {
    float x, y, w, h;
  } cases[] = {{300, 300, 144, 72}, {0, -5, 600, 300}, {150, 600, 288, 36}};
  for (const dpi_case& c : cases) {
    d.SetSealImage(seal.dib, c.x, c.y);
    d.SetHandwritingImage(seal.dib, c.x, c.y);
    EXPECT_FLOAT_EQ(d.GetSealImageSize().x, c.w);
    EXPECT_FLOAT_EQ(d.GetSealImageSize().y, c.h);
    EXPECT_FLOAT_EQ(d.GetHandwritingImageSize().x, c.w);
  }
}

TEST_F(signature_test, create_fails_for_an_empty_rectangle_or_no_font_map) {
  CPDW_SignatureAppearanceDefault empty, no_map, ok;
  EXPECT_FALSE(empty.Create({10, 10, 0, 50}, map.get(), black, nullptr));
  EXPECT_FALSE(no_map.Create({0, 100, 0, 50}, nullptr, black, nullptr));
  EXPECT_TRUE(ok.Create({0, 100, 0, 50}, map.get(), black, nullptr));
  for (CPDW_SignatureAppearance* w : {static_cast<CPDW_SignatureAppearance*>(&empty), static_cast<CPDW_SignatureAppearance*>(&no_map)}) {
    compose(*w, false, nullptr);
    test_device dev(100, 50);
    const vl_matrix flip = flip_matrix(50);
    w->DrawAppearance(&dev.device, &flip);
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x) ASSERT_EQ(dev.at(x, y), 0xFFFFFFu);
  }
  // An empty bitmap draws no image and is no failure.
  dib_holder none;
  ok.SetSealImage(none.dib, 300, 300);
  EXPECT_FLOAT_EQ(ok.GetSealImageSize().x, 0);
}

TEST_F(signature_test, fit_rect_grows_right_and_bottom_with_content) {
  CPDW_SignatureAppearanceDefault w;
  ASSERT_TRUE(w.Create({0, 40, 0, 10}, map.get(), black, nullptr));
  dib_holder seal;
  make_seal(seal, 60);
  const vl_float_rect start(100, 140, 500, 510);
  const vl_float_rect bare = w.FitRect(start);
  compose(w, true, seal.dib);
  const vl_float_rect side = w.FitRect(start);
  EXPECT_FLOAT_EQ(side.left, 100);
  EXPECT_FLOAT_EQ(side.top, 510);
  EXPECT_GT(side.right, 160);  // seal width plus text
  EXPECT_LT(side.bottom, 450);
  w.SetSideBySide(false);
  const vl_float_rect stacked = w.FitRect(start);
  EXPECT_LT(stacked.bottom, side.bottom);  // the text goes below the seal
  EXPECT_FLOAT_EQ(bare.right, 140);
  // A large rectangle is left as it is.
  const vl_float_rect big(0, 1000, 0, 1000);
  const vl_float_rect same = w.FitRect(big);
  EXPECT_EQ(same, big);
}

// The texts a window 200 pt wide writes at several heights: the sizes
// after "Tf" and whether each text is there. Tall enough, all at 10.5;
// lower, a smaller font with every line; lower still, the name lines go
// from the last (date, then e-mail, then name) while the reason stays.
TEST_F(signature_test, low_windows_shrink_the_font_then_drop_name_lines_from_the_last) {
  struct layout_case {
    float height;
    bool full_size, name, mail, date;
  };
  const layout_case cases[] = {
      {80, true, true, true, true},  {40, false, true, true, true}, {20, false, true, true, false},
      {14, false, true, false, false}, {8, false, false, false, false},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.height);
    CPDW_SignatureAppearanceAdvanced w;
    ASSERT_TRUE(w.Create({0, 200, 0, c.height}, map.get(), black, nullptr));
    w.SetNameTexts(w16(u"Dr. Ada Byron"), w16(u"ada@example.org"));
    w.SetDate(date, true);
    w.SetText(w16(u"Approved visit 3"));
    std::string out;
    w.GetThisAppearanceStream(out);
    std::vector<double> sizes;
    for (size_t at = out.find(" Tf"); at != std::string::npos; at = out.find(" Tf", at + 3)) {
      const size_t start = out.rfind(' ', at - 1);
      sizes.push_back(std::atof(out.substr(start + 1, at - start - 1).c_str()));
    }
    ASSERT_FALSE(sizes.empty()) << out;
    for (double size : sizes) {
      if (c.full_size) EXPECT_DOUBLE_EQ(size, 10.5) << out;
      else EXPECT_LT(size, 10.5) << out;
      EXPECT_GE(size, 4.0) << out;
    }
    EXPECT_NE(out.find("Approved visit 3"), std::string::npos) << out;
    EXPECT_EQ(out.find("Dr. Ada Byron") != std::string::npos, c.name) << out;
    EXPECT_EQ(out.find("ada@example.org") != std::string::npos, c.mail) << out;
    EXPECT_EQ(out.find("2024-03-07") != std::string::npos, c.date) << out;
  }
}

// A binary PPM's pixels as RGB words.
std::optional<std::vector<uint32_t>> read_ppm(const std::string& bytes, int& w, int& h) {
  std::istringstream in(bytes);
  std::string magic;
  int max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return std::nullopt;
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (auto& p : px) {
    unsigned char rgb[3];
    if (!in.read(reinterpret_cast<char*>(rgb), 3)) return std::nullopt;
    p = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
  }
  return px;
}

// The window drawn into a form XObject, as the signature module makes it,
// on a new first page of the form's size: the saved file's bytes, or none
// when a step failed. The form's stream and the image objects the drawing
// wrote are given back. On a page turned a quarter (`rotate` 90 or 270) the
// form and the page lie across (H wide, W high) and the window, laid out
// upright W wide, is drawn through the turn the module uses, so that the
// page shows it upright.
std::optional<std::string> page_showing(CPDW_SignatureAppearance& w, pdf_document* doc, float W, float H,
                                        pdf_object_stream** seal_out, pdf_object_stream** hand_out,
                                        pdf_object_stream** form_stream = nullptr, int rotate = 0) {
  const bool across = rotate % 180 != 0;
  const vl_float_rect box = across ? vl_float_rect(0, H, 0, W) : vl_float_rect(0, W, 0, H);
  pdf_object_dictionary* dict = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_name(dict, "Type", widgettest::b("XObject"));
  (void)pdf_object_dictionary::set_at_name(dict, "Subtype", widgettest::b("Form"));
  (void)pdf_object_dictionary::set_at_rect(dict, "BBox", box);
  pdf_object_dictionary* res = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(res, "XObject", pdf_new_dictionary());
  (void)pdf_object_dictionary::set_at(dict, "Resources", res);
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  dict->parent = stream;
  const uint32_t form_number = doc->add_indirect_object(stream);
  if (form_number == 0) return std::nullopt;
  if (form_stream) *form_stream = stream;
  auto form = std::make_unique<pdf_form_xobject>(doc, nullptr, stream);
  form->parse_content(nullptr, nullptr, 0, 0);
  bool generated = w.DrawToForm(form.get(), doc, rotate ? RF_MakeRotationMatrix(rotate, box) : vl_matrix(), seal_out,
                                hand_out);
  if (generated) {
    pdf_content_generator generator(form.get());
    generated = generator.generate_content();
  }
  form->release_objects();
  if (!generated) return std::nullopt;
  pdf_object_dictionary* page = doc->create_new_page(0);
  if (!page) return std::nullopt;
  (void)pdf_object_dictionary::set_at_rect(page, "MediaBox", box);
  if (rotate) (void)pdf_object_dictionary::set_at_integer(page, "Rotate", rotate);
  pdf_object_dictionary* page_res = pdf_new_dictionary();
  pdf_object_dictionary* xobjects = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_reference(xobjects, "Fm0", doc, form_number);
  (void)pdf_object_dictionary::set_at(page_res, "XObject", xobjects);
  (void)pdf_object_dictionary::set_at(page, "Resources", page_res);
  pdf_object_stream* contents = doc->prepare_page_contents(page);
  const std::string ops = "/Fm0 Do";
  if (!contents ||
      !pdf_object_stream::set_data(contents, reinterpret_cast<const uint8_t*>(ops.data()), int32_t(ops.size()), false))
    return std::nullopt;
  return writertest::save(doc, 0);
}

TEST_F(signature_test, form_xobject_matches_the_device_drawing_and_passes_the_peer_tools) {
  dib_holder seal, hand;
  make_seal(seal, 60);
  ASSERT_TRUE(hand.dib->create(80, 20, VL_DIB_8BPP_RGB));
  hand.dib->clear(0xFF404040);
  CPDW_SignatureAppearanceDefault w;
  const float W = 200, H = 80;
  ASSERT_TRUE(w.Create({0, W, 0, H}, map.get(), black, nullptr));
  compose(w, true, seal.dib);
  w.SetHandwritingImage(hand.dib, 72, 72);

  pdf_document* doc = &m->doc;
  pdf_object_stream* seal_out = nullptr;
  pdf_object_stream* hand_out = nullptr;
  pdf_object_stream* stream = nullptr;
  const std::optional<std::string> bytes = page_showing(w, doc, W, H, &seal_out, &hand_out, &stream);
  ASSERT_TRUE(bytes);
  ASSERT_NE(seal_out, nullptr);
  ASSERT_NE(hand_out, nullptr);
  EXPECT_NE(pdf_object_dictionary::get_element(seal_out->dict, "SMask"), nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_element(hand_out->dict, "SMask"), nullptr);
  EXPECT_QPDF_CLEAN(*bytes);
  // A second drawing reuses the image objects: a big seal is written once.
  {
    pdf_form_xobject again(doc, nullptr, stream);
    pdf_object_stream* seal_again = nullptr;
    ASSERT_TRUE(w.DrawToForm(&again, doc, vl_matrix(), &seal_again, nullptr));
    EXPECT_EQ(seal_again, seal_out);
    again.release_objects();
  }

  // Compared at 144 dpi: at 1 px per point the few pixels of glyph and
  // image edges, where the two rasterizers differ, weigh too much.
  test_device dev{int(W) * 2, int(H) * 2};
  const vl_matrix scaled(2, 0, 0, -2, 0, 2 * H);
  w.DrawAppearance(&dev.device, &scaled);
  EXPECT_EQ(dev.at(60, 60), 0xE00000u);  // the seal's disc
  EXPECT_EQ(dev.at(2, 2), 0xFFFFFFu);    // its transparent corner

  const std::string path = writertest::temp("signature.pdf");
  pdftest::write_file(path, *bytes);
  if (writertest::have_tool("pdfimages")) {
    const std::string list = pdftest::run("pdfimages -list '" + path + "' 2>&1").value_or("");
    EXPECT_NE(list.find("smask"), std::string::npos) << list;
  }
  if (writertest::have_tool("pdftoppm")) {
    const std::string ppm = pdftest::run("pdftoppm -r 144 '" + path + "' 2>/dev/null").value_or("");
    int pw = 0, ph = 0;
    auto px = read_ppm(ppm, pw, ph);
    ASSERT_TRUE(px) << "pdftoppm gave no picture";
    ASSERT_EQ(pw, int(W) * 2);
    ASSERT_EQ(ph, int(H) * 2);
    double sum = 0;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x)
        for (int s : {0, 8, 16})
          sum += std::abs(int((*px)[size_t(y * pw + x)] >> s & 0xFF) - int(dev.at(x, y) >> s & 0xFF));
    EXPECT_LE(sum / (pw * ph * 3), 3.0);
  }
  std::remove(path.c_str());
}

// Narrow signature fields: lines break only between words, and a word
// wider than the field makes the font smaller instead of being split, as
// pdftotext finds the words of the drawn appearance; also where the field
// lies across a page turned by /Rotate 270 (its width as the page shows it).
TEST_F(signature_test, narrow_windows_break_lines_between_words) {
  if (!writertest::have_tool("pdftotext")) {
    if (std::getenv("CI")) ADD_FAILURE() << "missing tool pdftotext";
    GTEST_SKIP();
  }
  const std::set<std::string> whole = {"Dr.", "Ada", "Byron", "ada@example.org", "Approved", "visit"};
  struct narrow_case {
    float width;
    int rotate;
  };
  for (const narrow_case n : {narrow_case{40, 0}, narrow_case{20, 0}, narrow_case{40, 270}, narrow_case{20, 270}}) {
    const float width = n.width;
    SCOPED_TRACE(std::to_string(width) + " wide, /Rotate " + std::to_string(n.rotate));
    CPDW_SignatureAppearanceAdvanced w;
    const float H = 160;
    ASSERT_TRUE(w.Create({0, width, 0, H}, map.get(), black, nullptr));
    w.SetNameTexts(w16(u"Dr. Ada Byron"), w16(u"ada@example.org"));
    w.SetDate(date, true);
    w.SetText(w16(u"Approved visit"));
    const std::optional<std::string> bytes = page_showing(w, &m->doc, width, H, nullptr, nullptr, nullptr, n.rotate);
    ASSERT_TRUE(bytes);
    const std::string path = writertest::temp("narrow-signature.pdf");
    pdftest::write_file(path, *bytes);
    const std::string html = pdftest::run("pdftotext -f 1 -l 1 -bbox '" + path + "' - 2>/dev/null").value_or("");
    std::remove(path.c_str());
    std::vector<std::string> words;
    for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
      const size_t open = html.find('>', at), close = html.find("</word>", at);
      if (open != std::string::npos && close != std::string::npos) words.push_back(html.substr(open + 1, close - open - 1));
    }
    ASSERT_FALSE(words.empty()) << html;
    // The page shows the field upright: pdftotext gives the words where the
    // turned page shows them (its page size stays the unturned one), and the
    // longest word runs across the field's width, wider than high.
    double page_width = 0, page_height = 0;
    const size_t page_at = html.find("<page ");
    ASSERT_NE(page_at, std::string::npos) << html;
    ASSERT_EQ(std::sscanf(html.c_str() + page_at, "<page width=\"%lf\" height=\"%lf\"", &page_width, &page_height), 2)
        << html;
    EXPECT_NEAR(page_width, n.rotate ? H : width, 0.5) << html;
    EXPECT_NEAR(page_height, n.rotate ? width : H, 0.5) << html;
    const size_t approved = html.find(">Approved</word>");
    ASSERT_NE(approved, std::string::npos) << html;
    double box[4] = {0, 0, 0, 0};
    ASSERT_EQ(std::sscanf(html.c_str() + html.rfind("<word ", approved),
                          "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &box[0], &box[1], &box[2], &box[3]),
              4)
        << html;
    EXPECT_GT(box[2] - box[0], box[3] - box[1]) << html;
    EXPECT_LE(box[2], width + 0.5) << html;
    bool main = false;
    for (const std::string& word : words) {
      main = main || word == "Approved";
      // A word of the texts, or the date or the time kept whole.
      const bool digits = std::all_of(word.begin(), word.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '+' || c == '\'';
      });
      const bool dateOrTime = digits && (word.size() == 10 || word.size() == 8 || word[0] == '+');
      EXPECT_TRUE(whole.count(word) || dateOrTime) << word << " in " << html;
    }
    EXPECT_TRUE(main) << html;
  }
}

// The signing dialogs' preview: a host widget paints the window through a
// device over its image; the grab shows the device's pixels.
TEST_F(signature_test, preview_in_a_host_widget) {
  EnsureApplication();
  dib_holder seal;
  make_seal(seal, 40);
  CPDW_SignatureAppearanceDefault w;
  ASSERT_TRUE(w.Create({0, 160, 0, 60}, map.get(), black, nullptr));
  compose(w, true, seal.dib);
  class preview : public QWidget {
   public:
    explicit preview(CPDW_Wnd* w) : w_(w) { resize(160, 60); }
    void paintEvent(QPaintEvent*) override {
      QImage image(size(), QImage::Format_ARGB32);
      image.fill(Qt::white);
      vl_dib dib;
      vl_render_device device;
      if (dib.create(160, 60, VL_DIB_ARGB, image.bits(), image.bytesPerLine()) &&
          device.attach(&dib, 0, 0, nullptr, false)) {
        const vl_matrix m = flip_matrix(60);
        w_->DrawAppearance(&device, &m);
      }
      QPainter(this).drawImage(0, 0, image);
    }
    CPDW_Wnd* w_;
  } host(&w);
  const QImage grabbed = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  test_device dev(160, 60);
  const vl_matrix m = flip_matrix(60);
  w.DrawAppearance(&dev.device, &m);
  EXPECT_EQ(dev.at(20, 20), 0xE00000u);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 160; ++x) ASSERT_EQ(grabbed.pixel(x, y) & 0xFFFFFF, dev.at(x, y)) << x << "," << y;
}

TEST_F(signature_test, moving_resets_and_repaints) {
  fake_system_handler sh;
  CPDW_SignatureAppearanceAdvanced w;
  ASSERT_TRUE(w.Create({0, 100, 0, 40}, map.get(), black, nullptr));
  compose(w, false, nullptr);
  std::string before;
  w.GetAppearanceStream(before);
  w.Move({0, 300, 0, 120}, false, true);
  std::string after;
  w.GetAppearanceStream(after);
  EXPECT_NE(before, after);  // laid out again for the new box
  EXPECT_EQ(w.GetWindowRect(), vl_float_rect(0, 300, 0, 120));
}

// Recorded samples: a later change to a signed appearance shows up here.
// VL_RECORD_SAMPLES=1 writes them anew.
TEST_F(signature_test, rendered_samples_match_the_recorded_ones) {
  dib_holder seal;
  make_seal(seal, 40);
  CPDW_SignatureAppearanceDefault d;
  CPDW_SignatureAppearanceAdvanced a;
  struct sample {
    const char* file;
    CPDW_SignatureAppearance* window;
    bool side;
  } samples[] = {{"signature_default.ppm", &d, true}, {"signature_advanced.ppm", &a, false}};
  for (const sample& s : samples) {
    SCOPED_TRACE(s.file);
    ASSERT_TRUE(s.window->Create({0, 160, 0, 90}, map.get(), black, nullptr));
    compose(*s.window, s.side, seal.dib);
    test_device dev(160, 90);
    const vl_matrix flip = flip_matrix(90);
    s.window->DrawAppearance(&dev.device, &flip);
    std::string ppm = "P6\n160 90\n255\n";
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x) {
        const uint32_t c = dev.at(x, y);
        ppm += char(c >> 16 & 0xFF);
        ppm += char(c >> 8 & 0xFF);
        ppm += char(c & 0xFF);
      }
    const std::string path = std::string(VL_TEST_SOURCE_DIR) + "/data/" + s.file;
    if (std::getenv("VL_RECORD_SAMPLES")) pdftest::write_file(path, ppm);
    int w = 0, h = 0;
    auto recorded = read_ppm(pdftest::read_file(path), w, h);
    ASSERT_TRUE(recorded) << path;
    ASSERT_EQ(w, 160);
    int differing = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x)
        if (!near_color((*recorded)[size_t(y * 160 + x)], dev.at(x, y), 8)) ++differing;
    EXPECT_LE(differing, 20);
  }
}

TEST_F(signature_test, image_window_form_opacity_and_one_image_object) {
  CPDW_ImageEdit w;
  PDW_CreateParam p;
  p.document = &m->doc;
  p.rect = vl_float_rect(0, 50, 0, 30);
  p.flags = 0x24000000;
  w.Create(p);
  ASSERT_TRUE(w.IsValid());
  // Without an image: an empty form.
  pdf_object_stream* empty = w.GetAppearanceStream();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(empty->dict, "Resources"), "XObject"), nullptr);

  dib_holder argb;
  make_seal(argb, 20);
  w.SetImage(argb.dib, 96, 96);
  struct opacity_case {
    float set, expected;
    bool state;
  } cases[] = {{0.5f, 0.5f, true}, {1.0f, 1.0f, false}, {NAN, 1.0f, false}, {7.0f, 1.0f, false}, {-2.0f, 0.0f, true}};
  uint32_t image_number = 0;
  for (const opacity_case& c : cases) {
    SCOPED_TRACE(c.set);
    w.SetOpacity(c.set);
    EXPECT_FLOAT_EQ(w.GetOpacity(), c.expected);
    pdf_object_stream* s = w.GetAppearanceStream();
    ASSERT_NE(s, nullptr);
    pdf_object_dictionary* res = pdf_object_dictionary::get_dict(s->dict, "Resources");
    pdf_object_dictionary* states = pdf_object_dictionary::get_dict(res, "ExtGState");
    EXPECT_EQ(states != nullptr, c.state);
    if (states) {
      EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(pdf_object_dictionary::get_dict(states, "E1"), "ca"), c.expected);
    }
    const std::string content(reinterpret_cast<char*>(s->data_buffer), size_t(s->data_length));
    EXPECT_NE(content.find("/Im0 Do"), std::string::npos);
    EXPECT_EQ(content.find("/E1 gs") != std::string::npos, c.state);
    // One image object for the bitmap, however often the form is made.
    if (!image_number) image_number = w.GetImageObjNum();
    EXPECT_EQ(w.GetImageObjNum(), image_number);
  }
  // The same pixels set again (another copy of the bitmap) keep the image
  // object; other pixels get a new one.
  dib_holder again;
  make_seal(again, 20);
  w.SetImage(again.dib, 96, 96);
  ASSERT_NE(w.GetAppearanceStream(), nullptr);
  EXPECT_EQ(w.GetImageObjNum(), image_number);
  dib_holder other;
  make_seal(other, 21);
  w.SetImage(other.dib, 96, 96);
  ASSERT_NE(w.GetAppearanceStream(), nullptr);
  EXPECT_NE(w.GetImageObjNum(), image_number);
  w.SetImage(argb.dib, 96, 96);
  ASSERT_NE(w.GetAppearanceStream(), nullptr);
  image_number = w.GetImageObjNum();

  // The image over the box on a device.
  w.SetOpacity(1);
  test_device dev(50, 30);
  const vl_matrix flip = flip_matrix(30);
  w.DrawAppearance(&dev.device, &flip);
  EXPECT_EQ(dev.at(25, 15), 0xE00000u);
  EXPECT_EQ(dev.at(0, 0), 0xFFFFFFu);

  // 24-bit and gray bitmaps are taken, a 1-bit one converted.
  for (int32_t format : {VL_DIB_RGB, VL_DIB_8BPP_RGB, VL_DIB_1BPP_RGB}) {
    SCOPED_TRACE(format);
    dib_holder b;
    ASSERT_TRUE(b.dib->create(8, 8, format));
    b.dib->clear(0xFF000000);
    w.SetImage(b.dib, 72, 72);
    pdf_object_stream* s = w.GetAppearanceStream();
    ASSERT_NE(s, nullptr);
    EXPECT_NE(w.GetImageObjNum(), image_number);
  }
}

}  // namespace
