// The clean-up before a full save of an unsigned document: identical
// indirect objects merged into their first copy, then the fonts of the
// form's default resources that nothing selects and every object nothing
// reaches removed (left out of the written file as free numbers). Pages,
// page-tree nodes, annotations and fields are never merged. The clean-up
// shapes what is written only: everything is noted, and the document is put
// back after every write, so the open document never refers to an object
// the save dropped.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CRF_Document;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_reference;

class RF_Compaction {
 public:
  explicit RF_Compaction(CRF_Document* doc) : document(doc) {}
  ~RF_Compaction();
  RF_Compaction(const RF_Compaction&) = delete;
  RF_Compaction& operator=(const RF_Compaction&) = delete;

  // Numbers merged; 0 without parser.
  int MergeDuplicateObjects();
  // Numbers removed; 0 without parser.
  int RemoveUnreachableObjects();
  // Puts the document back as it was before the clean-up (after a failed
  // write, or after a copy).
  void Restore();
  // After a write that replaced the document's file: the document gets
  // back every merged or removed object under its own number (so no holder
  // is left dangling) and these are marked for writing, since the file now
  // lacks them.
  void KeepForNextSave();
  // Both steps and the clearing of "NeedAppearances", unless the document
  // is signed (its saves are incremental).
  void RunBeforeFullSave();

 private:
  // Leaves "NeedAppearances" out of the written file once every widget has
  // an appearance of its field's current value.
  void ClearNeedAppearances();
  void RemoveUnusedFormFonts();
  void DeleteObject(pdf_object* object, uint32_t number);

  struct Deleted {
    pdf_object* object;
    uint32_t number;
  };
  struct Redirected {
    pdf_object_reference* reference;
    uint32_t target;
  };
  struct Mark {
    pdf_object* object;
    int32_t modified;
  };
  struct RemovedEntry {
    pdf_object_dictionary* dict;
    std::string key;
    pdf_object* value;  // owned until put back
    int32_t modified;
  };
  CRF_Document* document = nullptr;
  std::vector<Deleted> deleted;
  std::vector<Redirected> redirected;
  std::vector<Mark> modifiedMarks;
  std::vector<RemovedEntry> removedEntries;
};

// Adds the fonts a page's single content stream selects with "Tf". The
// stream is decoded up to kContentFontScanLimit bytes; a longer one adds
// every font of the page's resources.
inline constexpr uint64_t kContentFontScanLimit = uint64_t{16} << 20;
void RF_AddContentFonts(pdf_object_dictionary* page, std::set<uint32_t>& used);
