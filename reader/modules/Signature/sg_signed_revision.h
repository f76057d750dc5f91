// The signed revisions of a document's file, each parsed over its own file
// prefix (a window of the open file), and the section scan that collects
// what an incremental section writes or redirects.
#pragma once

#include <QMap>
#include <cstdint>
#include <map>
#include <vector>

class CRF_Document;
class CRF_Reader;
class pdf_document;
class pdf_interform;
class pdf_parser;
struct pdf_object;
struct pdf_object_dictionary;

// What one incremental section [start, end) changes, by object number in
// ascending order. An entry's object is null when the section's
// cross-reference data frees the number.
class CSG_SectionObjects {
 public:
  struct Entry {
    pdf_object* object = nullptr;
    int32_t offset = -1;  // where it was written (its object stream's offset), -1 when not in the section
    bool owned = false;   // parsed by the scan, released with the map
  };
  CSG_SectionObjects() = default;
  ~CSG_SectionObjects();
  CSG_SectionObjects(const CSG_SectionObjects&) = delete;
  CSG_SectionObjects& operator=(const CSG_SectionObjects&) = delete;

  // A later entry under the same number replaces the earlier one.
  void Put(uint32_t objnum, pdf_object* object, int32_t offset, bool owned);
  bool Contains(uint32_t objnum) const { return entries.count(objnum) != 0; }
  const std::map<uint32_t, Entry>& Entries() const { return entries; }
  // The caller takes over the objects the scan parsed.
  void ReleaseOwnership() {
    for (auto& [number, entry] : entries) entry.owned = false;
  }
  // More than one signature value was seen while binding (set by the finder).
  bool moreThanOneSignature = false;

 private:
  std::map<uint32_t, Entry> entries;
};

// Collects the objects of [start, end) of the parser's file. `previous`, the
// parser of the revision that ends at `start` (null when unknown), tells new
// objects from changed ones and re-listed numbers from redirected ones.
// Skipped by role only: the section's own cross-reference stream, the
// catalog's "Metadata" stream, and audit-record streams reachable from Info
// "ModRecords"/"DataRecords" that are new in the section. Every number the
// section's cross-reference data lists is added unless it keeps the place
// `previous` gives it. With `valuesOnly`, only objects whose bytes hold a
// "/V" key are parsed and listed (what binding a signature value needs).
void SG_ScanSection(pdf_parser* parser, int32_t start, int32_t end, pdf_parser* previous, CSG_SectionObjects& out,
                    bool valuesOnly = false);

class CSG_SignedRevision {
 public:
  // An entry of the list owns its parser; the record that stands for the
  // current document borrows the open document's.
  CSG_SignedRevision(pdf_document* base, pdf_parser* parser, bool ownsParser);
  ~CSG_SignedRevision();
  CSG_SignedRevision(const CSG_SignedRevision&) = delete;
  CSG_SignedRevision& operator=(const CSG_SignedRevision&) = delete;

  pdf_interform* GetInterForm();
  // Uses the caller's form of the same document (the open document's own)
  // instead of building one; it must outlive this record.
  void LendInterForm(pdf_interform* form);
  // The signature field whose value this revision's section adds (the first
  // in file order); null without one. Flags several values in `flagged`.
  pdf_object_dictionary* FindAddedSignatureField(int32_t previousEnd, pdf_parser* previous, bool* flagged,
                                                 uint32_t* fieldObjNum, uint32_t* valueObjNum);
  void BindSignatureField(pdf_object_dictionary* field, uint32_t fieldNumber, uint32_t valueNumber);

  pdf_document* baseDocument = nullptr;
  bool ownsParser = false;
  pdf_parser* parser = nullptr;
  pdf_document* revisionDocument = nullptr;
  pdf_interform* interForm = nullptr;
  bool ownsInterForm = true;
  uint32_t fieldObjNum = 0;
  uint32_t valueObjNum = 0;
  pdf_object_dictionary* fieldDict = nullptr;
  int32_t endOffset = 0;     // length of the revision's window
  int32_t previousEnd = 0;   // where its incremental section starts
  // "more than one signature in one revision": the section adds several
  // values; the first in file order is bound.
  bool severalSignatures = false;
};

class CSG_SignedRevisionList {
 public:
  explicit CSG_SignedRevisionList(pdf_document* document);
  ~CSG_SignedRevisionList();
  CSG_SignedRevisionList(const CSG_SignedRevisionList&) = delete;
  CSG_SignedRevisionList& operator=(const CSG_SignedRevisionList&) = delete;

  // The list of an open document, loaded on first use under the reader's
  // mutex; null without document or signature module, or when loading fails.
  static CSG_SignedRevisionList* Get(CRF_Document* document);
  // True when the file has at least one revision.
  bool Load(CRF_Reader* reader);
  int FindRevision(uint32_t fieldObjNum, uint32_t valueObjNum) const;
  int GetCount() const { return static_cast<int>(entries.size()); }
  CSG_SignedRevision* GetAt(int index) const {
    return index >= 0 && index < GetCount() ? entries[static_cast<size_t>(index)] : nullptr;
  }

  pdf_document* document = nullptr;
  std::vector<CSG_SignedRevision*> entries;  // owned, ascending end offset
};

// What the signature module offers the list: the per-document map of signed
// revision lists (its event handler holds it).
class ISG_SignedRevisionOwner {
 public:
  virtual ~ISG_SignedRevisionOwner() = default;
  virtual QMap<CRF_Document*, CSG_SignedRevisionList*>& SignedRevisionLists() = 0;
};
