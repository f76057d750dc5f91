// Modification records and the pending list: change kinds, merging and
// dropping per field, strong audit, date order across UTC offsets, copies,
// and the signing and version records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/tests/records_test_support.h"

using namespace rectest;

namespace {

// Drives CRF_ModifyRecordList mostly through AddRecord, InsertRecord and AddCopy, then checks the
// pointer handed back and the resulting list order. For an ordinary list, AddRecord tells its
// outcome by that pointer: the earlier record when it merged, another one when it added, null when
// no change is left to record. The fixture supplies a context with a chosen user and reason, a
// short form of AddRecord with all flags at 0, and a text form of the list for whole-list
// comparison. Steps within a test build on the list left by the steps before, so their order and
// dates matter.
class record_list_test : public vl_engine_test {
 protected:
  // The user fields are set after RF_InitRecordContext, so the test's values stand whatever the
  // call put there. Application, machine and system values are left as the call made them, and
  // later tests expect those of fake_provider.
  CRF_ModifyRecordContext ctx(const char16_t* user, const char16_t* reason) {
    CRF_ModifyRecordContext c;
    RF_InitRecordContext(&provider_, nullptr, c);
    c.user_id = w(user);
    c.user_name = w(user);
    c.reason = w(reason);
    return c;
  }
  // A plain value change of one field.
  CRF_ModifyRecord* change(CRF_ModifyRecordList& list, const char* date, const char16_t* name, const char16_t* from,
                           const char16_t* to, const char16_t* user = u"u1", const char16_t* reason = u"r1") {
    // Each call takes a new serial number, even when the change merges, so a merged record that
    // still has its first id shows that the id was kept and not rewritten.
    return list.AddRecord(ctx(user, reason), vl_bytestring_view(date), provider_.NewSerialNumber(), 0,
                          vl_widestring_view(name), vl_widestring_view(from), 0, 0, 0, vl_widestring_view(to), 0, 0,
                          0);
  }
  // "name:old>new" of every record in list order.
  static std::vector<std::string> summary(const CRF_ModifyRecordList& list) {
    // Flags are not part of the text: a record that changes only N/A, void or handwriting reads
    // like "C:v>v".
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      CRF_ModifyRecord* r = list.GetAt(i);
      out.push_back(u8(r->name) + ":" + u8(r->old_value) + ">" + u8(r->new_value));
    }
    return out;
  }
  // GoogleTest builds a new fixture for each test, so the serial counter starts from zero every
  // time.
  fake_provider provider_;
};

TEST_F(record_list_test, modify_type_cases) {
  struct kind_case {
    const char16_t* old_value;
    int old_na, old_void;
    const char16_t* new_value;
    int new_na, new_void;
    const char* expected;
  };
  // The rows fix the precedence: a void change (6 set, 7 cleared), then an N/A change (4 set, 5
  // cleared), then the values: 1 when the old one is empty, 3 when only the new one is, else 2. So
  // a>b with both flags turning on gives 6, and equal values "v" with equal flags still give 2.
  const kind_case cases[] = {
      {u"a", 0, 0, u"a", 0, 1, "6"},  // void set wins over everything
      {u"a", 1, 1, u"b", 0, 0, "7"},  // void cleared wins over N/A
      {u"", 0, 0, u"", 1, 0, "4"},    {u"x", 1, 0, u"x", 0, 0, "5"},
      {u"", 0, 0, u"v", 0, 0, "1"},   {u"", 0, 0, u"", 0, 0, "1"},  // both empty
      {u"v", 0, 0, u"w", 0, 0, "2"},  {u"v", 0, 0, u"", 0, 0, "3"},
      {u"", 1, 1, u"v", 1, 1, "1"},   // flags equal: values decide
      // Each flag in both directions, with the other one held on.
      {u"a", 1, 0, u"a", 1, 1, "6"},  {u"a", 1, 1, u"a", 1, 0, "7"},
      {u"a", 0, 1, u"a", 1, 1, "4"},  {u"a", 1, 1, u"a", 0, 1, "5"},
      {u"a", 0, 1, u"a", 0, 0, "7"},  {u"a", 0, 0, u"b", 1, 1, "6"},
      {u"v", 0, 0, u"v", 0, 0, "2"},  {u"", 0, 0, u"v", 1, 0, "4"},
  };
  for (const kind_case& k : cases) {
    CRF_ModifyRecord r;
    r.old_value = w(k.old_value);
    r.old_na = k.old_na;
    r.old_void = k.old_void;
    r.new_value = w(k.new_value);
    r.new_na = k.new_na;
    r.new_void = k.new_void;
    // The failure text shows the values only; several a>a rows differ just in their flags, so tell
    // them apart by the expected code.
    EXPECT_EQ(bytes(r.GetModifyType()), k.expected) << u8(r.old_value) << ">" << u8(r.new_value);
  }
}

