// Record contexts: construction, filling from the provider, the host's JSON
// (including hostile texts) and the value-parameter JSON read back by jq.
#include <gtest/gtest.h>

#include <json/json.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine/base/pdf_datetime.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/rf_record_context_json.h"
#include "reader/framework/records/rf_records_log.h"
#include "reader/framework/records/tests/records_test_support.h"

using namespace rectest;

namespace {

// The base fixture starts the engine for each test. GoogleTest builds a new fixture object per
// test, so log_ starts empty and provider_ is fresh every time.
class record_context_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_engine_test::SetUp();
    // The sink gets log_ through the user pointer because a lambda used as a plain callback can't
    // capture. Each line is copied into a std::string, so the view needn't outlive the call.
    RF_SetRecordsLogSink(
        [](void* user, std::string_view line) { static_cast<std::vector<std::string>*>(user)->emplace_back(line); },
        &log_);
  }
  void TearDown() override {
    // Unhook the sink while log_ still exists; a line logged after the fixture is gone would write
    // through a dangling pointer.
    RF_SetRecordsLogSink(nullptr, nullptr);
    vl_engine_test::TearDown();
  }
  std::vector<std::string> log_;
  fake_provider provider_;
};

// The order here is the order of values and slots in construction_and_init, which compares by
// index. A field added or moved here must change there too. Extras are left out and checked
// separately.
std::vector<vl_widestring> texts_of(const CRF_ModifyRecordContext& c) {
  return {c.server,   c.user_id, c.user_name, c.app_name,   c.app_version, c.machine_name, c.system_version,
          c.reason,   c.modified_time, c.na_time, c.void_time, c.hw_time, c.checked_time};
}

// Seven identity texts come from the provider. The reason and the five times have no provider
// value and must be empty, as must extras, so this also catches leftovers in a reused context.
void expect_provider_values(const CRF_ModifyRecordContext& c) {
  EXPECT_EQ(u8(c.server), "https://trial.example");
  EXPECT_EQ(u8(c.user_id), "u-17");
  EXPECT_EQ(u8(c.user_name), "Dr. Zhang 张");
  EXPECT_EQ(u8(c.app_name), "VellumReader");
  EXPECT_EQ(u8(c.app_version), "4.2.0");
  EXPECT_EQ(u8(c.machine_name), "site-pc-3");
  EXPECT_EQ(u8(c.system_version), "Linux 6.1");
  for (const vl_widestring* t : {&c.reason, &c.modified_time, &c.na_time, &c.void_time, &c.hw_time, &c.checked_time})
    EXPECT_TRUE(t->is_empty());
  EXPECT_TRUE(c.extras.empty());
}

TEST_F(record_context_test, construction_and_init) {
  CRF_ModifyRecordContext empty;
  for (const vl_widestring& t : texts_of(empty)) EXPECT_EQ(t.string_data(), nullptr);  // null, not just empty
  EXPECT_TRUE(empty.extras.empty());

  CRF_ModifyRecordContext given;
  const char16_t* values[] = {u"s", u"id", u"name", u"app", u"1.0", u"pc", u"os", u"why", u"t1", u"t2", u"t3", u"t4",
                              u"t5"};
  // Same field order as texts_of. The thirteen values all differ, so two swapped fields can't pass
  // unnoticed.
  vl_widestring* slots[] = {&given.server,    &given.user_id,       &given.user_name, &given.app_name,
                            &given.app_version, &given.machine_name, &given.system_version, &given.reason,
                            &given.modified_time, &given.na_time,    &given.void_time, &given.hw_time,
                            &given.checked_time};
  for (int i = 0; i < 13; ++i) *slots[i] = w(values[i]);
  given.extras["site"] = w(u"12");
  CRF_ModifyRecordContext out;
  // A given context wins over the provider: out.server must be "s", not the provider's address.
  RF_InitRecordContext(&provider_, &given, out);
  std::vector<vl_widestring> copied = texts_of(out);
  for (int i = 0; i < 13; ++i) EXPECT_TRUE(copied[size_t(i)].equal(vl_widestring_view(values[i]))) << i;
  // Count before indexing, because operator[] on a missing key would insert an empty entry.
  ASSERT_EQ(out.extras.size(), 1u);
  EXPECT_EQ(u8(out.extras["site"]), "12");

  // With null: the provider's identity, nothing of what out held before.
  RF_InitRecordContext(&provider_, nullptr, out);
  // out still holds the thirteen texts and "site" from the first call, so the empty checks inside
  // prove they were cleared.
  expect_provider_values(out);
}

