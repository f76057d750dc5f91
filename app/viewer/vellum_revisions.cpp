#include "app/viewer/vellum_revisions.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace {

constexpr std::string_view kEndMarker = "%%EOF";
constexpr std::string_view kStartXref = "startxref";

bool IsWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

bool IsDelimiter(char c) {
  return IsWhite(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' ||
         c == '{' || c == '}' || c == '%';
}

size_t SkipWhite(std::string_view text, size_t at) {
  while (at < text.size() && IsWhite(text[at])) ++at;
  return at;
}

// A non-negative decimal integer at `at` (after white space); `at` moves
// past it. Nothing for anything else, or one too large for a file offset.
std::optional<size_t> ReadOffset(std::string_view text, size_t& at) {
  size_t p = SkipWhite(text, at);
  const size_t first = p;
  size_t value = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    if (p - first >= 15) return std::nullopt;
    value = value * 10 + static_cast<size_t>(text[p] - '0');
    ++p;
  }
  if (p == first || (p < text.size() && !IsDelimiter(text[p]))) return std::nullopt;
  at = p;
  return value;
}

bool WordAt(std::string_view text, size_t at, std::string_view word) {
  return text.substr(at, word.size()) == word &&
         (at + word.size() >= text.size() || IsDelimiter(text[at + word.size()]));
}

// The first whole key "/name" in a dictionary's text and the integer after it.
struct Key {
  bool present = false;
  std::optional<size_t> value;
};
Key FindKey(std::string_view dict, std::string_view name) {
  Key key;
  for (size_t at = dict.find(name); at != std::string_view::npos; at = dict.find(name, at + 1)) {
    if (at == 0 || dict[at - 1] != '/') continue;
    const size_t after = at + name.size();
    if (after < dict.size() && !IsDelimiter(dict[after])) continue;
    size_t p = after;
    key.present = true;
    key.value = ReadOffset(dict, p);
    return key;
  }
  return key;
}

// Every place a word starts, in increasing order.
std::vector<size_t> Places(std::string_view file, std::string_view word) {
  std::vector<size_t> places;
  for (size_t at = file.find(word); at != std::string_view::npos; at = file.find(word, at + 1))
    places.push_back(at);
  return places;
}

// The first place at or after `from` and before `limit`, or npos.
size_t FirstPlace(const std::vector<size_t>& places, size_t from, size_t limit) {
  const auto it = std::lower_bound(places.begin(), places.end(), from);
  return it != places.end() && *it < limit ? *it : std::string_view::npos;
}

// A trailer or cross-reference stream dictionary is read this far at most:
// a hostile file must not make each of many markers read the whole file.
constexpr size_t kDictionaryWindow = 65536;
// The markers judged, the newest ones: more revisions than any real file has.
constexpr size_t kMaxMarkers = 4096;

struct Keywords {
  std::vector<size_t> trailers;
  std::vector<size_t> streams;
};

// "n g obj" at `at`.
bool IsObjectAt(std::string_view text, size_t at) {
  size_t p = at;
  if (!ReadOffset(text, p) || !ReadOffset(text, p)) return false;
  return WordAt(text, SkipWhite(text, p), "obj");
}

// Some producers count the offset a few bytes off (a line end counted
// twice); the reader's repair finds the "xref" keyword next to where it
// points. The nearest one within this many bytes, or npos.
constexpr size_t kOffsetSlack = 32;
size_t NearbyXref(std::string_view text, size_t at) {
  const size_t from = at > kOffsetSlack ? at - kOffsetSlack : 0;
  const size_t to = std::min(text.size(), at + kOffsetSlack);
  size_t nearest = std::string_view::npos;
  auto distance = [at](size_t place) { return place > at ? place - at : at - place; };
  for (size_t place = text.find("xref", from); place != std::string_view::npos && place < to;
       place = text.find("xref", place + 1)) {
    // A keyword of its own (not the end of "startxref").
    if ((place > 0 && !IsWhite(text[place - 1])) || !WordAt(text, place, "xref")) continue;
    if (nearest == std::string_view::npos || distance(place) < distance(nearest)) nearest = place;
  }
  return nearest;
}

// Whether the section that "startxref" at `startxref` names belongs to the
// prefix ending there.
bool EndsARevision(std::string_view file, size_t startxref, const Keywords& keywords) {
  size_t at = startxref + kStartXref.size();
  const std::optional<size_t> section = ReadOffset(file, at);
  if (!section || *section >= startxref) return false;
  const std::string_view before = file.substr(0, startxref);
  std::string_view dict;
  size_t table = WordAt(before, *section, "xref") ? *section : std::string_view::npos;
  if (table == std::string_view::npos && !IsObjectAt(before, *section)) table = NearbyXref(before, *section);
  if (table != std::string_view::npos) {
    // The section's trailer follows its table.
    const size_t trailer = FirstPlace(keywords.trailers, table, startxref);
    if (trailer == std::string_view::npos) return false;
    dict = before.substr(trailer + 7, kDictionaryWindow);
  } else {
    // "n g obj" of a cross-reference stream: its dictionary runs to "stream".
    size_t p = *section;
    if (!ReadOffset(before, p) || !ReadOffset(before, p)) return false;
    p = SkipWhite(before, p);
    if (!WordAt(before, p, "obj")) return false;
    const size_t stream = FirstPlace(keywords.streams, p, std::min(startxref, p + kDictionaryWindow));
    if (stream == std::string_view::npos) return false;
    dict = before.substr(p + 3, stream - p - 3);
    const size_t type = dict.find("/Type");
    if (type == std::string_view::npos) return false;
    const size_t name = SkipWhite(dict, type + 5);
    if (!WordAt(dict, name, "/XRef")) return false;
  }
  for (std::string_view name : {std::string_view("Prev"), std::string_view("XRefStm")}) {
    const Key key = FindKey(dict, name);
    if (key.present && (!key.value || *key.value >= startxref)) return false;
  }
  return true;
}

}  // namespace

std::vector<size_t> VellumRevisionEnds(std::string_view file) {
  // Each marker with the "startxref" before it, after the marker before.
  std::vector<std::pair<size_t, size_t>> candidates;  // (startxref, end)
  size_t searchFrom = 0;
  for (size_t marker = file.find(kEndMarker); marker != std::string_view::npos;
       marker = file.find(kEndMarker, marker + kEndMarker.size())) {
    const size_t startxref = file.substr(searchFrom, marker - searchFrom).rfind(kStartXref);
    if (startxref != std::string_view::npos)
      candidates.emplace_back(searchFrom + startxref, marker + kEndMarker.size());
    searchFrom = marker + kEndMarker.size();
  }
  if (candidates.size() > kMaxMarkers) candidates.erase(candidates.begin(), candidates.end() - kMaxMarkers);
  const Keywords keywords{Places(file, "trailer"), Places(file, "stream")};
  std::vector<size_t> ends;
  for (const auto& [startxref, end] : candidates)
    if (EndsARevision(file, startxref, keywords)) ends.push_back(end);
  return ends;
}
