// Shared by the benchmarks on large forms: a writer of files whose
// dictionaries sit in object streams, each section ended by a
// cross-reference stream.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace object_stream_bench {

constexpr int kPerObjectStream = 100;

// Sections whose dictionaries sit in object streams, each ended by a
// cross-reference stream that chains to the one before.
class ObjectStreamWriter {
 public:
  ObjectStreamWriter() { bytes = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"; }
  void Section(const std::vector<std::pair<int, std::string>>& packed,
               const std::vector<std::pair<int, std::string>>& loose, int nextFree) {
    std::map<int, std::tuple<int, long, int>> entries;  // number -> type, field 2, field 3
    if (!lastXref) entries[0] = {0, 0, 65535};
    int next = std::max(nextFree, size);
    for (const auto& [number, body] : loose) {
      entries[number] = {1, static_cast<long>(bytes.size()), 0};
      bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
      size = std::max(size, number + 1);
    }
    for (size_t at = 0; at < packed.size(); at += kPerObjectStream) {
      const int stream = next++;
      std::string head, body;
      const size_t end = std::min(packed.size(), at + kPerObjectStream);
      for (size_t i = at; i < end; ++i) {
        head += std::to_string(packed[i].first) + " " + std::to_string(body.size()) + " ";
        body += packed[i].second + "\n";
        entries[packed[i].first] = {2, stream, static_cast<int>(i - at)};
        size = std::max(size, packed[i].first + 1);
      }
      entries[stream] = {1, static_cast<long>(bytes.size()), 0};
      bytes += std::to_string(stream) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(end - at) + " /First " +
               std::to_string(head.size()) + " /Length " + std::to_string(head.size() + body.size()) + " >>\nstream\n" +
               head + body + "\nendstream\nendobj\n";
    }
    const int xref = next++;
    size = std::max(size, next);
    const long xrefAt = static_cast<long>(bytes.size());
    entries[xref] = {1, xrefAt, 0};
    std::string index, data;
    for (const auto& [number, entry] : entries) {
      index += std::to_string(number) + " 1 ";
      const auto [type, second, third] = entry;
      data += static_cast<char>(type);
      for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((second >> shift) & 0xFF);
      data += static_cast<char>((third >> 8) & 0xFF);
      data += static_cast<char>(third & 0xFF);
    }
    bytes += std::to_string(xref) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" +
             index + "] /Root 1 0 R" + (lastXref ? " /Prev " + std::to_string(lastXref) : std::string()) +
             " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
             std::to_string(xrefAt) + "\n%%EOF\n";
    lastXref = xrefAt;
  }
  std::string bytes;
  int size = 1;

 private:
  long lastXref = 0;
};

}  // namespace object_stream_bench
