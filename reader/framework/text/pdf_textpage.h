// The text of one parsed page (or of the objects of an appearance form) as
// the viewer's tools see it: runs in content order numbered as one sequence
// of chars grouped into lines, the plain text with generated spaces and CR LF
// line breaks, boxes of char ranges, selection, words, search and carets.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/text/pdf_text_object.h"

class pdf_page;
class pdf_page_objects;
class pdf_pageobject_form;
class pdf_pageobject_text;

// {first page char, last page char}
struct CRF_TextRange {
  int32_t first = -1;
  int32_t last = -1;
};

struct CRF_TextSearchRequest {
  vl_widestring pattern;
  float x = 0;
  float y = 0;
  int32_t flags = 0;  // 1 match case, 2 whole word
};

struct CRF_TextSearch {
  vl_widestring pattern;
  vl_array<vl_float_rect> match_boxes;
  int32_t position = 0;  // page-text offset where the next step starts
  int32_t state = 2;     // 1 page start, 2 searching or matched, 3 page end
  int32_t match_text_start = -1;
  int32_t match_first_char = -1;
  int32_t match_last_char = -1;
  int32_t direction = 1;  // 1 forwards, 0 backwards
  int32_t match_case = 0;
  int32_t whole_word = 0;
  int32_t origin_set = 0;
  int32_t origin_char = 0;
  int32_t found = 0;
};

class CRF_TextPage {
 public:
  struct Record {
    CRF_TextObject* run;
    int32_t first_char;
    int32_t text_offset;
    int32_t line;
  };

  // flags 0 walks the page at once; 1 starts empty (AddFormObjects fills it).
  CRF_TextPage(pdf_page* page, int32_t flags);
  virtual ~CRF_TextPage();
  CRF_TextPage(const CRF_TextPage&) = delete;
  CRF_TextPage& operator=(const CRF_TextPage&) = delete;

  virtual int32_t CountChars() const;
  virtual int32_t GetTextLength() const;
  virtual int32_t CountLines() const;
  virtual bool Rebuild();
  virtual vl_widestring GetText(int32_t first, int32_t count) const;
  virtual vl_widestring GetAllText() const;
  virtual vl_widestring GetTextInRect(float left, float right, float bottom, float top) const;
  virtual vl_widestring GetLineText(int32_t line) const;
  virtual int32_t IsCharInForm(int32_t index) const;
  virtual int32_t GetCharRangeRects(int32_t first, int32_t count, vl_array<vl_float_rect>& out) const;
  virtual int32_t GetRunRects(vl_array<vl_float_rect>& out) const;
  virtual int32_t GetRectsInRect(const vl_float_rect& rect, vl_array<vl_float_rect>& out) const;
  virtual int32_t GetWordRectsAtPoint(float x, float y, vl_array<vl_float_rect>& out) const;
  virtual int32_t GetCharRangeQuads(int32_t first, int32_t count, vl_array<CRF_TextQuad>& out) const;
  virtual int32_t GetRunQuads(vl_array<CRF_TextQuad>& out) const;
  virtual int32_t GetQuadsInRect(const vl_float_rect& rect, vl_array<CRF_TextQuad>& out) const;
  virtual int32_t GetCharIndexFromTextIndex(int32_t text_index) const;
  virtual int32_t GetTextIndexFromCharIndex(int32_t index, int32_t end) const;
  virtual int32_t GetCharIndexAtPoint(float x, float y) const;
  virtual int32_t GetLineOfChar(int32_t index) const;
  virtual bool GetLineRuns(int32_t line, int32_t& first_run, int32_t& last_run) const;
  virtual bool GetWordRange(int32_t index, int32_t& first, int32_t& last) const;
  virtual bool GetRangesInRect(const vl_float_rect& rect, vl_array<CRF_TextRange>& out) const;
  virtual vl_widestring GetWordAtPointWithOffset(float x, float y, int32_t& offset) const;
  virtual vl_widestring GetWordAtPoint(float x, float y) const;
  virtual bool GetCaretAtPoint(float x, float y, CRF_TextCaret& caret) const;
  virtual bool GetCaretAtChar(int32_t index, CRF_TextCaret& caret, int32_t before) const;
  virtual bool MoveCaretRight(const CRF_TextCaret& in, CRF_TextCaret& out) const;
  virtual bool MoveCaretLeft(const CRF_TextCaret& in, CRF_TextCaret& out) const;
  virtual bool MoveCaretWordRight(const CRF_TextCaret& in, CRF_TextCaret& out) const;
  virtual bool MoveCaretWordLeft(const CRF_TextCaret& in, CRF_TextCaret& out) const;
  virtual bool MoveCaretDown(const CRF_TextCaret& in, CRF_TextCaret& out) const;
  virtual bool MoveCaretUp(const CRF_TextCaret& in, CRF_TextCaret& out) const;
  virtual bool GetFirstCaret(CRF_TextCaret& caret) const;
  virtual bool GetLastCaret(CRF_TextCaret& caret) const;
  virtual int32_t AddFormText(pdf_pageobject_form* form, pdf_pageobject_text* after);
  virtual bool AddTextObject(pdf_pageobject_text* text, pdf_pageobject_text* after);
  virtual bool RemoveTextObject(pdf_pageobject_text* text);
  virtual CRF_TextSearch* CreateSearch(const CRF_TextSearchRequest* request) const;
  virtual bool FindPrevious(CRF_TextSearch* search, CRF_TextRange& match) const;
  virtual bool FindNext(CRF_TextSearch* search, CRF_TextRange& match) const;
  virtual void DestroySearch(CRF_TextSearch* search) const;
  virtual bool SetSearchStartAtPoint(CRF_TextSearch* search, float x, float y) const;
  virtual int32_t SetSearchToStart(CRF_TextSearch* search) const;
  virtual int32_t SetSearchToEnd(CRF_TextSearch* search) const;
  virtual bool SetSearchOriginAtPoint(CRF_TextSearch* search, float x, float y) const;
  virtual vl_widestring GetSearchContext(const CRF_TextSearch* search) const;

