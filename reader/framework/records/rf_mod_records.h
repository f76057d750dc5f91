// The audit trail stored in the PDF: the "ModRecords" entry of the
// information dictionary, an array of references to Flate streams, each an
// XML document whose root "mod_records" holds one "version" (the save that
// wrote it, plus auto_save="1" for auto-saved copies) with one "record"
// child per modification record.
//
// Stored XML is outside input: it is parsed without network access or
// entity substitution, and reading is bounded (RF_ModRecordsLimits).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/crf_modify_record_list.h"

class IRF_ModifyRecordAppProvider;
class pdf_document;
class vl_xml2_doc;
class vl_xml2_node;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;

inline constexpr uint64_t kModRecordsMaxDecodedBytes = 64ull * 1024 * 1024;
inline constexpr int32_t kModRecordsMaxVersions = 100000;
// Real trail files hold thousands of records; reading, listing and writing
// a quarter of a million stay well within a second or two.
inline constexpr int32_t kModRecordsMaxRecords = 250000;
// A stored record has some thirty attributes and a version a few more for
// the host's own keys; a record's values (a field's text, a signature) stay
// far below a megabyte.
inline constexpr int32_t kModRecordsMaxAttributes = 1024;
inline constexpr int64_t kModRecordsMaxRecordBytes = 4ll * 1024 * 1024;
// The whole trail: its elements of every name and its attributes of every
// element together. A real trail holds a few thousand records of some
// thirty attributes; the attributes' bound also keeps the parser's check
// of each attribute against the others of its element (which grows with
// the square of an element's attributes) within a second at the bound of
// one element's attributes.
inline constexpr int64_t kModRecordsMaxElements = 2000000;
inline constexpr int64_t kModRecordsMaxTotalAttributes = 2000000;

// Bounds of reading the stored streams of one document, far above any real
// trial file: the decoded bytes of all its streams together and its number
// of "version" elements and its number of "record" elements in all versions
// together; its elements of every name and its attributes in all; the
// attributes of any one element and the bytes of any one "record" element
// (start tag to end tag). A stream is read as UTF-8 or UTF-16 (the writer
// writes UTF-8); one in any other encoding is not read. Elements are known by their
// local name, whatever prefix they carry. A stream that "ModRecords" names
// more than once is decoded, counted and read once, at its first place.
// Every way of reading a trail (read, check, export, the masked view, the
// auto-save restore, the write's look at trailing auto-saved streams, a
// record file) checks these bounds before it parses, and reads the text as
// its tags are parsed, without a tree.
struct RF_ModRecordsLimits {
  uint64_t max_decoded_bytes = kModRecordsMaxDecodedBytes;
  int32_t max_versions = kModRecordsMaxVersions;
  int32_t max_records = kModRecordsMaxRecords;
  int32_t max_attributes = kModRecordsMaxAttributes;     // at least 1
  int64_t max_record_bytes = kModRecordsMaxRecordBytes;  // at least 1
  int64_t max_elements = kModRecordsMaxElements;
  int64_t max_total_attributes = kModRecordsMaxTotalAttributes;
};
// The process-wide setting (the defaults above until changed); safe to call
// from any thread.
void RF_SetModRecordsLimits(const RF_ModRecordsLimits& limits);
RF_ModRecordsLimits RF_GetModRecordsLimits();

// How a read of the stored streams ended. Past a limit the reader stops:
// the message says which limit and is also written to the records log; the
// document itself stays usable.
enum class RF_ModRecordsResult {
  ok,
  too_large,
  too_many_versions,
  too_many_records,
  too_many_attributes,
  record_too_large,
  too_many_elements,
  too_many_attributes_in_all,
  unsupported_encoding
};
struct RF_ModRecordsStatus {
  RF_ModRecordsResult result = RF_ModRecordsResult::ok;
  std::string message;
  bool ok() const { return result == RF_ModRecordsResult::ok; }
};

// The stored versions of a "ModRecords" value (an array or a single stream,
// through references): each distinct stream decoded and parsed once, within
// the limits, its "version" elements listed in stream and document order.
// For a caller that needs the versions' nodes themselves: the trees cost
// many times the text, so no reading path of the program uses it.
// The elements live as long as this object and are only read: below a
// version there are no wrappers (its get_child_count is 0), so its records
// are reached through handle(), or through a clone(), which is whole.
class RF_StoredModRecords {
 public:
  RF_StoredModRecords();
  ~RF_StoredModRecords();
  RF_StoredModRecords(const RF_StoredModRecords&) = delete;
  RF_StoredModRecords& operator=(const RF_StoredModRecords&) = delete;

  // Reads the value with the current limits (or the given ones). On a limit
  // the versions read before it stay listed and the status says why it
  // stopped; a stream whose records would pass the record limit, or that
  // holds an element or a record past its bounds, is not parsed at all (its
  // text is scanned first), so none of its versions is listed; the records
  // of the parsed tree are counted against the limit too. Streams that are empty, not XML or not
  // "mod_records" add nothing, as before.
  RF_ModRecordsStatus Read(const pdf_object* value);
  RF_ModRecordsStatus Read(const pdf_object* value, const RF_ModRecordsLimits& limits);
  const std::vector<const vl_xml2_node*>& versions() const { return versions_; }

 private:
  struct doc_deleter {
    void operator()(vl_xml2_doc* doc) const;
  };
  std::vector<std::unique_ptr<vl_xml2_doc, doc_deleter>> docs_;
  std::vector<const vl_xml2_node*> versions_;
};

