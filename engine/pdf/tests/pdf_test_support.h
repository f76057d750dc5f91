// Shared helpers of the PDF object tests: a syntax parser over text held in
// memory, and a small stand-in for the file parser that loads numbered
// objects from a hand-written file at offsets it finds itself.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_indirect_objects.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_syntax.h"
#include "tests/support/vl_engine_fixture.h"

// Owns its objects: destroys what it holds when it goes.
struct object_deleter {
  void operator()(pdf_object* o) const { pdf_object::destroy(o); }
};
using object_ptr = std::unique_ptr<pdf_object, object_deleter>;

// A dictionary's keys in the order its iteration gives them.
inline std::vector<std::string> dictionary_keys(const pdf_object_dictionary* dict) {
  std::vector<std::string> keys;
  int32_t position = pdf_object_dictionary::get_start_position(dict);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(dict, position, key, value);
    keys.emplace_back(reinterpret_cast<const char*>(key.bytes()), static_cast<size_t>(key.length));
  }
  return keys;
}

// A syntax parser over a copy of `text`.
class text_parser {
 public:
  explicit text_parser(std::string text) : bytes_(std::move(text)) {
    reader_ = std::make_unique<pdf_simple_memory_reader>(reinterpret_cast<const uint8_t*>(bytes_.data()),
                                                         static_cast<int32_t>(bytes_.size()));
    parser_.attach(reader_.get(), 0, static_cast<int32_t>(bytes_.size()));
  }
  pdf_syntax_parser& parser() { return parser_; }
  pdf_syntax_parser* operator->() { return &parser_; }
  object_ptr object(pdf_indirect_objects* holder = nullptr, pdf_parse_context* context = nullptr) {
    return object_ptr(parser_.get_object(holder, 0, 0, 0, context));
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::unique_ptr<pdf_simple_memory_reader> reader_;
  pdf_syntax_parser parser_;
};

// Loads "N G obj ... endobj" objects of a text file; offsets are found by
// searching the text for "\nN 0 obj" (or at its start).
class test_object_source : public pdf_object_source {
 public:
  explicit test_object_source(std::string file, int32_t entries = -1) : text_(std::move(file)) {
    for (size_t at = 0; at < text_.bytes().size(); ++at) {
      if (at != 0 && text_.bytes()[at - 1] != '\n') continue;
      uint32_t n = 0;
      size_t p = at;
      while (p < text_.bytes().size() && isdigit(static_cast<unsigned char>(text_.bytes()[p]))) {
        n = n * 10 + uint32_t(text_.bytes()[p] - '0');
        ++p;
      }
      if (p == at || text_.bytes().compare(p, 7, " 0 obj\n") != 0) continue;
      offsets_[n] = static_cast<int32_t>(at);
      if (static_cast<int32_t>(n) + 1 > max_entries_) max_entries_ = static_cast<int32_t>(n) + 1;
    }
    entries_ = entries >= 0 ? entries : max_entries_;
  }

  pdf_object* parse_indirect_object(pdf_indirect_objects* holder, uint32_t objnum,
                                    pdf_parse_context* context) override {
    ++parse_calls;
    auto it = offsets_.find(objnum);
    if (it == offsets_.end()) return nullptr;
    pdf_syntax_parser& syntax = text_.parser();
    const int32_t saved = syntax.get_position();
    syntax.set_position(it->second);
    bool number = false;
    syntax.get_next_word(&number);
    syntax.get_next_word(&number);
    pdf_object* object = nullptr;
    if (syntax.get_next_word().equal("obj")) object = syntax.get_object(holder, objnum, 0, 0, context);
    syntax.set_position(saved);
    return object;
  }
  int32_t get_xref_entry_count() const override { return entries_; }
  uint8_t get_xref_entry_type(uint32_t objnum) const override {
    return offsets_.count(objnum) ? pdf_xref_in_file : pdf_xref_free;
  }
  int32_t get_xref_offset(uint32_t objnum) const override {
    auto it = offsets_.find(objnum);
    return it == offsets_.end() ? 0 : it->second;
  }
  pdf_syntax_parser* get_syntax_parser() override { return &text_.parser(); }

  text_parser& text() { return text_; }
  int parse_calls = 0;

 private:
  text_parser text_;
  std::map<uint32_t, int32_t> offsets_;
  int32_t max_entries_ = 0;
  int32_t entries_ = 0;
};

inline std::string str(const vl_bytestring& s) { return std::string(s.c_str(), size_t(s.get_length())); }
inline std::u16string wstr(const vl_widestring& s) { return std::u16string(s.c_str(), size_t(s.get_length())); }
inline vl_bytestring bs(const std::string& s) { return vl_bytestring(vl_bytestring_view(s)); }