TEST_F(record_list_test, repeated_changes_of_a_field_merge_and_a_return_drops) {
  CRF_ModifyRecordList list(0);
  CRF_ModifyRecord* first = change(list, "2026-01-05 10:00:00+08:00", u"A", u"", u"5", u"u1", u"r1");
  ASSERT_NE(first, nullptr);
  // Copied as text before the merge, because first and merged turn out to be the same object and
  // comparing their ids later would prove nothing.
  const std::string first_id = u8(first->id);
  CRF_ModifyRecord* b = change(list, "2026-01-05 10:01:00+08:00", u"B", u"x", u"y");
  ASSERT_NE(b, nullptr);
  CRF_ModifyRecord* merged = change(list, "2026-01-05 10:02:00+08:00", u"A", u"5", u"7", u"u2", u"r2");
  ASSERT_EQ(merged, first);
  // The merge joins ""→5 and 5→7 into ""→7, keeping the first old value. A now stands after B
  // because its modify date, 10:02, is later than B's 10:01.
  EXPECT_EQ(summary(list), (std::vector<std::string>{"B:x>y", "A:>7"}));
  EXPECT_EQ(u8(merged->id), first_id);
  EXPECT_EQ(bytes(merged->create_date), "2026-01-05 10:00:00+08:00");
  EXPECT_EQ(bytes(merged->modify_date), "2026-01-05 10:02:00+08:00");
  EXPECT_EQ(u8(merged->user_id), "u2");
  EXPECT_EQ(u8(merged->user_name), "u2");
  EXPECT_EQ(u8(merged->reason), "r2");

  // Back to where A started: its record goes, B's stays as it was.
  EXPECT_EQ(change(list, "2026-01-05 10:03:00+08:00", u"A", u"7", u""), nullptr);
  EXPECT_EQ(summary(list), (std::vector<std::string>{"B:x>y"}));
  // The pointer taken before A was removed must still be the list's entry: dropping one record may
  // not move or recreate its neighbours.
  EXPECT_EQ(list.GetAt(0), b);
  EXPECT_EQ(bytes(b->modify_date), "2026-01-05 10:01:00+08:00");

  // A change of state only is a change; the same state with nothing to merge is none.
  CRF_ModifyRecordContext c = ctx(u"u1", u"r");
  // Both values are "v" and only the new void flag is 1, which is enough for a record.
  EXPECT_NE(list.AddRecord(c, "2026-01-05 10:04:00+08:00", w(u"s"), 0, w(u"C"), w(u"v"), 0, 0, 0, w(u"v"), 0, 1, 0),
            nullptr);
  EXPECT_EQ(list.AddRecord(c, "2026-01-05 10:05:00+08:00", w(u"s"), 0, w(u"D"), w(u"v"), 0, 0, 0, w(u"v"), 0, 0, 0),
            nullptr);
  // Merging back over a state change alone also drops.
  EXPECT_EQ(list.AddRecord(c, "2026-01-05 10:06:00+08:00", w(u"s"), 0, w(u"C"), w(u"v"), 0, 1, 0, w(u"v"), 0, 0, 0),
            nullptr);
  EXPECT_EQ(summary(list), (std::vector<std::string>{"B:x>y"}));

  // Two changes of one field: the second drops the record only when value,
  // N/A, void and handwriting are all back where the first one started.
  struct state {
    const char16_t* value;
    int na, void_flag, hw;
  };
  // Each row is played as start→middle, then middle→end. Only start and end decide the outcome;
  // middle must differ from start, or the first call would make no record.
  const struct {
    const char16_t* name;
    state start, middle, end;
    bool dropped;
  } returns[] = {
      {u"na_back", {u"v", 0, 0, 0}, {u"v", 1, 0, 0}, {u"v", 0, 0, 0}, true},
      {u"hw_back", {u"v", 0, 0, 0}, {u"v", 0, 0, 1}, {u"v", 0, 0, 0}, true},
      {u"hw_off_back", {u"v", 0, 0, 1}, {u"v", 0, 0, 0}, {u"v", 0, 0, 1}, true},
      {u"value_hw_back", {u"", 0, 0, 0}, {u"v", 0, 0, 1}, {u"", 0, 0, 0}, true},
      {u"hw_left_on", {u"", 0, 0, 0}, {u"v", 0, 0, 1}, {u"", 0, 0, 1}, false},
      {u"na_left_on", {u"v", 0, 0, 0}, {u"v", 1, 0, 0}, {u"v", 1, 1, 0}, false},
      {u"void_left_on", {u"v", 0, 0, 0}, {u"v", 0, 1, 0}, {u"w", 0, 1, 0}, false},
      {u"flags_back_value_not", {u"a", 0, 0, 0}, {u"b", 1, 0, 0}, {u"c", 0, 0, 0}, false},
      {u"void_back_na_not", {u"a", 0, 0, 0}, {u"a", 1, 1, 0}, {u"a", 1, 0, 0}, false},
  };
  for (const auto& row : returns) {
    SCOPED_TRACE(u8(w(row.name)));
    // A new list for each row keeps the count below exact: 0 after a drop, 1 after a merge.
    CRF_ModifyRecordList fresh(0);
    CRF_ModifyRecord* first =
        fresh.AddRecord(c, "2026-01-05 11:00:00+08:00", w(u"s"), 0, w(row.name), w(row.start.value), row.start.na,
                        row.start.void_flag, row.start.hw, w(row.middle.value), row.middle.na, row.middle.void_flag,
                        row.middle.hw);
    ASSERT_NE(first, nullptr);
    CRF_ModifyRecord* second =
        fresh.AddRecord(c, "2026-01-05 11:01:00+08:00", w(u"s"), 0, w(row.name), w(row.middle.value), row.middle.na,
                        row.middle.void_flag, row.middle.hw, w(row.end.value), row.end.na, row.end.void_flag,
                        row.end.hw);
    // In value_hw_back, ""→"v" with handwriting on and back to "" with it off leaves nothing, so
    // null. In hw_left_on the value returns but handwriting stays 1, so the first record remains.
    EXPECT_EQ(second, row.dropped ? nullptr : first);
    EXPECT_EQ(fresh.GetCount(), row.dropped ? 0 : 1);
  }
}

