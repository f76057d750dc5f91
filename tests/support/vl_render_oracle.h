// Test and benchmark support for pixels checked against outside renderers:
// small classic-table PDF files written from object texts, page 1 drawn by
// pdftoppm and mutool (those installed) and read back, and the measures the
// render tests hold our bitmaps to.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics/vl_dib.h"
#include "tests/support/vl_ppm.h"

namespace vl_oracle {

inline bool have_tool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A stream object's text with its "Length".
inline std::string stream(const std::string& dict_entries, const std::string& data) {
  return "<<" + dict_entries + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
         "\nendstream";
}

// Objects numbered from 1 in the given order, object 1 the catalog, with a
// classic cross-reference table and a trailer naming the catalog.
inline std::string classic_pdf(const std::vector<std::string>& objects, const std::string& header = "%PDF-1.4\n") {
  std::string pdf = header;
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A temporary folder removed with everything in it; `path` is empty when it
// could not be made.
struct temp_dir {
  explicit temp_dir(const char* prefix = "vl_render_oracle") {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~temp_dir() {
    if (!path.empty()) (void)!std::system(("rm -rf '" + path + "'").c_str());
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
  // Writes `bytes` as file `name`; false when the folder or file is not there.
  bool write(const std::string& name, const std::string& bytes) const {
    if (path.empty()) return false;
    std::ofstream out(file(name), std::ios::binary);
    out << bytes;
    return static_cast<bool>(out.flush());
  }
  std::string path;
};

struct image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

enum class renderer { pdftoppm, mutool };

inline const char* tool_name(renderer r) { return r == renderer::pdftoppm ? "pdftoppm" : "mutool"; }

// The outside renderers on this machine, pdftoppm first.
inline std::vector<renderer> installed_renderers() {
  std::vector<renderer> out;
  for (renderer r : {renderer::pdftoppm, renderer::mutool})
    if (have_tool(tool_name(r))) out.push_back(r);
  return out;
}

// Page 1 of `pdf_path` drawn by `r` at `dpi` into `out` (output files go to
// `dir`); false when the tool fails or writes no readable PPM.
inline bool draw_outside(renderer r, const temp_dir& dir, const std::string& pdf_path, int dpi, image& out) {
  const std::string res = std::to_string(dpi);
  std::string command, output;
  if (r == renderer::pdftoppm) {
    output = dir.file("p.ppm");
    command = "pdftoppm -r " + res + " -f 1 -l 1 -singlefile '" + pdf_path + "' '" + dir.file("p") + "' 2>/dev/null";
  } else {
    output = dir.file("m.ppm");
    command = "mutool draw -q -r " + res + " -o '" + output + "' '" + pdf_path + "' 1 2>/dev/null";
  }
  std::remove(output.c_str());
  if (std::system(command.c_str()) != 0) return false;
  return vl_read_ppm(output, out.width, out.height, out.rgb);
}

// What the installed outside renderers that succeed make of page 1.
inline std::vector<image> outside_renders(const temp_dir& dir, const std::string& pdf_path, int dpi) {
  std::vector<image> out;
  for (renderer r : installed_renderers()) {
    image i;
    if (draw_outside(r, dir, pdf_path, dpi, i)) out.push_back(std::move(i));
  }
  return out;
}

// Page 1 drawn by each of `renderers`, in order, each to be width x height;
// empty when all went so, else what failed.
inline std::string draw_all(const std::vector<renderer>& renderers, const temp_dir& dir, const std::string& pdf_path,
                            int dpi, int width, int height, std::vector<image>& out) {
  out.clear();
  for (renderer r : renderers) {
    image i;
    if (!draw_outside(r, dir, pdf_path, dpi, i)) return std::string(tool_name(r)) + " failed";
    if (i.width != width || i.height != height)
      return std::string(tool_name(r)) + " drew " + std::to_string(i.width) + " x " + std::to_string(i.height);
    out.push_back(std::move(i));
  }
  return "";
}

// A bitmap's pixels as R, G, B bytes.
inline image to_image(const vl_dib& dib) {
  image i;
  i.width = dib.width;
  i.height = dib.height;
  i.rgb.resize(static_cast<size_t>(i.width) * i.height * 3);
  for (int y = 0; y < i.height; ++y)
    for (int x = 0; x < i.width; ++x) {
      const uint32_t px = dib.get_pixel(x, y);
      uint8_t* out = &i.rgb[(static_cast<size_t>(y) * i.width + x) * 3];
      out[0] = static_cast<uint8_t>(px >> 16);
      out[1] = static_cast<uint8_t>(px >> 8);
      out[2] = static_cast<uint8_t>(px);
    }
  return i;
}

inline bool same_size(const image& a, const image& b) { return a.width == b.width && a.height == b.height; }

// The largest channel difference of pixel `p` in two images of one size.
inline int worst_channel(const image& a, const image& b, size_t p) {
  int worst = 0;
  for (int c = 0; c < 3; ++c)
    worst = std::max(worst, std::abs(static_cast<int>(a.rgb[p * 3 + c]) - b.rgb[p * 3 + c]));
  return worst;
}

// Per-channel mean absolute difference and the share of pixels whose worst
// channel is within `tolerance`; a size mismatch agrees nowhere.
struct agreement {
  double mean = 1e9;
  double near_share = 0;
};

inline agreement compare(const image& ours, const image& theirs, int tolerance) {
  agreement a;
  if (!same_size(ours, theirs)) return a;
  long long total = 0, near = 0;
  const size_t pixels = static_cast<size_t>(ours.width) * ours.height;
  for (size_t p = 0; p < pixels; ++p) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(static_cast<int>(ours.rgb[p * 3 + c]) - theirs.rgb[p * 3 + c]);
      total += d;
      worst = std::max(worst, d);
    }
    if (worst <= tolerance) ++near;
  }
  a.mean = static_cast<double>(total) / static_cast<double>(pixels * 3);
  a.near_share = static_cast<double>(near) / static_cast<double>(pixels);
  return a;
}

// The mean of the closest of `others`: used where outside renderers
// disagree with each other on edges and we follow one of them.
inline double closest_mean(const image& ours, const std::vector<image>& others) {
  double best = 1e9;
  for (const image& o : others) best = std::min(best, compare(ours, o, 0).mean);
  return best;
}

// Pixels within `tolerance` of at least one of the others.
inline size_t near_count(const image& ours, const std::vector<image>& others, int tolerance) {
  const size_t pixels = static_cast<size_t>(ours.width) * ours.height;
  size_t near = 0;
  for (size_t p = 0; p < pixels; ++p)
    for (const image& o : others) {
      if (!same_size(ours, o)) continue;
      if (worst_channel(ours, o, p) <= tolerance) {
        ++near;
        break;
      }
    }
  return near;
}

inline double near_any(const image& ours, const std::vector<image>& others, int tolerance) {
  const size_t pixels = static_cast<size_t>(ours.width) * ours.height;
  return pixels ? static_cast<double>(near_count(ours, others, tolerance)) / static_cast<double>(pixels) : 0;
}

}  // namespace vl_oracle
