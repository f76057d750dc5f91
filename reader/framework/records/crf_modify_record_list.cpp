#include "reader/framework/records/crf_modify_record_list.h"

#include <cstring>
#include <limits>

#include "engine/base/rf_calendar.h"

namespace {

std::u16string_view name_key(vl_widestring_view name) { return name.to_std(); }

bool mergeable(const CRF_ModifyRecord& r) { return r.signed_flag == 0 && r.review == 0; }

int two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The record dates this list makes: exactly "2021-05-17 08:30:00+08:00".
// Consecutive changes share their day, so its day number is kept.
bool readable_date_instant(vl_bytestring_view text, int64_t& seconds) {
  if (text.get_length() != 25) return false;
  const char* p = text.data();
  static constexpr char kShape[] = "0000-00-00 00:00:00+00:00";
  for (int i = 0; i < 25; ++i) {
    const char c = p[i];
    if (kShape[i] == '0' ? (c < '0' || c > '9') : i == 19 ? (c != '+' && c != '-') : c != kShape[i]) return false;
  }
  thread_local char cached_day[10] = {};
  thread_local int64_t cached_days = 0;
  if (std::memcmp(cached_day, p, 10) != 0) {
    cached_days = RF_DaysFromCivil(two(p) * 100 + two(p + 2), two(p + 5), two(p + 8));
    std::memcpy(cached_day, p, 10);
  }
  const int offset = (two(p + 20) * 60 + two(p + 23)) * (p[19] == '-' ? -1 : 1);
  seconds = cached_days * 86400 + two(p + 11) * 3600 + two(p + 14) * 60 + two(p + 17) - int64_t{offset} * 60;
  return true;
}

// Seconds since 1970 UTC of a record date ("2021-05-17 08:30:00+08:00";
// also the ISO "T" form, "Z", and PDF dates with "+08'00'"); false when the
// text holds no date at all. A missing offset counts as UTC.
bool date_instant(vl_bytestring_view text, int64_t& seconds) {
  if (readable_date_instant(text, seconds)) return true;
  const char* p = text.data();
  const int32_t n = text.get_length();
  int32_t i = 0;
  auto is_digit = [&](int32_t at) { return at < n && p[at] >= '0' && p[at] <= '9'; };
  while (i < n && !is_digit(i)) ++i;
  int fields[6] = {0, 1, 1, 0, 0, 0};  // year, month, day, hour, minute, second
  for (int f = 0; f < 6; ++f) {
    const int width = f == 0 ? 4 : 2;
    if (f > 0 && i < n && !is_digit(i)) {
      // One separator; a sign after the seconds' place starts the offset.
      if (f < 3 ? (p[i] != '-' && p[i] != '/') : (f == 3 ? (p[i] != ' ' && p[i] != 'T') : p[i] != ':')) break;
      ++i;
    }
    int value = 0, digits = 0;
    while (digits < width && is_digit(i)) value = value * 10 + (p[i++] - '0'), ++digits;
    if (digits != width) {
      if (f < 3) return false;  // not a date
      break;
    }
    fields[f] = value;
  }
  int offset = 0;
  if (i < n && (p[i] == '+' || p[i] == '-')) {
    const bool west = p[i] == '-';
    ++i;
    int hh = 0, mm = 0, digits = 0;
    while (digits < 2 && is_digit(i)) hh = hh * 10 + (p[i++] - '0'), ++digits;
    if (i < n && (p[i] == ':' || p[i] == '\'')) ++i;
    digits = 0;
    while (digits < 2 && is_digit(i)) mm = mm * 10 + (p[i++] - '0'), ++digits;
    offset = (hh * 60 + mm) * (west ? -1 : 1);
  }
  seconds = int64_t{RF_DaysFromCivil(fields[0], fields[1], fields[2])} * 86400 +
            fields[3] * 3600 + fields[4] * 60 + fields[5] - int64_t{offset} * 60;
  return true;
}

}  // namespace

CRF_ModifyRecordList::CRF_ModifyRecordList(int32_t enable_strong_audit) : strong_audit_(enable_strong_audit) {}

