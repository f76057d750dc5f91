// Image fixtures made by the tests themselves: PNG files assembled chunk by
// chunk (so a test can cut them or spoil a CRC), JPEG files from libjpeg
// with a chosen density, and Base64 text from coreutils' base64.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/vl_jpeg_maker.h"

namespace image_fixtures {

inline void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xFF));
}

inline std::string chunk(const char* type, const std::string& data) {
  std::string body = std::string(type, 4) + data;
  std::string out;
  put32(out, static_cast<uint32_t>(data.size()));
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return out;
}

inline std::string deflated(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  return packed;
}

// The signature and the header of an 8-bit RGBA image.
inline std::string png_header(uint32_t width, uint32_t height) {
  std::string ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
}

// An 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y) as 0xAARRGGBB.
// `per_metre` > 0 adds a pHYs chunk in pixels per metre.
template <class Pixel>
std::string make_png(uint32_t width, uint32_t height, Pixel pixel, uint32_t per_metre = 0) {
  std::string png = png_header(width, height);
  if (per_metre) {
    std::string phys;
    put32(phys, per_metre);
    put32(phys, per_metre);
    phys.push_back(1);
    png += chunk("pHYs", phys);
  }
  std::string raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t argb = pixel(x, y);
      raw.push_back(static_cast<char>(argb >> 16 & 0xFF));
      raw.push_back(static_cast<char>(argb >> 8 & 0xFF));
      raw.push_back(static_cast<char>(argb & 0xFF));
      raw.push_back(static_cast<char>(argb >> 24 & 0xFF));
    }
  }
  png += chunk("IDAT", deflated(raw));
  png += chunk("IEND", "");
  return png;
}

// A PNG whose header claims width x height (the data holds one row only).
inline std::string png_claiming(uint32_t width, uint32_t height) {
  std::string png = png_header(width, height);
  png += chunk("IDAT", deflated(std::string(1 + 4, '\0')));
  png += chunk("IEND", "");
  return png;
}

// A baseline RGB JPEG; density_unit 0 (aspect only), 1 per inch, 2 per cm,
// written into the JFIF header libjpeg puts first.
template <class Pixel>
std::string make_jpeg(int width, int height, Pixel pixel, int density_unit = 0, int density = 1) {
  std::string bytes = vl_make_jpeg(width, height, 3, JCS_RGB, -1, [&](int y, unsigned char* row) {
    for (int x = 0; x < width; ++x) {
      const uint32_t rgb = pixel(x, y);
      row[x * 3] = static_cast<unsigned char>(rgb >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(rgb >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(rgb);
    }
  });
  // SOI, then APP0: FF E0, length, "JFIF\0", version, unit, X and Y density.
  if (bytes.size() > 18 && bytes.compare(6, 5, std::string("JFIF\0", 5)) == 0) {
    bytes[13] = static_cast<char>(density_unit);
    bytes[14] = bytes[16] = static_cast<char>(density >> 8);
    bytes[15] = bytes[17] = static_cast<char>(density & 0xFF);
  }
  return bytes;
}

inline uint32_t gradient(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 16 & 0xFF) << 16 | (y * 16 & 0xFF) << 8 | 0x40; }

// Base64 of the bytes by coreutils (an oracle outside our code).
inline std::string base64_of(const std::string& bytes) {
  char path[] = "/tmp/vl_image_b64_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool wrote = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  std::string out;
  if (wrote) {
    const std::string cmd = std::string("base64 -w0 '") + path + "'";
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      pclose(pipe);
    }
  }
  unlink(path);
  if (out.empty()) ADD_FAILURE() << "coreutils base64 gave nothing";
  return out;
}

}  // namespace image_fixtures