TEST_F(record_context_test, host_json_members_and_fallbacks) {
  CRF_ModifyRecordContext c;
  // The adjacent literals join into one object of 17 members: the 13 known fields and four names
  // the context has no field for.
  RF_ParseRecordContextJson(&provider_,
                            R"({"user_id":"u-99","reason":"Data entry error","na_time":"2026-01-05 10:00:00+08:00",)"
                            R"("site":3,"locked":true,"ratio":1.5,"note":"x","server":"https://b.example",)"
                            R"("user_name":"李雷","machine_name":"m","system_version":"v","app_name":"A",)"
                            R"("app_version":"9","modified_time":"a","void_time":"b","hw_time":"c","checked_time":"d"})",
                            c);
  EXPECT_EQ(u8(c.user_id), "u-99");
  EXPECT_EQ(u8(c.user_name), "李雷");
  EXPECT_EQ(u8(c.server), "https://b.example");
  EXPECT_EQ(u8(c.machine_name), "m");
  EXPECT_EQ(u8(c.system_version), "v");
  EXPECT_EQ(u8(c.app_name), "A");
  EXPECT_EQ(u8(c.app_version), "9");
  EXPECT_EQ(u8(c.reason), "Data entry error");
  EXPECT_EQ(u8(c.modified_time), "a");
  EXPECT_EQ(u8(c.na_time), "2026-01-05 10:00:00+08:00");
  EXPECT_EQ(u8(c.void_time), "b");
  EXPECT_EQ(u8(c.hw_time), "c");
  EXPECT_EQ(u8(c.checked_time), "d");
  // 17 members less 13 known ones leaves site, locked, ratio and note. Scalars that aren't strings
  // are kept as their JSON text, so 3 becomes "3" and true becomes "true".
  ASSERT_EQ(c.extras.size(), 4u);
  EXPECT_EQ(u8(c.extras["site"]), "3");
  EXPECT_EQ(u8(c.extras["locked"]), "true");
  EXPECT_EQ(u8(c.extras["ratio"]), "1.5");
  EXPECT_EQ(u8(c.extras["note"]), "x");
  EXPECT_TRUE(log_.empty());

  // Absent members take the provider's values.
  RF_ParseRecordContextJson(&provider_, R"({"reason":"r"})", c);
  // c is reused from the first parse, so "u-99" and the four extras must be gone as well.
  EXPECT_EQ(u8(c.user_id), "u-17");
  EXPECT_EQ(u8(c.server), "https://trial.example");
  EXPECT_EQ(u8(c.reason), "r");
  EXPECT_TRUE(c.extras.empty());
}

TEST_F(record_context_test, bad_host_json_gives_provider_values_and_one_log_line) {
  // The wrapper adds 13 bytes to the 1,048,576 letters, so the text is over 1 MiB by just those
  // 13.
  const std::string big = "{\"reason\":\"" + std::string(1024 * 1024, 'a') + "\"}";
  // 65 nested arrays are one level past the limit of 64. deep_obj reaches 71 levels, counting its
  // outer object.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const std::string deep_obj = "{\"a\":" + std::string(70, '[') + std::string(70, ']') + "}";
  struct bad_case {
    const char* label;
    std::string text;
  };
  // Several texts carry a readable user_id "x" before the part that spoils them. The provider's
  // "u-17" is still expected, so a refused text must leave none of its members behind.
  const bad_case cases[] = {
      {"not JSON", "{user_id: 1"},
      {"array", R"([{"user_id":"x"}])"},
      {"object member", R"({"user_id":"x","nested":{"a":1}})"},
      {"array member", R"({"user_id":"x","list":[1,2]})"},
      {"over 1 MiB", big},
      {"deeper than 64", deep},
      {"deep inside an object", deep_obj},
      {"trailing text", R"({"user_id":"x"} {"user_id":"y"})"},
  };
  for (const bad_case& bc : cases) {
    SCOPED_TRACE(bc.label);
    log_.clear();
    CRF_ModifyRecordContext c;
    // A leftover extra shows that a refused text still resets the context.
    c.extras["stale"] = w(u"1");
    RF_ParseRecordContextJson(&provider_, bc.text.c_str(), c);
    expect_provider_values(c);
    EXPECT_EQ(log_.size(), 1u);
  }
  // Null and empty texts: the provider's values, nothing logged.
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    log_.clear();
    CRF_ModifyRecordContext c;
    RF_ParseRecordContextJson(&provider_, text, c);
    expect_provider_values(c);
    EXPECT_TRUE(log_.empty());
  }
}

