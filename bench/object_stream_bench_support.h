// Shared by the benchmarks on large forms: a writer of files whose
// dictionaries sit in object streams, each section ended by a
// cross-reference stream, and the pieces of a 2,000-page form.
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

// A 2,000-page form: catalog 1, pages 2, AcroForm 3; page p is 10 + p with
// contents kContents + p and a text field kFieldsAt + p with an appearance
// at kAppearances + p; numbers from kAfterPages on are free.
constexpr int kPages = 2000;
constexpr int kContents = 10 + kPages, kFieldsAt = 10 + 2 * kPages, kAppearances = 10 + 3 * kPages;
constexpr int kAfterPages = 10 + 4 * kPages;

inline std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

inline std::string TextField(int p, const std::string& value) {
  return "<< /FT /Tx /T (visit" + std::to_string(p) + ") /V (" + value +
         ") /Type /Annot /Subtype /Widget /Rect [72 700 272 720] /P " + std::to_string(10 + p) + " 0 R /AP << /N " +
         std::to_string(kAppearances + p) + " 0 R >> >>";
}

inline std::string Appearance(const std::string& value) {
  const std::string data = "/Tx BMC BT /Helv 12 Tf 2 5 Td (" + value + ") Tj ET EMC";
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream";
}

inline std::string Page(int p, const std::string& annots) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + Ref(kContents + p) + " /Annots [" +
         annots + "] >>";
}

// "n 0 R " for every page (the Kids), and for every text field.
inline std::string PageRefs() {
  std::string refs;
  for (int p = 0; p < kPages; ++p) refs += Ref(10 + p) + " ";
  return refs;
}
inline std::string TextFieldRefs() {
  std::string refs;
  for (int p = 0; p < kPages; ++p) refs += Ref(kFieldsAt + p) + " ";
  return refs;
}

// The pages with their contents, empty text fields and appearances; the
// first page's annotations are its text field and then firstPageMore.
inline void AddPages(std::vector<std::pair<int, std::string>>& packed,
                     std::vector<std::pair<int, std::string>>& loose, const std::string& firstPageMore) {
  for (int p = 0; p < kPages; ++p) {
    packed.push_back({10 + p, Page(p, p == 0 && !firstPageMore.empty() ? Ref(kFieldsAt) + " " + firstPageMore
                                                                        : Ref(kFieldsAt + p))});
    std::string text;
    for (int line = 0; line < 30; ++line)
      text += "BT /F1 10 Tf 72 " + std::to_string(680 - line * 20) + " Td (Visit " + std::to_string(p) + " line " +
              std::to_string(line) + ") Tj ET\n";
    loose.push_back({kContents + p, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream"});
    packed.push_back({kFieldsAt + p, TextField(p, "")});
    loose.push_back({kAppearances + p, Appearance("")});
  }
}

}  // namespace object_stream_bench
