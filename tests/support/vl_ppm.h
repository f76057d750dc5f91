// Test support: reading the binary PPM files that outside renderers write,
// for tests that compare the engine's pixels with theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Reads a binary PPM (P6, maxval 255) into `rgb`; false when the file is
// missing, of another kind or short.
inline bool vl_read_ppm(const std::string& file, int& w, int& h, std::vector<uint8_t>& rgb) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255) return false;
  in.get();
  rgb.resize(static_cast<size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<size_t>(in.gcount()) == rgb.size();
}