CRF_ModifyRecordList::~CRF_ModifyRecordList() = default;

CRF_ModifyRecord* CRF_ModifyRecordList::GetAt(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  if (flat_stale_) {
    flat_.clear();
    flat_.reserve(order_.size());
    // The list hands out its records for change, as it always did.
    for (const auto& entry : order_) flat_.push_back(const_cast<Node*>(&entry.second));
    flat_stale_ = false;
  }
  return &flat_[static_cast<size_t>(index)]->record;
}

CRF_ModifyRecordList::Key CRF_ModifyRecordList::NextKey(vl_bytestring_view date) {
  int64_t seconds = 0;
  if (!date_instant(date, seconds)) {
    // Undated records (old files, hand-made lists) keep their arrival place.
    seconds = order_.empty() ? std::numeric_limits<int64_t>::min() : order_.rbegin()->first.first;
  }
  return Key(seconds, ++arrivals_);
}

CRF_ModifyRecordList::Order::iterator CRF_ModifyRecordList::PlaceHint(const Key& key) {
  // Dates mostly rise: try the end first.
  return order_.empty() || order_.rbegin()->first < key ? order_.end() : order_.upper_bound(key);
}

CRF_ModifyRecord* CRF_ModifyRecordList::Adopt(CRF_ModifyRecord&& record) {
  const Key key = NextKey(record.modify_date);
  Node* placed = &order_.emplace_hint(PlaceHint(key), std::piecewise_construct, std::forward_as_tuple(key),
                                      std::forward_as_tuple(std::move(record)))
                      ->second;
  placed->key = key;
  flat_stale_ = true;
  // Indexed when the index is next asked: a list that is only read (a
  // stored trail shown) never pays for it. The name is the one it came with.
  unindexed_.emplace_back(placed, placed->record.name);
  return &placed->record;
}

void CRF_ModifyRecordList::IndexArrivals() {
  // In arrival order, as each would have been indexed when it came.
  for (auto& [node, name] : unindexed_) {
    Node** slot = MakeNameSlot(name);
    node->previous_same_name = *slot;
    *slot = node;
  }
  unindexed_.clear();
}

CRF_ModifyRecord* CRF_ModifyRecordList::Append(const CRF_ModifyRecordContext& context, vl_bytestring_view date,
                                               vl_widestring_view serial, int32_t auto_fill,
                                               vl_widestring_view name, vl_widestring_view old_value,
                                               int32_t old_na, int32_t old_void, int32_t old_hw,
                                               vl_widestring_view new_value, int32_t new_na, int32_t new_void,
                                               int32_t new_hw) {
  CRF_ModifyRecord r;
  r.id = serial;
  RF_CopyRecordIdentity(r, context);
  r.auto_fill = auto_fill;
  r.name = name;
  r.old_value = old_value;
  r.old_na = old_na;
  r.old_void = old_void;
  r.old_hw = old_hw;
  r.new_value = new_value;
  r.new_na = new_na;
  r.new_void = new_void;
  r.new_hw = new_hw;
  r.create_date = date;
  r.modify_date = date;
  return Adopt(std::move(r));
}

CRF_ModifyRecordList::NameCacheEntry& CRF_ModifyRecordList::CachedName(std::u16string_view name) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(name.data());
  return name_cache_[((address >> 4) ^ (address >> 15)) % name_cache_.size()];
}

CRF_ModifyRecordList::Node** CRF_ModifyRecordList::NameSlot(std::u16string_view name) {
  if (!unindexed_.empty()) IndexArrivals();
  NameCacheEntry& cached = CachedName(name);
  if (cached.data == name.data() && cached.entry && NameEqual()(cached.entry->first, name))
    return &cached.entry->second;
  auto slot = by_name_.find(name);
  if (slot == by_name_.end()) return nullptr;
  // Elements of the index never move, so the cached pointer stays valid
  // until Clear.
  cached.data = name.data();
  cached.entry = &*slot;
  return &slot->second;
}