TEST_F(record_list_test, signed_and_review_records_are_never_merged_into) {
  for (bool review : {false, true}) {
    SCOPED_TRACE(review ? "review" : "signed");
    CRF_ModifyRecordList list(0);
    change(list, "2026-01-05 10:00:00+00:00", u"A", u"", u"5");
    CRF_ModifyRecord sig;
    sig.name = w(u"A");
    sig.old_value = w(u"5");
    sig.new_value = w(u"5");
    (review ? sig.review : sig.signed_flag) = 1;
    sig.modify_date = bs("2026-01-05 10:01:00+00:00");
    // AddCopy keeps this 5>5 record although nothing changes in it, where AddRecord on the same
    // kind of list answers null for an unchanged state.
    CRF_ModifyRecord* copy = list.AddCopy(sig);
    CRF_ModifyRecord* after = change(list, "2026-01-05 10:02:00+00:00", u"A", u"5", u"7");
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, copy);
    EXPECT_EQ(summary(list), (std::vector<std::string>{"A:>5", "A:5>5", "A:5>7"}));
    // The new record after the signature is itself mergeable, and droppable.
    EXPECT_EQ(change(list, "2026-01-05 10:03:00+00:00", u"A", u"7", u"8"), after);
    // The later record began at 5, so 5→7→8→5 closes its own circle and drops it. The value before
    // the signature, "", plays no part.
    EXPECT_EQ(change(list, "2026-01-05 10:04:00+00:00", u"A", u"8", u"5"), nullptr);
    EXPECT_EQ(summary(list), (std::vector<std::string>{"A:>5", "A:5>5"}));
    // ... and the signature still blocks merging into the first record.
    EXPECT_NE(change(list, "2026-01-05 10:05:00+00:00", u"A", u"5", u""), nullptr);
    EXPECT_EQ(list.GetCount(), 3);
  }
}

