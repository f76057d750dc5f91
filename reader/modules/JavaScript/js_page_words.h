// The words of a page as the Document object's word methods count them: a
// space ends a word, a character above U+28FF is a word of its own, and no
// word runs from one text object into the next.
#pragma once

#include <memory>
#include <vector>

#include "engine/base/vl_widestring.h"

class pdf_document;
class pdf_page;
class pdf_pageobject_text;

// The word count of one text object.
int32_t CJS_CountTextWords(const pdf_pageobject_text* text);

// A page loaded and parsed for one call, with its text objects' word counts.
class CJS_PageWords {
 public:
  CJS_PageWords(pdf_document* document, int32_t pageIndex);
  ~CJS_PageWords();
  CJS_PageWords(const CJS_PageWords&) = delete;
  CJS_PageWords& operator=(const CJS_PageWords&) = delete;

  // False when the page has no dictionary.
  bool IsLoaded() const { return page_ != nullptr; }
  int32_t Count() const { return total_; }
  // The word's text (a following space included unless stripped); the
  // empty text past the last word.
  vl_widestring Word(int32_t index, bool strip) const;

 private:
  struct Units;
  std::unique_ptr<Units> units_;
  std::unique_ptr<pdf_page> page_;
  std::vector<const pdf_pageobject_text*> texts_;
  std::vector<int32_t> counts_;
  int32_t total_ = 0;
};