// The local offset of now, as the C library reports it: "+08:00".
std::string local_offset_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_gmtoff is seconds east of UTC, so New York in winter gives -18000 / 60 = -300 minutes and
  // "-05:00". The sign is printed apart from the absolute value because / and % on a negative
  // number would put minus signs into both parts.
  long off = tm.tm_gmtoff / 60;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', (off < 0 ? -off : off) / 60,
                (off < 0 ? -off : off) % 60);
  return buf;
}

TEST_F(record_context_test, value_parameter_json_read_by_jq) {
  REQUIRE_TOOL("jq");
  CRF_ModifyRecordContext c;
  RF_InitRecordContext(&provider_, nullptr, c);
  c.reason = w(u"ctx reason");
  c.na_time = w(u"2026-01-05 10:00:00+08:00");
  c.extras["site"] = w(u"S-1");
  c.extras["user_id"] = w(u"forged");      // never overrides a known key
  c.extras["modify_date"] = w(u"forged");  // nor the record's date
  c.extras["void_time"] = w(u"forged");    // nor an unwritten time
  CRF_ModifyRecord r;
  // The record's date is the source of modify_date in the output; the forged extra of that name
  // must lose to it.
  r.modify_date = bs("2026-01-05 10:00:00+08:00");
  r.reason = w(u"record reason");

  vl_widestring out;
  RF_RecordContextToJson(out, c, &r);
  const std::string text = u8(out);
  // Compact: no space after a colon or comma, no line break.
  EXPECT_EQ(text.find("\": "), std::string::npos);
  // Both patterns include the closing quote, so spaces inside values such as the date don't match.
  EXPECT_EQ(text.find("\", "), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  int status = -1;
  // keys_unsorted keeps the order of the text, where jq's keys would sort and hide a wrong order.
  // The extra "site" is sorted in among the known names. Empty times have no key at all, and the
  // forged void_time doesn't bring one back. jq ends its output with a line break.
  EXPECT_EQ(jq(text, "keys_unsorted | join(\",\")", &status),
            "app_name,app_version,machine_name,modify_date,na_time,reason,server,site,system_version,user_id,"
            "user_name\n");
  EXPECT_EQ(status, 0);
  // "record reason" shows that the record's reason goes before the context's when both are set.
  EXPECT_EQ(jq(text, "[.user_id, .user_name, .modify_date, .reason, .na_time, .site] | join(\"|\")", &status),
            "u-17|Dr. Zhang 张|2026-01-05 10:00:00+08:00|record reason|2026-01-05 10:00:00+08:00|S-1\n");

  // Without a record reason the context's counts.
  r.reason = vl_widestring();
  RF_RecordContextToJson(out, c, &r);
  EXPECT_EQ(jq(u8(out), ".reason", &status), "ctx reason\n");
}

TEST_F(record_context_test, null_record_takes_the_local_time_now) {
  REQUIRE_TOOL("jq");
  for (const char* zone : {"UTC", "America/New_York", "Asia/Shanghai"}) {
    SCOPED_TRACE(zone);
    // Made inside the loop body, so one zone's guard is destroyed before the next is built. The
    // three zones cover a zero, a negative and a positive offset.
    tz_guard tz(zone);
    CRF_ModifyRecordContext c;
    vl_widestring out;
    std::time_t before = std::time(nullptr);
    RF_RecordContextToJson(out, c, nullptr);
    int status = -1;
    std::string date = jq(u8(out), ".modify_date", &status);
    ASSERT_EQ(status, 0);
    // 25 characters of date plus jq's line break. This is an ASSERT because substr(19, 6) below
    // throws on a text shorter than 19.
    ASSERT_EQ(date.size(), 26u) << date;  // "2026-12-19 10:00:00+00:00\n"
    // The date takes 10 characters, the space 1 and the time 8, so the offset starts at index 19.
    EXPECT_EQ(date.substr(19, 6), local_offset_now());
    // The fields are the local clock of now (within a second of it).
    std::tm tm{};
    localtime_r(&before, &tm);
    char expect[32];
    std::strftime(expect, sizeof expect, "%Y-%m-%d %H:%M", &tm);
    // The first 16 characters end with the minutes; seconds are not compared.
    EXPECT_EQ(date.substr(0, 16), expect);
  }
  // A fixed January instant in New York: the engine's readable date has -05:00.
  tz_guard tz("America/New_York");
  pdf_datetime jan;
  // New York is on standard time in January, so 12:00 UTC less five hours reads 07:00.
  jan.set_from_seconds_local(1767700800);  // 2026-01-06 12:00:00 UTC
  EXPECT_EQ(bytes(jan.to_readable_string()), "2026-01-06 07:00:00-05:00");
}

// The value parameters are the very bytes the JSON library's compact UTF-8
// writer gives for the same members (files written before carry those):
// control bytes, NUL, DEL, quotes, backslashes, non-ASCII and names that
// sort differently by byte and by letter.
TEST_F(record_context_test, value_parameters_match_the_json_library_byte_for_byte) {
  std::string control;
  // Bytes 0x01 to 0x1F. NUL has its own entry below, built with an explicit length because a plain
  // literal would stop at it: 3 + 1 + 6 characters and the terminator make 11, so that text has a
  // NUL inside and one at the end.
  for (int c = 1; c < 0x20; ++c) control += static_cast<char>(c);
  const std::string texts[] = {
      "",
      "plain",
      control,
      std::string("nul\0inside", 11),
      "del \x7F / slash </script>",
      "\"quoted\" back\\slash \\u0041",
      "病历 \xF0\x9F\x98\x80 ä",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    CRF_ModifyRecordContext c;
    c.server = w8(text);
    // The prefix here and the "!" on user_name keep these two non-empty when text is empty.
    c.user_id = w8("u-" + text);
    c.user_name = w8(text + "!");
    c.machine_name = w8(text);
    c.system_version = w8(text);
    c.app_name = w8(text);
    c.app_version = w8(text);
    c.reason = w8(text);
    // An empty time would be left out of the output, so the empty case uses a date to keep the key
    // on both sides. The other fields and the extras are written even when empty, as "".
    c.checked_time = w8(text.empty() ? std::string("2026-01-05 10:00:00+08:00") : text);
    // By bytes "Zeta" sorts before "alpha" (0x5A before 0x61), and a"b before "alpha" (0x22 before
    // 0x6C). The quote in that name must also be escaped.
    c.extras["Zeta"] = w8(text);
    c.extras["alpha"] = w8(text);
    c.extras["\xC3\xA4"] = w8(text);  // ä: after every ASCII name
    c.extras["a\"b"] = w8(text);
    CRF_ModifyRecord r;
    r.modify_date = bs("2026-01-05 10:00:00+08:00");

    // Json::Value keeps object members sorted by name, so the order of the assignments below
    // doesn't matter.
    Json::Value root(Json::objectValue);
    for (const char* key : {"server", "machine_name", "system_version", "app_name", "app_version", "reason"})
      root[key] = text;
    root["user_id"] = "u-" + text;
    root["user_name"] = text + "!";
    root["checked_time"] = text.empty() ? std::string("2026-01-05 10:00:00+08:00") : text;
    root["modify_date"] = "2026-01-05 10:00:00+08:00";
    for (const char* key : {"Zeta", "alpha", "\xC3\xA4", "a\"b"}) root[key] = text;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;

    vl_widestring out;
    RF_RecordContextToJson(out, c, &r);
    EXPECT_EQ(u8(out), Json::writeString(writer, root));
  }
}

TEST_F(record_context_test, wide_texts_survive_the_json_round_trip) {
  const std::string hard = "病历 \xF0\x9F\x98\x80 \"q\" <a> & b\\c\nline";
  CRF_ModifyRecordContext c;
  c.server = w8(hard);
  c.user_name = w8(hard);
  c.reason = w8(hard);
  c.hw_time = w8(hard);
  c.extras["备注"] = w8(hard);
  CRF_ModifyRecord r;
  r.modify_date = bs("2026-01-05 10:00:00+08:00");
  vl_widestring out;
  RF_RecordContextToJson(out, c, &r);
  // U+1F600 is a surrogate pair in the engine string.
  EXPECT_EQ(w8(hard).get_length(), static_cast<int32_t>(std::u16string(u"病历 \U0001F600 \"q\" <a> & b\\c\nline").size()));

  CRF_ModifyRecordContext back;
  const std::string text = u8(out);
  RF_ParseRecordContextJson(&provider_, text.c_str(), back);
  EXPECT_EQ(u8(back.server), hard);
  EXPECT_EQ(u8(back.user_name), hard);
  EXPECT_EQ(u8(back.reason), hard);
  EXPECT_EQ(u8(back.hw_time), hard);
  EXPECT_EQ(u8(back.extras["备注"]), hard);
  // modify_date is written from the record but is no context field, so on reading it comes back as
  // an extra.
  EXPECT_EQ(u8(back.extras["modify_date"]), "2026-01-05 10:00:00+08:00");
  // An empty log shows the writer's own output was accepted, not replaced by provider values.
  EXPECT_TRUE(log_.empty());
}

}  // namespace
