// The modification records of one open document since its last save.
//
// Records are kept in the order of their modification instants (UTC
// offsets honoured; equal instants in arrival order). In the default mode a
// field's repeated changes merge into its latest record and a change back to
// where the field started drops that record; with strong audit on every
// change is kept. Signing and review records are never merged into.
//
// The list owns its records: pointers it returns stay valid until the
// record is dropped, the list is cleared or destroyed. Not thread-safe; the
// document's thread uses it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/records/crf_modify_record.h"

class CRF_ModifyRecordList {
 public:
  // enable_strong_audit: the application's "enableStrongAudit" setting; 1
  // keeps every change as its own record.
  explicit CRF_ModifyRecordList(int32_t enable_strong_audit = 0);
  ~CRF_ModifyRecordList();
  CRF_ModifyRecordList(const CRF_ModifyRecordList&) = delete;
  CRF_ModifyRecordList& operator=(const CRF_ModifyRecordList&) = delete;

  int32_t GetRecordMode() const { return strong_audit_; }
  int32_t GetCount() const { return static_cast<int32_t>(order_.size()); }
  // The record at that position in date order, or null out of range.
  CRF_ModifyRecord* GetAt(int32_t index) const;

  // Notes one committed change (date: "2021-05-17 08:30:00+08:00"). Default
  // mode: merges into the field's latest record when that record is neither
  // signed nor a review (keeping its id, creation date, old value and old
  // states; taking the new value and states, the context's user and reason
  // and the date), and drops it and returns null when the merge brings the
  // field back to that old state. A change with nothing to merge into and
  // new equal to old adds nothing (null). Strong audit: always appends.
  CRF_ModifyRecord* AddRecord(const CRF_ModifyRecordContext& context, vl_bytestring_view date,
                              vl_widestring_view serial, int32_t auto_fill, vl_widestring_view name,
                              vl_widestring_view old_value, int32_t old_na, int32_t old_void, int32_t old_hw,
                              vl_widestring_view new_value, int32_t new_na, int32_t new_void, int32_t new_hw);

  // As AddRecord, but always appends a new record, even when new equals old.
  CRF_ModifyRecord* InsertRecord(const CRF_ModifyRecordContext& context, vl_bytestring_view date,
                                 vl_widestring_view serial, int32_t auto_fill, vl_widestring_view name,
                                 vl_widestring_view old_value, int32_t old_na, int32_t old_void, int32_t old_hw,
                                 vl_widestring_view new_value, int32_t new_na, int32_t new_void, int32_t new_hw);

  // Appends a copy of the record (placed by its modification date); the
  // copy is independent of the source.
  CRF_ModifyRecord* AddCopy(const CRF_ModifyRecord& record);
  // The same, taking the record's texts over (the source is left empty).
  CRF_ModifyRecord* AddCopy(CRF_ModifyRecord&& record);

  // Deletes every record and the name index.
  void Clear();

  // Loads records from a stored records text into the list: a
  // "mod_records" XML text (every version's records), a single "version"
  // element, or the document's record JSON array. Malformed input, and a
  // text past the reading limits or in an encoding other than UTF-8 or
  // UTF-16, loads nothing and returns false; the list keeps what it had.
  // The XML is read as its tags are parsed, without a tree.
  bool LoadXml(const char* data, size_t size);

 private:
  // Position in date order: instant (seconds since 1970 UTC), arrival.
  using Key = std::pair<int64_t, uint64_t>;
  struct Node {
    explicit Node(CRF_ModifyRecord&& r) : record(std::move(r)) {}
    CRF_ModifyRecord record;
    Key key{};
    Node* previous_same_name = nullptr;  // the name's records, latest first
  };
  // Index keys share the text of the record that first named them (the
  // engine strings copy on write), so indexing a name copies no text.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
    size_t operator()(const vl_widestring& s) const { return (*this)(s.view().to_std()); }
  };
  struct NameEqual {
    using is_transparent = void;
    static std::u16string_view of(std::u16string_view s) { return s; }
    static std::u16string_view of(const vl_widestring& s) { return s.view().to_std(); }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return of(a) == of(b);
    }
  };

  // Each node lives in its map entry: one allocation a record.
  using Order = std::map<Key, Node>;

  Key NextKey(vl_bytestring_view date);
  Order::iterator PlaceHint(const Key& key);
  // Places the record by its modification date and indexes its name.
  CRF_ModifyRecord* Adopt(CRF_ModifyRecord&& record);
  CRF_ModifyRecord* Append(const CRF_ModifyRecordContext& context, vl_bytestring_view date,
                           vl_widestring_view serial, int32_t auto_fill, vl_widestring_view name,
                           vl_widestring_view old_value, int32_t old_na, int32_t old_void, int32_t old_hw,
                           vl_widestring_view new_value, int32_t new_na, int32_t new_void, int32_t new_hw);
  void Drop(Node* node);
  // The index slot of a name, or null.
  Node** NameSlot(std::u16string_view name);
  // The slot of the name, made (keyed by that text) when missing.
  Node** MakeNameSlot(const vl_widestring& name);
  // Indexes the records placed since the index was last asked.
  void IndexArrivals();
  void Move(Node* node, vl_bytestring_view date);

  int32_t strong_audit_ = 0;
  uint64_t arrivals_ = 0;
  Order order_;
  // Each name's latest record (older ones chained from it), null once all
  // of a name's records were dropped.
  using NameIndex = std::unordered_map<vl_widestring, Node*, NameHash, NameEqual>;
  NameIndex by_name_;
  // Records not yet in the index, with the names they came with.
  std::vector<std::pair<Node*, vl_widestring>> unindexed_;
  // Callers pass the same shared name buffers again and again: a small
  // cache by buffer address in front of the index (each hit is checked
  // against the key, so a reused address can never mislead it).
  struct NameCacheEntry {
    const char16_t* data = nullptr;
    NameIndex::value_type* entry = nullptr;
  };
  std::array<NameCacheEntry, 2048> name_cache_{};
  NameCacheEntry& CachedName(std::u16string_view name);
  // Position access, rebuilt after a change.
  mutable std::vector<Node*> flat_;
  mutable bool flat_stale_ = false;
};