TEST_F(record_list_test, a_name_buffer_reused_for_another_name_is_another_field) {
  CRF_ModifyRecordList list(0);
  CRF_ModifyRecordContext c = ctx(u"u1", u"r");
  for (const char16_t* name : {u"Visit.A", u"Visit.B"}) {
    // A fresh buffer each time; the allocator will often hand back the same address.
    vl_widestring held = w(name);
    // The held name dies at the end of each pass, so the list must tell fields apart by the text
    // of the name and not by its address.
    ASSERT_NE(list.AddRecord(c, "2026-01-05 10:00:00+08:00", w(u"s"), 0, held, w(u""), 0, 0, 0, w(u"v"), 0, 0, 0),
              nullptr);
  }
  EXPECT_EQ(summary(list), (std::vector<std::string>{"Visit.A:>v", "Visit.B:>v"}));
  // The same name from a different buffer finds its field.
  vl_widestring again = w(u"Visit.A");
  // Null here proves the lookup worked: v→"" undoes Visit.A's ""→v, while an unfound field would
  // have gained a new record.
  EXPECT_EQ(list.AddRecord(c, "2026-01-05 10:01:00+08:00", w(u"s"), 0, again, w(u"v"), 0, 0, 0, w(u""), 0, 0, 0),
            nullptr);
  EXPECT_EQ(summary(list), (std::vector<std::string>{"Visit.B:>v"}));
}

TEST_F(record_list_test, strong_audit_keeps_every_change) {
  // The argument 1 turns on strong audit; the other tests pass 0 and get merging and dropping.
  CRF_ModifyRecordList list(1);
  change(list, "2026-01-05 10:00:00+08:00", u"A", u"", u"5");
  change(list, "2026-01-05 10:01:00+08:00", u"A", u"5", u"7");
  EXPECT_NE(change(list, "2026-01-05 10:02:00+08:00", u"A", u"7", u""), nullptr);
  // Even ""→"" is recorded here, and the return to "" one step earlier removed nothing.
  EXPECT_NE(change(list, "2026-01-05 10:03:00+08:00", u"A", u"", u""), nullptr);
  EXPECT_EQ(summary(list), (std::vector<std::string>{"A:>5", "A:5>7", "A:7>", "A:>"}));
}

TEST_F(record_list_test, date_order_honours_offsets_and_keeps_arrival_for_ties) {
  CRF_ModifyRecordList list(0);
  // Records are added out of time order on purpose. Sorting the date text would put this one
  // first, yet as an instant it is the last of the eight.
  change(list, "2026-01-09 22:30:00-05:00", u"C", u"", u"c");  // 03:30 UTC
  change(list, "2026-01-10 03:00:00+00:00", u"B", u"", u"b");  // 03:00 UTC
  change(list, "2026-01-10 10:00:00+08:00", u"A", u"", u"a");  // 02:00 UTC
  change(list, "2026-01-10 11:00:00+08:00", u"T1", u"", u"1");  // 03:00 UTC, after B
  change(list, "2026-01-10 03:00:00+00:00", u"T2", u"", u"2");  // 03:00 UTC, after T1
  change(list, "2026-01-10 08:29:00+05:30", u"H", u"", u"h");   // 02:59 UTC: half-hour offsets count
  change(list, "2026-01-10T01:00:00Z", u"I", u"", u"i");         // ISO form
  change(list, "D:20260110013000+00'00'", u"P", u"", u"p");      // PDF form
  EXPECT_EQ(summary(list),
            (std::vector<std::string>{"I:>i", "P:>p", "A:>a", "H:>h", "B:>b", "T1:>1", "T2:>2", "C:>c"}));
  // A merge moves the record to its new instant.
  change(list, "2026-01-10 04:00:00+00:00", u"A", u"a", u"z");
  EXPECT_EQ(summary(list),
            (std::vector<std::string>{"I:>i", "P:>p", "H:>h", "B:>b", "T1:>1", "T2:>2", "C:>c", "A:>z"}));
  // Undated records keep their arrival place at the end.
  CRF_ModifyRecord undated;
  undated.name = w(u"U");
  list.AddCopy(undated);
  // Eight dated records fill indexes 0 to 7, so the undated one is at 8 and 9 is past the end.
  EXPECT_EQ(u8(list.GetAt(8)->name), "U");
  EXPECT_EQ(list.GetAt(9), nullptr);
  EXPECT_EQ(list.GetAt(-1), nullptr);
}