// What one RF_WriteModRecords changed, so that a caller that wrote only to
// copy the document (the auto-save) can take the write back.
class RF_ModRecordsUndo {
 public:
  RF_ModRecordsUndo() = default;
  ~RF_ModRecordsUndo();
  RF_ModRecordsUndo(const RF_ModRecordsUndo&) = delete;
  RF_ModRecordsUndo& operator=(const RF_ModRecordsUndo&) = delete;

 private:
  friend int32_t RF_WriteModRecords(IRF_ModifyRecordAppProvider*, pdf_document*, int32_t, const CRF_ModifyRecord*,
                                    const CRF_ModifyRecordList*, int32_t, RF_ModRecordsUndo*);
  friend bool RF_RevertModRecords(pdf_document*, RF_ModRecordsUndo&);
  pdf_object_dictionary* info_ = nullptr;
  pdf_object* previous_ = nullptr;  // direct copy of the old entry, owned; null when there was none
  uint32_t stream_objnum_ = 0;
};

// Appends one version with the list's records (in list order) as a new
// stream referenced from the end of "ModRecords" (created when absent; a
// single stream found there becomes the array's first element). Older
// streams are never rewritten; trailing auto-saved versions are taken out
// of the array first, since their records are pending again in the list.
// auto_save 1 marks the version auto_save="1". The information dictionary
// is created when missing.
// enable_file_audit_except_sign 0: a version whose version record or any
// record names no signature field is refused and nothing at all changes.
// Returns 0 when written, -1 when refused or failed (then nothing changed).
// With undo, notes what changed for RF_RevertModRecords.
int32_t RF_WriteModRecords(IRF_ModifyRecordAppProvider* reader, pdf_document* document, int32_t auto_save,
                           const CRF_ModifyRecord* version, const CRF_ModifyRecordList* list,
                           int32_t enable_file_audit_except_sign, RF_ModRecordsUndo* undo = nullptr);

// Takes a write back: the old "ModRecords" value returns and the new stream
// is freed. Valid only while no other object was added to the document
// after the write. False when there is nothing to take back.
bool RF_RevertModRecords(pdf_document* document, RF_ModRecordsUndo& undo);

// The XML document of one "ModRecords" stream (the caller deletes it with
// vl_delete), or null when the stream is empty, not XML or past one of the
// limits (taken for this stream alone).
vl_xml2_doc* RF_ParseModRecordsStream(const pdf_object_stream* stream);

// The records of the last version of the document's last stream, added to
// the list, when that version carries auto_save="1" (a restored auto-saved
// copy); otherwise nothing is added. The stream is read within the limits
// (taken for this stream alone): past one nothing is added, the message is
// logged and the status (when given) says which limit.
void RF_LoadModRecords(pdf_document* document, CRF_ModifyRecordList& list,
                       RF_ModRecordsStatus* status = nullptr);

// Every stored record of every version in order, then copies of the
// pending records; records without a user name or modification date take
// their version's. The list is made with the given record mode. Past a
// limit the stored records read before it are kept, the pending ones are
// still added and the status (when given) says why reading stopped.
std::unique_ptr<CRF_ModifyRecordList> RF_ReadModRecords(pdf_document* document,
                                                        const CRF_ModifyRecordList* pending,
                                                        int32_t enable_strong_audit,
                                                        RF_ModRecordsStatus* status = nullptr);

// One "mod_records" XML text (UTF-8, with declaration) holding copies of
// every "version" of every stream in stream order; "ModRecords" may be an
// array or a single stream. Empty when there is none. Values unmasked.
// Past a limit the text is empty (never a partial trail) and the status
// (when given) says why. The copies are written as each stream is parsed,
// without a tree, byte for byte as libxml2 writes copies of the versions
// made into a new document.
vl_bytestring RF_ExportModRecordsXml(pdf_document* document, RF_ModRecordsStatus* status = nullptr);

// The stored versions of a "ModRecords" value (an array or a single stream)
// in the canonical form (XML canonicalisation 1.0, without comments: no
// declaration, no empty-element tags, attributes in canonical order) of
// one "mod_records" document holding copies of them in stream order, where
// each "record" child of a version whose name `masked` takes (its first
// attribute of the local name "name", UTF-8, empty when it has none) has
// "old_val" and "new_val" set to "******". Streams are read as by
// RF_ExportModRecordsXml, and the copies written as each stream is parsed,
// without a tree, byte for byte as libxml2's canonical form of such a
// document made from the streams' trees. No version gives
// "<mod_records></mod_records>". Past a limit the text is empty and the
// status (when given) says why; it is empty too when memory fails, or when
// a version holds an entity reference in element content, which canonical
// form cannot write.
vl_bytestring RF_ExportCanonicalModRecords(const pdf_object* value,
                                           const std::function<bool(vl_bytestring_view name)>& masked,
                                           RF_ModRecordsStatus* status = nullptr);

// Whether the document's stored trail can be read within the limits, as
// RF_StoredModRecords::Read would answer, mostly without parsing it: each
// stream is decoded once, its encoding checked and its text scanned; only
// a trail whose scans count more records or versions than the limits take
// in a later stream is counted as the read counts (as its tags are
// parsed, without a tree). A document without a trail is ok.
RF_ModRecordsStatus RF_CheckModRecords(pdf_document* document);

// The streams of a "ModRecords" value (an array or a single stream, through
// references), in order.
std::vector<const pdf_object_stream*> RF_CollectModRecordsStreams(const pdf_object* value);
