#include "reader/framework/annot/rf_default_appearance.h"

#include <string>
#include <vector>

#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_simple_parser.h"

namespace {

struct Word {
  int32_t start;
  std::string bytes;
};

std::vector<Word> Words(const vl_bytestring& text) {
  std::vector<Word> words;
  pdf_simple_parser parser(text.view());
  for (;;) {
    vl_bytestring_view word = parser.get_word();
    if (word.get_length() == 0) break;
    words.push_back({static_cast<int32_t>(word.bytes() - text.view().bytes()),
                     std::string(reinterpret_cast<const char*>(word.bytes()), word.get_length())});
  }
  return words;
}

// Index of the first `op` with at least `count` words before it; -1.
int Find(const std::vector<Word>& words, const char* op, int count) {
  for (int i = count; i < static_cast<int>(words.size()); ++i)
    if (words[i].bytes == op) return i;
  return -1;
}

vl_bytestring Bytes(const std::string& s) { return vl_bytestring::construct(s.data(), static_cast<int32_t>(s.size())); }

std::string Number(float value) {
  const vl_bytestring f = vl_bytestring::format_float(value);
  return std::string(f.c_str(), f.get_length());
}

}  // namespace

void CRF_DefaultAppearance::ReplaceOrAppend(const vl_bytestring& old, const vl_bytestring& replacement) {
  if (old.is_empty()) {
    text += replacement;
    return;
  }
  text.replace(old.c_str(), replacement.c_str());
}

void CRF_DefaultAppearance::GetFont(vl_bytestring& name, float& size) const {
  name = vl_bytestring();
  size = 0;
  if (text.is_empty()) return;
  const std::vector<Word> words = Words(text);
  const int at = Find(words, "Tf", 2);
  if (at < 0) return;
  const std::string& font = words[at - 2].bytes;
  name = Bytes(font.empty() ? font : font.substr(1));
  size = vl_atof(words[at - 1].bytes.c_str());
}

void CRF_DefaultAppearance::SetFont(float size, const vl_bytestring& name) {
  if (name.is_empty()) return;
  std::string old;
  const std::vector<Word> words = Words(text);
  const int at = Find(words, "Tf", 2);
  if (at >= 0) {
    const std::string prefix(text.c_str(), words[at].start + 2);
    const size_t slash = prefix.rfind('/');
    old = slash == std::string::npos || slash == 0 ? prefix : prefix.substr(slash);
  }
  // The name's own slash is dropped; the rest is written in name syntax.
  const vl_bytestring bare = name.c_str()[0] == '/' ? name.right(name.get_length() - 1) : name;
  const vl_bytestring encoded = pdf_name_encode(bare);
  std::string written = "/" + std::string(encoded.c_str(), encoded.get_length());
  written += " " + Number(size) + " Tf";
  ReplaceOrAppend(Bytes(old), Bytes(written));
}

vl_bytestring CRF_DefaultAppearance::GetColorOperator(bool stroking) const {
  if (text.is_empty()) return vl_bytestring();
  const std::vector<Word> words = Words(text);
  struct Op {
    const char* name;
    int count;
  };
  const Op fill[] = {{"g", 1}, {"rg", 3}, {"k", 4}};
  const Op stroke[] = {{"G", 1}, {"RG", 3}, {"K", 4}};
  for (const Op& op : stroking ? stroke : fill) {
    const int at = Find(words, op.name, op.count);
    if (at < 0) continue;
    std::string out;
    for (int i = at - op.count; i < at; ++i) out += words[i].bytes + " ";
    return Bytes(out + op.name);
  }
  return vl_bytestring();
}

void CRF_DefaultAppearance::SetColor(uint32_t color, bool stroking) {
  const vl_bytestring old = GetColorOperator(stroking);
  std::string written = " ";
  for (int shift : {0, 8, 16}) written += Number(static_cast<float>((color >> shift) & 0xFF) / 255.0f) + " ";
  written += stroking ? "RG" : "rg";
  ReplaceOrAppend(old, Bytes(written));
}

vl_bytestring CRF_DefaultAppearance::GetOneOperand(const char* op) const {
  if (text.is_empty()) return vl_bytestring();
  const std::vector<Word> words = Words(text);
  const int at = Find(words, op, 1);
  if (at < 0) return vl_bytestring();
  return Bytes(words[at - 1].bytes + " " + op);
}

void CRF_DefaultAppearance::SetOneOperand(const char* op, float value) {
  ReplaceOrAppend(GetOneOperand(op), Bytes(" " + Number(value) + " " + op));
}
