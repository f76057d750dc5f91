// Field fixtures for the value, choice, check-box and signature-lock tests:
// dictionaries written as PDF text and merged into in-memory fields, a text
// dump of any object for expectations, and a sink that records every call
// and can refuse the "before" ones.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_form_notify.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_syntax.h"

namespace fieldtest {

using formtest::mem_form;
using formtest::u8;
using formtest::w8;

// A direct object parsed from PDF text ("N 0 R" refers into the document).
inline pdf_object* parse(pdf_document& doc, const std::string& text) {
  vl_memory_streamreader reader(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), false);
  pdf_syntax_parser parser;
  if (!parser.attach(&reader)) return nullptr;
  return parser.get_object(&doc, 0, 0);
}

// Every key of the parsed dictionary copied onto dict.
inline void merge(pdf_document& doc, pdf_object_dictionary* dict, const std::string& text) {
  if (text.empty()) return;
  pdf_object* parsed = parse(doc, text);
  pdf_object_dictionary* source = pdf_as_dictionary(parsed);
  ASSERT_NE(source, nullptr) << text;
  int32_t position = pdf_object_dictionary::get_start_position(source);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(source, position, key, value);
    (void)pdf_object_dictionary::set_at(dict, key, pdf_object::clone(value, false));
  }
  pdf_object::release(parsed);
}

// PDF text of an object; "-" for none.
inline std::string dump(const pdf_object* object) {
  if (!object) return "-";
  vl_binary_buf buffer;
  pdf_write_object_text(buffer, object);
  vl_bytestring bytes = buffer.get_bytestring();
  const std::string raw(bytes.c_str(), size_t(bytes.get_length()));
  // Re-spaced token by token: "[(a) (b)]", "<< /K 1 >>", whatever the
  // writer's own spacing.
  std::vector<std::string> tokens;
  for (size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == ' ' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '(') {
      size_t j = i + 1;
      for (int depth = 1; j < raw.size() && depth > 0; ++j) {
        if (raw[j] == '\\') ++j;
        else if (raw[j] == '(') ++depth;
        else if (raw[j] == ')') --depth;
      }
      tokens.push_back(raw.substr(i, j - i));
      i = j;
    } else if (raw.compare(i, 2, "<<") == 0 || raw.compare(i, 2, ">>") == 0) {
      tokens.push_back(raw.substr(i, 2));
      i += 2;
    } else if (c == '<') {
      const size_t j = raw.find('>', i);
      tokens.push_back(raw.substr(i, j - i + 1));
      i = j + 1;
    } else if (c == '[' || c == ']') {
      tokens.push_back(std::string(1, c));
      ++i;
    } else {
      size_t j = i + 1;
      while (j < raw.size() && std::string(" \n\r()<>[]/").find(raw[j]) == std::string::npos) ++j;
      tokens.push_back(raw.substr(i, j - i));
      i = j;
    }
  }
  std::string text;
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (k && tokens[k - 1] != "[" && tokens[k] != "]") text += ' ';
    text += tokens[k];
  }
  return text;
}
inline std::string own(const pdf_object_dictionary* dict, const char* key) {
  return dump(pdf_object_dictionary::get_element(dict, key));
}

// A widget below field whose normal and down appearances hold the given
// states (empty streams), "AS" as given ("" for none).
inline pdf_object_dictionary* button_widget(mem_form& m, pdf_object_dictionary* field, const std::string& on_state,
                                            const std::string& as = "") {
  pdf_object_dictionary* widget = m.node(field, nullptr, true);
  std::string states;
  for (const std::string& s : {on_state, std::string("Off")}) {
    if (s.empty()) continue;
    pdf_object_dictionary* d = pdf_new_dictionary();
    pdf_object_stream* ap = pdf_new_stream(nullptr, 0, d);
    d->parent = ap;
    const uint32_t n = m.doc.add_indirect_object(ap);
    states += "/" + s + " " + std::to_string(n) + " 0 R ";
  }
  merge(m.doc, widget, "<< /AP << /N << " + states + ">> /D << " + states + ">> >> " +
                           (as.empty() ? std::string() : "/AS /" + as) + " >>");
  return widget;
}

// A terminal field with the given keys (PDF dictionary text) at top level.
inline pdf_object_dictionary* field(mem_form& m, const char* name, const std::string& keys,
                                    pdf_object_dictionary* parent = nullptr, bool widget = true) {
  pdf_object_dictionary* d = m.node(parent, name, widget);
  merge(m.doc, d, keys);
  return d;
}

inline std::vector<std::string> texts(const pdf_text_list& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.get_size(); ++i) out.push_back(u8(list.get_at(i)));
  return out;
}
inline void fill(pdf_text_list& list, const std::vector<std::string>& items) {
  for (const std::string& s : items) (void)list.add(w8(s));
}

// Records every call as "name:argument"; refuses every "before" call while
// veto is set.
class recording_sink : public pdf_form_notify {
 public:
  int32_t before_value_change(pdf_formfield*, vl_widestring& text) override {
    calls.push_back("before_value:" + u8(text));
    return veto ? -1 : 0;
  }
  int32_t after_value_change(pdf_formfield*) override {
    calls.push_back("after_value");
    return 0;
  }
  int32_t before_selection_change(pdf_formfield*, vl_widestring& text) override {
    calls.push_back("before_selection:" + u8(text));
    return veto ? -1 : 0;
  }
  int32_t after_selection_change(pdf_formfield*) override {
    calls.push_back("after_selection");
    return 0;
  }
  int32_t after_checked_status_change(pdf_formfield*, const vl_bytestring& states) override {
    std::string bits;
    for (int32_t i = 0; i < states.get_length(); ++i) bits += states.at(i) ? '1' : '0';
    calls.push_back("after_checked:" + bits);
    return 0;
  }

  bool veto = false;
  std::vector<std::string> calls;
};

// One field "f" of `keys` (dictionary entries) in a new form whose notify
// sink records, refusing while `veto`; `before` is the field as made.
struct notified_field {
  notified_field(const std::string& keys, bool veto) : dict(field(m, "f", "<< " + keys + " >>")), form(&m.doc) {
    sink.veto = veto;
    form.set_notify(&sink);
    before = dump(dict);
  }
  pdf_formfield* get() { return form.get_field(0); }

  mem_form m;
  pdf_object_dictionary* dict;
  pdf_interform form;
  recording_sink sink;
  std::string before;
};

}  // namespace fieldtest