  // The text of a char range as a text extractor gives it, for copying: the
  // text of GetText, plus a space where two runs of one line stand a word
  // gap apart without a generated space between them, and CR LF at every
  // line change, also after a line that ends with a hyphen (which stays).
  vl_widestring GetCopyText(int32_t first, int32_t count) const;
  // The caret for a point beside the text of a line: a point within the
  // height of a line's runs but left of them, right of them or between two
  // of them gets the caret before the first char of the run right of it, or
  // after the last char of the run left of it when there is one. Of several
  // lines at that height the one horizontally nearest. False beside no line.
  bool GetCaretBesidePoint(float x, float y, CRF_TextCaret& caret) const;

  // Adds runs for the text objects of a holder (forms recursed); the number
  // of runs added.
  int32_t AddFormObjects(pdf_page_objects* objects, const vl_matrix& matrix);

  int32_t CountRuns() const { return records_.get_size(); }
  const Record* GetRecord(int32_t i) const { return static_cast<const Record*>(records_.get_at(i)); }

 private:
  bool Build();
  // GetText and, with for_copy, GetCopyText.
  vl_widestring RangeText(int32_t first, int32_t count, bool for_copy) const;
  void AddFormObjectRuns(pdf_pageobject_form* form, const vl_matrix& matrix);
  bool IsDuplicateRun(const CRF_TextObject* run) const;
  bool AppendRun(CRF_TextObject* run);
  void ComputeRecord(const Record& prev, Record& rec) const;
  void UpdateIndices(int32_t from);
  void UpdateTotals();
  void DeleteRuns();
  bool InsertRun(pdf_pageobject_text* text, pdf_pageobject_text* after, int32_t in_form,
                 const vl_matrix& matrix);
  int32_t AddFormRuns(pdf_page_objects* objects, const vl_matrix& matrix, pdf_pageobject_text* after);
  int32_t FindRun(const pdf_pageobject_text* text) const;
  // The first record whose last char is at or after index; -1 none.
  int32_t RunOfChar(int32_t index) const;
  bool IsGeneratedSpace(int32_t index) const;
  int32_t LineFirstChar(int32_t line) const;
  int32_t LineLastChar(int32_t line) const;
  int32_t GetWordStart(int32_t index) const;
  int32_t GetWordEnd(int32_t index) const;
  bool CaretOfChar(int32_t index, int32_t before, CRF_TextCaret& caret) const;
  bool MoveCaretToLine(const CRF_TextCaret& in, CRF_TextCaret& out, int32_t line) const;
  bool Search(CRF_TextSearch* search) const;
  static bool MatchForward(vl_widestring_view text, vl_widestring_view pattern, int32_t start, int32_t& first,
                           int32_t& last);
  static bool MatchBackward(vl_widestring_view text, vl_widestring_view pattern, int32_t start,
                            int32_t& first, int32_t& last);

  pdf_page* page_;
  vl_basic_array records_{static_cast<int32_t>(sizeof(Record))};
  int32_t text_length_ = 0;
  int32_t line_count_ = 0;
  int32_t built_ = 0;
  // The page text, kept between search steps; dropped on every change.
  mutable vl_widestring all_text_;
  mutable int32_t all_text_valid_ = 0;
};