CRF_ModifyRecordList::Node** CRF_ModifyRecordList::MakeNameSlot(const vl_widestring& name) {
  const std::u16string_view text = name_key(name);
  NameCacheEntry& cached = CachedName(text);
  if (cached.data == text.data() && cached.entry && NameEqual()(cached.entry->first, text))
    return &cached.entry->second;
  // One look-up whether the name is new or not.
  auto slot = by_name_.try_emplace(name, nullptr).first;
  cached.data = text.data();
  cached.entry = &*slot;
  return &slot->second;
}

void CRF_ModifyRecordList::Drop(Node* node) {
  if (Node** slot = NameSlot(name_key(node->record.name))) {
    // Unlink from the name's chain; the node dropped is almost always its
    // head. A name left without records keeps its slot: fields change again.
    if (*slot == node) {
      *slot = node->previous_same_name;
    } else {
      for (Node* later = *slot; later; later = later->previous_same_name) {
        if (later->previous_same_name == node) {
          later->previous_same_name = node->previous_same_name;
          break;
        }
      }
    }
  }
  order_.erase(node->key);  // destroys the node
  flat_stale_ = true;
}

void CRF_ModifyRecordList::Move(Node* node, vl_bytestring_view date) {
  auto handle = order_.extract(node->key);
  node->key = NextKey(date);
  handle.key() = node->key;
  order_.insert(PlaceHint(node->key), std::move(handle));
  flat_stale_ = true;
}

CRF_ModifyRecord* CRF_ModifyRecordList::AddRecord(const CRF_ModifyRecordContext& context, vl_bytestring_view date,
                                                  vl_widestring_view serial, int32_t auto_fill,
                                                  vl_widestring_view name, vl_widestring_view old_value,
                                                  int32_t old_na, int32_t old_void, int32_t old_hw,
                                                  vl_widestring_view new_value, int32_t new_na, int32_t new_void,
                                                  int32_t new_hw) {
  if (strong_audit_)
    return Append(context, date, serial, auto_fill, name, old_value, old_na, old_void, old_hw, new_value, new_na,
                  new_void, new_hw);
  Node** slot = NameSlot(name_key(name));
  Node* latest = slot ? *slot : nullptr;
  if (latest && mergeable(latest->record)) {
    CRF_ModifyRecord& r = latest->record;
    r.new_value = new_value;
    r.new_na = new_na;
    r.new_void = new_void;
    r.new_hw = new_hw;
    r.user_id = context.user_id;
    r.user_name = context.user_name;
    r.reason = context.reason;
    r.modify_date = date;
    if (r.RestoresOldState()) {
      Drop(latest);
      return nullptr;
    }
    Move(latest, date);
    return &r;
  }
  if (old_value == new_value && old_na == new_na && old_void == new_void && old_hw == new_hw) return nullptr;
  return Append(context, date, serial, auto_fill, name, old_value, old_na, old_void, old_hw, new_value, new_na,
                new_void, new_hw);
}

CRF_ModifyRecord* CRF_ModifyRecordList::InsertRecord(const CRF_ModifyRecordContext& context,
                                                     vl_bytestring_view date, vl_widestring_view serial,
                                                     int32_t auto_fill, vl_widestring_view name,
                                                     vl_widestring_view old_value, int32_t old_na, int32_t old_void,
                                                     int32_t old_hw, vl_widestring_view new_value, int32_t new_na,
                                                     int32_t new_void, int32_t new_hw) {
  return Append(context, date, serial, auto_fill, name, old_value, old_na, old_void, old_hw, new_value, new_na,
                new_void, new_hw);
}

CRF_ModifyRecord* CRF_ModifyRecordList::AddCopy(const CRF_ModifyRecord& record) {
  CRF_ModifyRecord copy;
  copy.CopyFrom(record);
  return Adopt(std::move(copy));
}

CRF_ModifyRecord* CRF_ModifyRecordList::AddCopy(CRF_ModifyRecord&& record) { return Adopt(std::move(record)); }

void CRF_ModifyRecordList::Clear() {
  name_cache_ = {};
  unindexed_.clear();
  by_name_.clear();
  order_.clear();
  flat_.clear();
  flat_stale_ = false;
}