TEST_F(record_list_test, insert_copy_and_clear) {
  CRF_ModifyRecordList list(0);
  CRF_ModifyRecordContext c = ctx(u"u1", u"hw");
  // Old and new state are equal, yet InsertRecord makes a record, and the same call with another
  // id makes a second: it neither filters nor merges.
  CRF_ModifyRecord* same =
      list.InsertRecord(c, "2026-01-05 10:00:00+08:00", w(u"id1"), 1, w(u"H"), w(u"v"), 0, 0, 1, w(u"v"), 0, 0, 1);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->auto_fill, 1);
  EXPECT_EQ(u8(same->app_name), "VellumReader");
  EXPECT_EQ(u8(same->machine_name), "site-pc-3");
  EXPECT_NE(list.InsertRecord(c, "2026-01-05 10:00:00+08:00", w(u"id2"), 0, w(u"H"), w(u"v"), 0, 0, 1, w(u"v"), 0, 0,
                              1),
            same);
  EXPECT_EQ(list.GetCount(), 2);

  CRF_ModifyRecord source;
  source.name = w(u"S");
  source.new_value = w(u"before");
  source.modify_date = bs("2026-01-05 11:00:00+08:00");
  CRF_ModifyRecord* copy = list.AddCopy(source);
  // If the copy shared its characters with the source, it would now read "Xefore".
  source.new_value.get_buffer(6)[0] = u'X';  // writing into the source
  source.new_value.release_buffer();
  source.name = w(u"other");
  EXPECT_EQ(u8(copy->new_value), "before");
  EXPECT_EQ(u8(copy->name), "S");

  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetAt(0), nullptr);
  // The name index went too: a new change of S is a fresh record.
  CRF_ModifyRecord* fresh = change(list, "2026-01-05 12:00:00+08:00", u"S", u"before", u"after");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(u8(fresh->old_value), "before");
  EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(record_list_test, copy_from_assign_and_version_record) {
  CRF_ModifyRecordContext c = ctx(u"signer-id", u"I approve");
  c.extras["site"] = w(u"S-9");
  CRF_ModifyRecord r;
  r.auto_fill = 1;  // a signing record keeps auto fill 0
  // The one call fills identity, change, signing and certificate data. The checks below find the 2
  // in file_action, the 1 in signed_flag, and the date in both create_date and modify_date.
  r.Assign(c, "2026-01-05 10:00:00+08:00", w(u"serial-1"), 2, w(u"Visit.Sign"), 1, 0, w(u""), 0, 0, 0, w(u"Dr. Li"),
           0, 0, 0, w(u"Visit.Sign"), w(u"Dr. Li"), "2026-01-05 10:00:00+08:00", w(u"a,b"), w(u"v3"), "0A1B",
           "3082ABCD");
  EXPECT_EQ(u8(r.id), "serial-1");
  EXPECT_EQ(u8(r.user_id), "signer-id");
  EXPECT_EQ(u8(r.reason), "I approve");
  EXPECT_EQ(u8(r.app_version), "4.2.0");
  EXPECT_EQ(u8(r.system_version), "Linux 6.1");
  EXPECT_EQ(bytes(r.create_date), "2026-01-05 10:00:00+08:00");
  EXPECT_EQ(bytes(r.modify_date), "2026-01-05 10:00:00+08:00");
  EXPECT_EQ(r.auto_fill, 0);
  EXPECT_EQ(r.file_action, 2);
  EXPECT_EQ(r.signed_flag, 1);
  EXPECT_EQ(u8(r.sign_field), "Visit.Sign");
  EXPECT_EQ(u8(r.signer), "Dr. Li");
  EXPECT_EQ(u8(r.lock_fields), "a,b");
  EXPECT_EQ(u8(r.version), "v3");
  EXPECT_EQ(bytes(r.serial_number), "0A1B");
  EXPECT_EQ(bytes(r.signature), "3082ABCD");

  CRF_ModifyRecord copy;
  copy.CopyFrom(r);
  EXPECT_EQ(copy.file_action, 2);
  EXPECT_EQ(u8(copy.version), "v3");
  EXPECT_EQ(bytes(copy.signature), "3082ABCD");
  EXPECT_EQ(u8(copy.name), "Visit.Sign");

  CRF_ModifyRecord v;
  // A leftover value is planted so that the final is_empty check shows RF_MakeVersionRecord clears
  // it.
  v.new_value = w(u"stale");
  RF_MakeVersionRecord(v, c, "2026-01-05 12:00:00+08:00", w(u"serial-v"));
  EXPECT_EQ(u8(v.id), "serial-v");
  EXPECT_EQ(u8(v.user_id), "signer-id");
  EXPECT_EQ(u8(v.user_name), "signer-id");
  EXPECT_EQ(u8(v.reason), "I approve");
  EXPECT_EQ(u8(v.app_name), "VellumReader");
  EXPECT_EQ(u8(v.machine_name), "site-pc-3");
  EXPECT_EQ(u8(v.system_version), "Linux 6.1");
  // The extra entry put into the context at the top must travel into the version record.
  EXPECT_EQ(u8(v.extras["site"]), "S-9");
  EXPECT_EQ(bytes(v.modify_date), "2026-01-05 12:00:00+08:00");
  EXPECT_TRUE(v.new_value.is_empty());
}

}  // namespace
