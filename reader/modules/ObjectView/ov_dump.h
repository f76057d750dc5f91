// The object dump of the object view tool: the indirect objects reachable
// from a root (or every object of the file) as PDF-like text, each object
// once, in depth-first pre-order. Safe on any file: collection and printing
// use explicit stacks (hostile nesting cannot overflow the call stack),
// decoded stream data and the whole text are capped, and masked fields'
// values and appearance streams print as "******".
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

class pdf_document;
struct pdf_object;
struct pdf_object_dictionary;

struct COV_DumpOptions {
  // Decoded bytes shown per stream; more ends in a truncation marker.
  uint64_t streamLimit = uint64_t{1} << 20;
  // Characters of the whole text; more ends the dump with a marker.
  size_t textLimit = size_t{64} << 20;
  // Dictionaries (fields and their widgets) whose "V" prints as "******".
  std::unordered_set<const pdf_object_dictionary*> maskedValues;
  // Object numbers of appearance streams that print as "******".
  std::unordered_set<uint32_t> maskedStreams;
};

inline constexpr const char16_t* COV_STREAM_TRUNCATED = u"\r\n%% ...stream data truncated";
inline constexpr const char16_t* COV_DUMP_TRUNCATED = u"\r\n%% ...dump truncated";

// With a root: the indirect objects reached from it (the root itself when
// it has a number), stopping at the catalog (and, unless the root is a
// page, at pages). Without a root: objects 1 to the last number. UTF-16.
std::u16string COV_Dump(pdf_object* root, pdf_document* document, const COV_DumpOptions& options);

// Whether a code point is in the set shown as text (else strings show in hex).
bool COV_IsDisplayable(char32_t c);
