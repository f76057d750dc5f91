// The "ModRecords" streams: writing versions into a document, the
// incremental update they make, the file-audit rule, auto-saved versions,
// taking a write back, hostile stored XML, reading, exporting and loading.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_field_state.h"
#include "engine/pdf/pdf_creator_p.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/records/tests/records_test_support.h"
#include "tests/support/vl_trail_pdf.h"

using namespace rectest;

namespace {

const std::string kHard = "病历 \xF0\x9F\x98\x80 \"q\" 'a' <b> & c &amp; &lt;\nline2\ttab";

// A one-page document with an information dictionary (object 4) and a
// signature dictionary whose byte range is still a placeholder.
using stored_streams = std::vector<std::pair<int, std::string>>;

std::string base_file(const std::string& info_extra = "", const stored_streams& streams = {}) {
  pdftest::builder b("1.7");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.object(4, "<< /Producer (tests) " + info_extra + " >>");
  b.object(5, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] "
              "/Contents <" + std::string(64, '0') + "> >>");
  for (const auto& [num, xml] : streams) b.stream_object(num, "", xml);
  b.xref_table("/Root 1 0 R /Info 4 0 R");
  return b.file();
}

// The base file whose "ModRecords" array names one stream per text, in order.
std::string file_with_streams(const std::vector<std::string>& texts) {
  stored_streams streams;
  std::string array = "/ModRecords [";
  for (size_t i = 0; i < texts.size(); ++i) {
    streams.emplace_back(int(6 + i), texts[i]);
    array += std::to_string(6 + i) + " 0 R ";
  }
  return base_file(array + "]", streams);
}

CRF_ModifyRecord full_record(int n) {
  CRF_ModifyRecord r;
  auto t = [&](const char* what) { return w8(std::string(what) + std::to_string(n) + " " + kHard); };
  r.id = t("id");
  r.user_id = t("uid");
  r.user_name = t("user");
  r.auto_fill = 1;
  r.name = t("Visit.Field");
  r.old_value = t("old");
  r.old_na = 1;
  r.old_void = 0;
  r.old_hw = 1;
  r.new_value = t("new");
  r.new_na = 0;
  r.new_void = 1;
  r.new_hw = 0;
  r.reason = t("reason");
  r.review = 1;
  r.signed_flag = 1;
  r.sign_field = t("Sign");
  r.signer = t("signer");
  r.sign_date = bs("2026-01-05 10:00:00+08:00");
  r.lock_fields = t("a,b");
  r.serial_number = bs("0A1B2C");
  r.signature = bs("3082ABCD");
  r.create_date = bs("2026-01-05 10:00:00+08:00");
  char date[40];
  std::snprintf(date, sizeof date, "2026-01-05 10:%02d:00+08:00", n);
  r.modify_date = vl_bytestring(vl_bytestring_view(date));
  r.app_name = t("app");
  r.app_version = t("ver");
  r.machine_name = t("pc");
  r.system_version = t("os");
  r.file_action = 2;
  r.version = t("v");
  return r;
}

void expect_same_record(const CRF_ModifyRecord& a, const CRF_ModifyRecord& b) {
  for (auto m : {&CRF_ModifyRecord::id, &CRF_ModifyRecord::user_id, &CRF_ModifyRecord::user_name,
                 &CRF_ModifyRecord::name, &CRF_ModifyRecord::old_value, &CRF_ModifyRecord::new_value,
                 &CRF_ModifyRecord::reason, &CRF_ModifyRecord::sign_field, &CRF_ModifyRecord::signer,
                 &CRF_ModifyRecord::lock_fields, &CRF_ModifyRecord::app_name, &CRF_ModifyRecord::app_version,
                 &CRF_ModifyRecord::machine_name, &CRF_ModifyRecord::system_version, &CRF_ModifyRecord::version})
    EXPECT_EQ(u8(a.*m), u8(b.*m));
  for (auto m : {&CRF_ModifyRecord::sign_date, &CRF_ModifyRecord::serial_number, &CRF_ModifyRecord::signature,
                 &CRF_ModifyRecord::create_date, &CRF_ModifyRecord::modify_date})
    EXPECT_EQ(bytes(a.*m), bytes(b.*m));
  for (auto m : {&CRF_ModifyRecord::auto_fill, &CRF_ModifyRecord::old_na, &CRF_ModifyRecord::old_void,
                 &CRF_ModifyRecord::old_hw, &CRF_ModifyRecord::new_na, &CRF_ModifyRecord::new_void,
                 &CRF_ModifyRecord::new_hw, &CRF_ModifyRecord::review, &CRF_ModifyRecord::signed_flag,
                 &CRF_ModifyRecord::file_action})
    EXPECT_EQ(a.*m, b.*m);
}

CRF_ModifyRecord version_record(const char* serial, const char16_t* sign_field = u"") {
  CRF_ModifyRecord v;
  v.id = w8(serial);
  v.user_id = w(u"u-17");
  v.user_name = w(u"Dr. Zhang 张");
  v.sign_field = w(sign_field);
  v.create_date = bs("2026-01-05 12:00:00+08:00");
  v.modify_date = bs("2026-01-05 12:00:00+08:00");
  v.extras["site"] = w(u"S-1");
  v.extras["bad name"] = w(u"never written");  // not an XML name
  return v;
}

pdf_object_array* mod_records(pdf_document* doc) {
  pdf_object_dictionary* info = pdf_field_states::get_info(doc, false);
  return pdf_as_array(pdf_object::get_direct(pdf_object_dictionary::get_element(info, "ModRecords")));
}

std::string full_save(pdf_document* doc) { return writertest::save(doc, 0).value_or("<failed>"); }

// The XML of stream index i of the document's "ModRecords".
std::string stream_xml(pdf_document* doc, int i) {
  pdf_object_dictionary* info = pdf_field_states::get_info(doc, false);
  auto streams = RF_CollectModRecordsStreams(pdf_object_dictionary::get_element_value(info, "ModRecords"));
  if (i >= int(streams.size())) return "";
  pdf_stream_acc acc;
  acc.load_all_data(streams[size_t(i)]);
  return std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
}

class mod_records_test : public vl_engine_test {
 protected:
  fake_provider reader_;
};

TEST_F(mod_records_test, versions_append_streams_and_every_member_survives) {
  auto opened = pdftest::open_bytes(base_file());
  ASSERT_NE(opened.doc(), nullptr);
  pdf_document* doc = opened.doc();
  CRF_ModifyRecordList list(1);
  list.AddCopy(full_record(1));
  list.AddCopy(full_record(2));
  CRF_ModifyRecord v1 = version_record("v1");
  ASSERT_EQ(RF_WriteModRecords(&reader_, doc, 0, &v1, &list, 1), 0);
  pdf_object_array* array = mod_records(doc);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(pdf_object_array::get_count(array), 1);
  EXPECT_EQ(pdf_object_array::get_element(array, 0)->type, pdf_type_reference);

  const std::string xml = stream_xml(doc, 0);
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml.substr(0, 60);
  EXPECT_NE(xml.find("<mod_records><version id=\"v1\""), std::string::npos);
  EXPECT_NE(xml.find("site=\"S-1\""), std::string::npos);
  EXPECT_EQ(xml.find("never written"), std::string::npos);
  EXPECT_EQ(xml.find("auto_save"), std::string::npos);
  // Record attributes in the stored order; integers as decimal text.
  const size_t rec = xml.find("<record ");
  ASSERT_NE(rec, std::string::npos);
  std::vector<std::string> order = {"id=", "user_id=", "user_name=", "auto_fill=\"1\"", "name=", "old_val=",
                                    "old_na=\"1\"", "old_void=\"0\"", "old_hw=\"1\"", "new_val=", "new_na=\"0\"",
                                    "new_void=\"1\"", "new_hw=\"0\"", "reason=", "review=\"1\"", "signed=\"1\"",
                                    "sign_field=", "signer=", "sign_date=", "lock_fields=", "serial_number=",
                                    "signature=", "create_date=", "modify_date=", "app_name=", "app_version=",
                                    "machine_name=", "system_version=", "file_action=\"2\"", "version="};
  size_t at = rec;
  for (const std::string& a : order) {
    size_t next = xml.find(" " + a, at);
    EXPECT_NE(next, std::string::npos) << a;
    if (next != std::string::npos) at = next;
  }

  CRF_ModifyRecord v2 = version_record("v2");
  CRF_ModifyRecordList second(0);
  second.AddCopy(full_record(3));
  ASSERT_EQ(RF_WriteModRecords(&reader_, doc, 0, &v2, &second, 1), 0);
  ASSERT_EQ(pdf_object_array::get_count(mod_records(doc)), 2);

  // Saved, reopened and read back: every member of every record.
  const std::string saved = full_save(doc);
  EXPECT_QPDF_CLEAN(saved);
  auto reopened = pdftest::open_bytes(saved);
  ASSERT_NE(reopened.doc(), nullptr);
  CRF_ModifyRecordList pending(0);
  CRF_ModifyRecord p = full_record(4);
  pending.AddCopy(p);
  std::unique_ptr<CRF_ModifyRecordList> all = RF_ReadModRecords(reopened.doc(), &pending, 1);
  ASSERT_EQ(all->GetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    expect_same_record(*all->GetAt(i), full_record(i + 1));
  }
  EXPECT_EQ(all->GetRecordMode(), 1);
}

TEST_F(mod_records_test, a_single_stream_becomes_the_first_element_and_missing_names_come_from_the_version) {
  const std::string xml = "<mod_records><version id=\"old\" user_name=\"Ann\" modify_date=\"2025-01-01 "
                          "00:00:00+00:00\"><record name=\"A\" new_val=\"1\"/></version></mod_records>";
  auto opened = pdftest::open_bytes(base_file("/ModRecords 6 0 R", stored_streams{{6, xml}}));
  ASSERT_NE(opened.doc(), nullptr);
  CRF_ModifyRecordList list(0);
  CRF_ModifyRecord v = version_record("v");
  ASSERT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
  pdf_object_array* array = mod_records(opened.doc());
  ASSERT_EQ(pdf_object_array::get_count(array), 2);
  auto* first = static_cast<pdf_object_reference*>(pdf_object_array::get_element(array, 0));
  EXPECT_EQ(first->ref_objnum, 6u);
  // An empty list still writes a version, without records.
  EXPECT_NE(stream_xml(opened.doc(), 1).find("<version id=\"v\""), std::string::npos);
  EXPECT_EQ(stream_xml(opened.doc(), 1).find("<record"), std::string::npos);

  auto all = RF_ReadModRecords(opened.doc(), nullptr, 0);
  ASSERT_EQ(all->GetCount(), 1);
  EXPECT_EQ(u8(all->GetAt(0)->user_name), "Ann");
  EXPECT_EQ(bytes(all->GetAt(0)->modify_date), "2025-01-01 00:00:00+00:00");
}

TEST_F(mod_records_test, incremental_update_of_a_signed_file_holds_only_the_new_objects) {
  const std::string original = base_file();
  auto opened = pdftest::open_bytes(original);
  ASSERT_NE(opened.doc(), nullptr);
  CRF_ModifyRecordList list(0);
  list.AddCopy(full_record(1));
  CRF_ModifyRecord v = version_record("v1");
  ASSERT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
  const uint32_t stream_num = opened.doc()->get_last_objnum();
  const std::string saved = writertest::save(opened.doc(), pdf_creator_incremental).value_or("");
  ASSERT_GT(saved.size(), original.size());
  EXPECT_EQ(saved.substr(0, original.size()), original);
  const std::string update = saved.substr(original.size());
  EXPECT_EQ(writertest::count_of(update, " obj"), 2) << update.substr(0, 400);
  EXPECT_NE(update.find("4 0 obj"), std::string::npos);
  EXPECT_NE(update.find(std::to_string(stream_num) + " 0 obj"), std::string::npos);
  EXPECT_NE(update.find("/ModRecords[ " + std::to_string(stream_num) + " 0 R ]"), std::string::npos) << update;
  EXPECT_QPDF_CLEAN(saved);

  if (!tool_available("qpdf") || !tool_available("jq") || !tool_available("xmllint")) {
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("jq");
    REQUIRE_TOOL("xmllint");
  }
  temp_dir dir;
  const std::string pdf = dir.file("saved.pdf", saved);
  int status = -1;
  const std::string xml =
      run_command("qpdf --json --json-stream-data=inline '" + pdf + "' | jq -r '.qpdf[1][\"obj:" +
                      std::to_string(stream_num) + " 0 R\"].stream.data' | base64 -d",
                  &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(xml.find("<mod_records>"), std::string::npos) << xml.substr(0, 200);
  const std::string xml_path = dir.file("records.xml", xml);
  run_command("xmllint --noout '" + xml_path + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
}

TEST_F(mod_records_test, file_audit_setting_decides_which_versions_are_kept) {
  struct audit_case {
    int flag;
    const char16_t* version_sign;
    std::vector<const char16_t*> record_signs;
    int expected;
  };
  const audit_case cases[] = {
      {1, u"", {}, 0},                  // empty list still writes
      {1, u"", {u"", u"S"}, 0},
      {0, u"S", {u"S", u"S"}, 0},       // a signing version
      {0, u"", {u"S"}, -1},             // version names no field
      {0, u"S", {u"S", u""}, -1},       // one record names none
      {0, u"", {}, -1},
  };
  for (const audit_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << " records " << c.record_signs.size());
    auto opened = pdftest::open_bytes(base_file());
    ASSERT_NE(opened.doc(), nullptr);
    const std::string before = full_save(opened.doc());
    CRF_ModifyRecordList list(1);
    for (const char16_t* s : c.record_signs) {
      CRF_ModifyRecord r = full_record(1);
      r.sign_field = w(s);
      list.AddCopy(r);
    }
    CRF_ModifyRecord v = version_record("v", c.version_sign);
    EXPECT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, c.flag), c.expected);
    if (c.expected < 0) {
      EXPECT_EQ(full_save(opened.doc()), before);  // nothing at all changed
    } else {
      EXPECT_EQ(pdf_object_array::get_count(mod_records(opened.doc())), 1);
    }
  }
}

TEST_F(mod_records_test, a_missing_information_dictionary_is_created) {
  pdftest::builder b("1.7");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.xref_table("/Root 1 0 R");
  auto opened = pdftest::open_bytes(b.file());
  ASSERT_NE(opened.doc(), nullptr);
  ASSERT_EQ(pdf_field_states::get_info(opened.doc(), false), nullptr);
  CRF_ModifyRecordList list(0);
  CRF_ModifyRecord v = version_record("v");
  ASSERT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
  const std::string saved = writertest::save(opened.doc(), pdf_creator_incremental).value_or("");
  EXPECT_QPDF_CLEAN(saved);
  auto reopened = pdftest::open_bytes(saved);
  ASSERT_NE(reopened.doc(), nullptr);
  EXPECT_NE(RF_ExportModRecordsXml(reopened.doc()).view().to_std().find("<version id=\"v\""),
            std::string_view::npos);
}

TEST_F(mod_records_test, auto_saved_versions_load_back_and_are_not_stored_twice) {
  auto opened = pdftest::open_bytes(base_file());
  ASSERT_NE(opened.doc(), nullptr);
  pdf_document* doc = opened.doc();
  CRF_ModifyRecordList saved_list(0);
  saved_list.AddCopy(full_record(1));
  CRF_ModifyRecord v1 = version_record("regular");
  ASSERT_EQ(RF_WriteModRecords(&reader_, doc, 0, &v1, &saved_list, 1), 0);
  CRF_ModifyRecordList none(0);
  RF_LoadModRecords(doc, none);
  EXPECT_EQ(none.GetCount(), 0);  // last version is not auto-saved

  CRF_ModifyRecordList pending(0);
  pending.AddCopy(full_record(2));
  pending.AddCopy(full_record(3));
  CRF_ModifyRecord va = version_record("auto");
  ASSERT_EQ(RF_WriteModRecords(&reader_, doc, 1, &va, &pending, 1), 0);
  EXPECT_NE(stream_xml(doc, 1).find("auto_save=\"1\""), std::string::npos);
  const std::string copy = full_save(doc);  // the auto-saved copy

  // Restoring the copy: its records come back as pending ...
  auto restored = pdftest::open_bytes(copy);
  ASSERT_NE(restored.doc(), nullptr);
  CRF_ModifyRecordList back(0);
  RF_LoadModRecords(restored.doc(), back);
  ASSERT_EQ(back.GetCount(), 2);
  expect_same_record(*back.GetAt(0), full_record(2));
  expect_same_record(*back.GetAt(1), full_record(3));
  // ... and the next regular save stores them once.
  CRF_ModifyRecord v2 = version_record("second");
  ASSERT_EQ(RF_WriteModRecords(&reader_, restored.doc(), 0, &v2, &back, 1), 0);
  EXPECT_EQ(pdf_object_array::get_count(mod_records(restored.doc())), 2);
  auto all = RF_ReadModRecords(restored.doc(), nullptr, 1);
  EXPECT_EQ(all->GetCount(), 3);
  const std::string exported = bytes(RF_ExportModRecordsXml(restored.doc()));
  EXPECT_EQ(exported.find("id=\"auto\""), std::string::npos);
  EXPECT_NE(exported.find("id=\"regular\""), std::string::npos);
  EXPECT_NE(exported.find("id=\"second\""), std::string::npos);
  // A second auto-save replaces the first instead of piling up.
  ASSERT_EQ(RF_WriteModRecords(&reader_, doc, 1, &va, &pending, 1), 0);
  EXPECT_EQ(pdf_object_array::get_count(mod_records(doc)), 2);
}

TEST_F(mod_records_test, a_write_taken_back_leaves_the_full_save_byte_identical) {
  const std::string array_xml = "<mod_records><version id=\"old\"/></mod_records>";
  for (const std::string& info_extra : {std::string(), std::string("/ModRecords [6 0 R]")}) {
    SCOPED_TRACE(info_extra);
    auto opened = pdftest::open_bytes(
        base_file(info_extra, info_extra.empty() ? stored_streams{} : stored_streams{{6, array_xml}}));
    ASSERT_NE(opened.doc(), nullptr);
    pdf_document* doc = opened.doc();
    // The writer re-serialises every object once it was loaded; the open
    // document has read its stored versions long before an auto-save.
    (void)RF_ExportModRecordsXml(doc);
    const std::string before = full_save(doc);
    CRF_ModifyRecordList list(0);
    list.AddCopy(full_record(1));
    CRF_ModifyRecord v = version_record("auto");
    RF_ModRecordsUndo undo;
    ASSERT_EQ(RF_WriteModRecords(&reader_, doc, 1, &v, &list, 1, &undo), 0);
    EXPECT_NE(full_save(doc), before);
    EXPECT_TRUE(RF_RevertModRecords(doc, undo));
    EXPECT_EQ(full_save(doc), before);
    EXPECT_FALSE(RF_RevertModRecords(doc, undo));  // only once
    // The document goes on working: a later write takes the same number.
    ASSERT_EQ(RF_WriteModRecords(&reader_, doc, 0, &v, &list, 1), 0);
  }
}

TEST_F(mod_records_test, stored_xml_that_is_empty_broken_or_hostile) {
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE mod_records [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
      "<mod_records><version id=\"v\"><record name=\"&i;\" new_val=\"&i;\">&i;</record></version></mod_records>";
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE mod_records [<!ENTITY x SYSTEM \"file:///etc/passwd\">"
      "<!ENTITY y SYSTEM \"http://127.0.0.1:9/records.dtd\">]>"
      "<mod_records><version id=\"v\"><record name=\"n\" new_val=\"&x;&y;\">&x;</record></version></mod_records>";
  struct stored_case {
    const char* label;
    std::string xml;
  };
  const stored_case cases[] = {{"empty", ""}, {"not xml", "mod_records version"}, {"laughs", laughs},
                               {"external", external}};
  for (const stored_case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = pdftest::open_bytes(base_file("/ModRecords [6 0 R]", stored_streams{{6, c.xml}}));
    ASSERT_NE(opened.doc(), nullptr);
    auto started = std::chrono::steady_clock::now();
    pdf_object_dictionary* info = pdf_field_states::get_info(opened.doc(), false);
    auto streams = RF_CollectModRecordsStreams(pdf_object_dictionary::get_element_value(info, "ModRecords"));
    ASSERT_EQ(streams.size(), 1u);
    vl_xml2_doc* parsed = RF_ParseModRecordsStream(streams[0]);
    if (c.xml.size() < 40) {
      EXPECT_EQ(parsed, nullptr);
    }
    vl_delete(parsed);
    // Reading, exporting and writing over it stay small and never fetch.
    auto all = RF_ReadModRecords(opened.doc(), nullptr, 0);
    for (int32_t i = 0; i < all->GetCount(); ++i) {
      EXPECT_LT(all->GetAt(i)->name.get_length(), 200);
      EXPECT_LT(all->GetAt(i)->new_value.get_length(), 200);
      EXPECT_EQ(u8(all->GetAt(i)->new_value).find("root:"), std::string::npos);
    }
    const std::string exported = bytes(RF_ExportModRecordsXml(opened.doc()));
    EXPECT_LT(exported.size(), 4096u);
    EXPECT_EQ(exported.find("root:"), std::string::npos);
    CRF_ModifyRecordList list(0);
    CRF_ModifyRecord v = version_record("v");
    EXPECT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
}

TEST_F(mod_records_test, export_collects_every_version_of_every_stream) {
  const std::string s1 = "<mod_records><version id=\"a\"><record name=\"A\"/></version>"
                         "<version id=\"b\"/></mod_records>";
  const std::string s2 = "<mod_records><version id=\"c\" auto_save=\"1\"/></mod_records>";
  const std::string foreign = "<other><version id=\"x\"/></other>";
  auto opened = pdftest::open_bytes(base_file("/ModRecords [6 0 R 7 0 R 8 0 R]", stored_streams{{6, s1}, {7, foreign}, {8, s2}}));
  ASSERT_NE(opened.doc(), nullptr);
  const std::string xml = bytes(RF_ExportModRecordsXml(opened.doc()));
  const size_t a = xml.find("id=\"a\""), b = xml.find("id=\"b\""), c = xml.find("id=\"c\"");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(c, std::string::npos);
  EXPECT_EQ(xml.find("id=\"x\""), std::string::npos);
  EXPECT_EQ(writertest::count_of(xml, "<mod_records>"), 1);
  REQUIRE_TOOL("xmllint");
  temp_dir dir;
  int status = -1;
  run_command("xmllint --noout '" + dir.file("e.xml", xml) + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  run_command("xmllint --c14n '" + dir.file("e.xml", xml) + "' >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);

  // Nothing stored: empty text.
  auto bare = pdftest::open_bytes(base_file());
  EXPECT_TRUE(RF_ExportModRecordsXml(bare.doc()).is_empty());
}

// The record view reads each stored text as its tags are parsed, without
// its tree, and takes what the tree read takes: local names whatever their
// prefix, values unescaped once, a version's user and date for records
// without their own, only a version's own records, every version of every
// readable stream in order; a text with a document type the same way, its
// entities in the values and its declared defaults left out.
TEST_F(mod_records_test, the_record_view_takes_what_the_tree_read_takes_from_every_shape_of_trail) {
  struct view_case {
    const char* label;
    std::vector<std::string> streams;
    std::vector<std::string> records;  // name|new value|user name|modify date|reason|auto fill
  };
  const std::string ann_date = "2026-01-05 12:00:00+08:00";
  const view_case cases[] = {
      {"prefixed names",
       {"<a:mod_records xmlns:a=\"urn:x\"><a:version user_name=\"Ann\"><a:record a:name=\"P1\" new_val=\"1\"/>"
        "<record name=\"P2\" a:new_val=\"2\" xml:lang=\"en\"/></a:version></a:mod_records>"},
       {"P1|1|Ann|||0", "P2|2|Ann|||0"}},
      {"undeclared prefixes",
       {"<mod_records><version><b:record name=\"U1\"/><record c:name=\"U2\" name=\"U3\" new_val=\"x\"/>"
        "</version></mod_records>"},
       {"U3|x||||0"}},
      {"escapes and text beyond ASCII",
       {"<mod_records><version><record name=\"A&amp;amp;B\" new_val=\"&lt;\xE7\x97\x85&gt; &#38;lt;x&#x4E2D;\" "
        "reason=\"r&#9;t &quot;q&quot;\"/></version></mod_records>"},
       {"A&B|<\xE7\x97\x85> <x\xE4\xB8\xAD|||r\tt \"q\"|0"}},
      {"versions with and without records, auto-saved, inherited",
       {"<mod_records><version id=\"v0\"/><version id=\"v1\" user_name=\"Ben\" modify_date=\"" + ann_date +
        "\"><record name=\"I1\"/><record name=\"I2\" user_name=\"Cy\" modify_date=\"2026-01-05 12:30:00+08:00\"/>"
        "</version><version id=\"v2\" auto_save=\"1\" site=\"S\"><record name=\"I3\" auto_fill=\"1\"/></version>"
        "</mod_records>"},
       {"I1||Ben|" + ann_date + "||0", "I2||Cy|2026-01-05 12:30:00+08:00||0", "I3|||||1"}},
      {"records out of place",
       {"<mod_records><record name=\"R0\"/><version><group><record name=\"R1\"/></group><version>"
        "<record name=\"R2\"/></version><record name=\"R3\"/><!-- <record name=\"C\"/> -->"
        "<![CDATA[<record name=\"D\"/>]]>text<?pi <record name=\"E\"/>?></version><other><record name=\"R4\"/>"
        "</other></mod_records>"},
       {"R3|||||0"}},
      {"several streams, broken and foreign ones among them",
       {"<mod_records><version><record name=\"S1\"/></version></mod_records>",
        "<mod_records><version><record name=\"B1\"/></version>",
        "<other><version><record name=\"F1\"/></version></other>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mod_records>\n  <version>\n    <record name=\"S2\"/>\n"
        "  </version>\n</mod_records>\n"},
       {"S1|||||0", "S2|||||0"}},
      {"a document type with an entity and a declared default",
       {"<!DOCTYPE mod_records [<!ENTITY e \"Ent\"><!ATTLIST record reason CDATA \"dflt\">]>"
        "<mod_records><version><record name=\"E1\" new_val=\"&e;\"/></version></mod_records>"},
       {"E1|Ent||||0"}},
  };
  auto shown = [](const CRF_ModifyRecord& r) {
    return u8(r.name) + "|" + u8(r.new_value) + "|" + u8(r.user_name) + "|" + bytes(r.modify_date) + "|" +
           u8(r.reason) + "|" + std::to_string(r.auto_fill);
  };
  for (const view_case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = pdftest::open_bytes(file_with_streams(c.streams));
    ASSERT_NE(opened.doc(), nullptr);
    RF_ModRecordsStatus status;
    auto all = RF_ReadModRecords(opened.doc(), nullptr, 1, &status);
    EXPECT_TRUE(status.ok()) << status.message;
    std::vector<std::string> got;
    for (int32_t i = 0; i < all->GetCount(); ++i) got.push_back(shown(*all->GetAt(i)));
    EXPECT_EQ(got, c.records);
    if (c.streams.size() != 1) continue;
    // The same text as a records file: the same records.
    CRF_ModifyRecordList loaded(1);
    ASSERT_TRUE(loaded.LoadXml(c.streams[0].data(), c.streams[0].size()));
    ASSERT_EQ(loaded.GetCount(), all->GetCount());
    for (int32_t i = 0; i < all->GetCount(); ++i) expect_same_record(*all->GetAt(i), *loaded.GetAt(i));
  }
}

// The export is the text of a new document holding copies of the versions.
// A stored text that is that document already is serialised as it stands:
// the same bytes as the copies give, for every text that looks close to it.
TEST_F(mod_records_test, the_export_gives_the_same_bytes_whether_its_versions_are_copied_or_not) {
  const std::string versions =
      "<version id=\"a\" user_name=\"\xE7\x97\x85\xE5\x8E\x86 &amp;amp; &lt;b> &quot;q&quot;&#9;t\">"
      "<record name=\"A\" new_val=\"x>y\"/><record name=\"B\">a&amp;b&lt;c>d</record></version>"
      "<version id=\"b\"></version>";
  const std::string exported =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mod_records><version id=\"a\" user_name=\""
      "\xE7\x97\x85\xE5\x8E\x86 &amp;amp; &lt;b&gt; &quot;q&quot;&#9;t\"><record name=\"A\" new_val=\"x&gt;y\"/>"
      "<record name=\"B\">a&amp;b&lt;c&gt;d</record></version><version id=\"b\"/></mod_records>\n";
  const std::string prefixed_export =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mod_records><a:version xmlns:a=\"urn:x\" id=\"p\" "
      "a:user_name=\"U\"><a:record a:name=\"N\"/></a:version></mod_records>\n";
  struct export_case {
    const char* label;
    std::vector<std::string> streams;
    std::string expected;
  };
  const export_case cases[] = {
      {"as stored", {"<mod_records>" + versions + "</mod_records>"}, exported},
      {"as stored, with a declaration",
       {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mod_records>" + versions + "</mod_records>\n"}, exported},
      {"blanks and a comment between versions",
       {"<mod_records>\n  " + versions.substr(0, versions.find("<version id=\"b\"")) + "\n  <!-- c -->\n  " +
        versions.substr(versions.find("<version id=\"b\"")) + "\n</mod_records>"},
       exported},
      {"a root declaring a namespace", {"<mod_records xmlns:z=\"urn:z\">" + versions + "</mod_records>"}, exported},
      {"a root with an attribute", {"<mod_records note=\"n\">" + versions + "</mod_records>"}, exported},
      {"a standalone declaration",
       {"<?xml version=\"1.0\" standalone=\"yes\"?><mod_records>" + versions + "</mod_records>"}, exported},
      {"a comment after the root", {"<mod_records>" + versions + "</mod_records><!-- after -->"}, exported},
      {"two streams",
       {"<mod_records>" + versions.substr(0, versions.find("<version id=\"b\"")) + "</mod_records>",
        "<mod_records>" + versions.substr(versions.find("<version id=\"b\"")) + "</mod_records>"},
       exported},
      {"a prefix the root declares",
       {"<mod_records xmlns:a=\"urn:x\"><a:version id=\"p\" a:user_name=\"U\"><a:record a:name=\"N\"/>"
        "</a:version></mod_records>"},
       prefixed_export},
      {"a prefix the version declares",
       {"<mod_records><a:version xmlns:a=\"urn:x\" id=\"p\" a:user_name=\"U\"><a:record a:name=\"N\"/>"
        "</a:version></mod_records>"},
       prefixed_export},
  };
  for (const export_case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = pdftest::open_bytes(file_with_streams(c.streams));
    ASSERT_NE(opened.doc(), nullptr);
    RF_ModRecordsStatus status;
    EXPECT_EQ(bytes(RF_ExportModRecordsXml(opened.doc(), &status)), c.expected);
    EXPECT_TRUE(status.ok());
  }
}

// The auto-save restore, and the save's check for a trailing auto-saved
// stream, read the stored text as its tags are parsed: its root's last
// version is auto-saved when the first of its attributes named auto_save
// (by local name) is "1", or its document type gives it that default; only
// that version's own records come back, with its user where they have none.
TEST_F(mod_records_test, the_restore_and_the_save_find_an_auto_saved_last_version_in_every_shape) {
  struct restore_case {
    const char* label;
    std::string xml;
    bool auto_saved;
    std::vector<std::string> restored;  // name:user name
  };
  const restore_case cases[] = {
      {"the last version",
       "<mod_records><version id=\"a\"><record name=\"A\"/></version><version id=\"b\" auto_save=\"1\" "
       "user_name=\"U\"><record name=\"B1\"/><record name=\"B2\" user_name=\"W\"/></version></mod_records>",
       true, {"B1:U", "B2:W"}},
      {"an earlier version only",
       "<mod_records><version auto_save=\"1\"><record name=\"A\"/></version><version id=\"b\">"
       "<record name=\"B\"/></version></mod_records>",
       false, {}},
      {"other nodes after the last version",
       "<mod_records><version auto_save=\"1\"><record name=\"A\"/></version><note auto_save=\"0\"/>text"
       "</mod_records>",
       true, {"A:"}},
      {"a declared prefix",
       "<mod_records xmlns:a=\"urn:x\"><a:version a:auto_save=\"1\"><a:record name=\"P\"/></a:version>"
       "</mod_records>",
       true, {"P:"}},
      {"an undeclared prefix", "<mod_records><version b:auto_save=\"1\"><record name=\"Q\"/></version></mod_records>",
       false, {}},
      {"the first of two is not 1",
       "<mod_records xmlns:a=\"urn:x\"><version auto_save=\"0\" a:auto_save=\"1\"><record name=\"R\"/></version>"
       "</mod_records>",
       false, {}},
      {"the first of two is 1",
       "<mod_records xmlns:a=\"urn:x\"><version a:auto_save=\"1\" auto_save=\"0\"><record name=\"R\"/></version>"
       "</mod_records>",
       true, {"R:"}},
      {"not exactly 1", "<mod_records><version auto_save=\" 1\"><record name=\"S\"/></version></mod_records>", false,
       {}},
      {"1 as a character reference",
       "<mod_records><version auto_save=\"&#49;\"><record name=\"T\"/></version></mod_records>", true, {"T:"}},
      {"a default of the document type",
       "<!DOCTYPE mod_records [<!ATTLIST version auto_save CDATA \"1\">]><mod_records><version>"
       "<record name=\"D\"/></version></mod_records>",
       true, {"D:"}},
      {"records deeper down",
       "<mod_records><version auto_save=\"1\"><g><record name=\"X\"/></g><record name=\"Y\"/></version>"
       "</mod_records>",
       true, {"Y:"}},
      {"not well formed", "<mod_records><version auto_save=\"1\"><record name=\"E\"/></version>", false, {}},
      {"a foreign root", "<other><version auto_save=\"1\"><record name=\"F\"/></version></other>", false, {}},
  };
  for (const restore_case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = pdftest::open_bytes(file_with_streams({c.xml}));
    ASSERT_NE(opened.doc(), nullptr);
    CRF_ModifyRecordList restored(1);
    RF_ModRecordsStatus status;
    RF_LoadModRecords(opened.doc(), restored, &status);
    EXPECT_TRUE(status.ok()) << status.message;
    std::vector<std::string> got;
    for (int32_t i = 0; i < restored.GetCount(); ++i)
      got.push_back(u8(restored.GetAt(i)->name) + ":" + u8(restored.GetAt(i)->user_name));
    EXPECT_EQ(got, c.restored);
    // A regular save replaces a trailing auto-saved stream and keeps any other.
    CRF_ModifyRecordList none(0);
    CRF_ModifyRecord v = version_record("next");
    ASSERT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &none, 1), 0);
    EXPECT_EQ(pdf_object_array::get_count(mod_records(opened.doc())), c.auto_saved ? 1 : 2);
  }
}

int g_external_loads = 0;
xmlParserInputPtr counting_loader(const char*, const char*, xmlParserCtxtPtr) {
  ++g_external_loads;
  return nullptr;
}

// The restore reads an auto-saved text with a document type as it is
// parsed, and fetches neither its external subset nor an external entity
// it names; the masked view of it neither.
TEST_F(mod_records_test, the_restore_of_a_text_with_a_document_type_fetches_nothing) {
  const std::string xml =
      "<!DOCTYPE mod_records SYSTEM \"http://127.0.0.1:9/records.dtd\" [<!ENTITY x SYSTEM \"file:///etc/passwd\">"
      "<!ENTITY e \"Ent\">]><mod_records><version auto_save=\"1\" user_name=\"&e;\"><record name=\"X\"/>&x;"
      "<record name=\"Y&e;\"/></version></mod_records>";
  auto opened = pdftest::open_bytes(file_with_streams({xml}));
  ASSERT_NE(opened.doc(), nullptr);
  const xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(counting_loader);
  g_external_loads = 0;
  CRF_ModifyRecordList restored(1);
  RF_ModRecordsStatus status;
  RF_LoadModRecords(opened.doc(), restored, &status);
  const vl_bytestring masked = RF_ExportCanonicalModRecords(
      pdf_object_dictionary::get_element_value(pdf_field_states::get_info(opened.doc(), false), "ModRecords"),
      [](vl_bytestring_view) { return true; });
  xmlSetExternalEntityLoader(saved);
  EXPECT_EQ(g_external_loads, 0);
  EXPECT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(restored.GetCount(), 2);
  EXPECT_EQ(u8(restored.GetAt(0)->name), "X");
  EXPECT_EQ(u8(restored.GetAt(0)->user_name), "Ent");
  EXPECT_EQ(u8(restored.GetAt(1)->name), "YEnt");
  // An entity in a version's content cannot be written canonically.
  EXPECT_TRUE(masked.is_empty());
}

TEST_F(mod_records_test, load_xml_takes_records_text_version_element_and_record_json) {
  // Our own export as the records text.
  auto opened = pdftest::open_bytes(base_file());
  ASSERT_NE(opened.doc(), nullptr);
  CRF_ModifyRecordList list(1);
  list.AddCopy(full_record(1));
  list.AddCopy(full_record(2));
  CRF_ModifyRecord v = version_record("v");
  ASSERT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
  ASSERT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
  const std::string text = bytes(RF_ExportModRecordsXml(opened.doc()));
  CRF_ModifyRecordList loaded(1);
  ASSERT_TRUE(loaded.LoadXml(text.data(), text.size()));
  ASSERT_EQ(loaded.GetCount(), 4);
  expect_same_record(*loaded.GetAt(0), full_record(1));

  const std::string one = "<version id=\"v\" user_name=\"V\"><record name=\"A\" old_val=\"&amp;lt;\"/>"
                          "<record name=\"B\" unknown=\"1\" new_na=\"1\"/></version>";
  CRF_ModifyRecordList single(1);
  ASSERT_TRUE(single.LoadXml(one.data(), one.size()));
  ASSERT_EQ(single.GetCount(), 2);
  EXPECT_EQ(u8(single.GetAt(0)->old_value), "<");
  EXPECT_EQ(u8(single.GetAt(0)->user_name), "V");
  EXPECT_EQ(single.GetAt(1)->new_na, 1);

  const std::string json =
      "[{\"id\":\"1\",\"name\":\"A\",\"modify_type\":\"6\",\"old_val\":\"x\",\"new_val\":\"x\",\"auto_fill\":1,"
      "\"old_na\":0,\"old_hw\":0,\"new_na\":0,\"new_hw\":1,\"signed\":0,\"review\":0,\"user_name\":\"病历\","
      "\"modify_date\":\"2026-01-05 10:00:00+08:00\"},"
      "{\"id\":\"2\",\"name\":\"B\",\"modify_type\":\"7\",\"old_val\":\"\",\"new_val\":\"y\"},"
      "{\"id\":\"3\",\"name\":\"C\",\"modify_type\":\"2\"}]\n";
  CRF_ModifyRecordList from_json(1);
  ASSERT_TRUE(from_json.LoadXml(json.data(), json.size()));
  ASSERT_EQ(from_json.GetCount(), 3);
  CRF_ModifyRecord* a = from_json.GetAt(0);
  EXPECT_EQ(u8(a->name), "A");
  EXPECT_EQ(a->new_void, 1);
  EXPECT_EQ(a->old_void, 0);
  EXPECT_EQ(a->auto_fill, 1);
  EXPECT_EQ(a->new_hw, 1);
  EXPECT_EQ(u8(a->user_name), "病历");
  EXPECT_EQ(bytes(a->GetModifyType()), "6");
  EXPECT_EQ(from_json.GetAt(1)->old_void, 1);
  EXPECT_EQ(bytes(from_json.GetAt(1)->GetModifyType()), "7");
  EXPECT_EQ(from_json.GetAt(2)->old_void + from_json.GetAt(2)->new_void, 0);

  // Malformed inputs load nothing; the list keeps what it had.
  const std::string bad[] = {"", "   ", "<mod_records><version>", "<other/>", "[1,2]", "[{\"id\":\"1\"}, 3]",
                             "{\"id\":\"1\"}", "[{\"id\":\"1\"}] trailing", "not a record file"};
  for (const std::string& b : bad) {
    SCOPED_TRACE(b);
    EXPECT_FALSE(from_json.LoadXml(b.data(), b.size()));
    EXPECT_EQ(from_json.GetCount(), 3);
  }
}

}  // namespace

namespace {

// The records limits as set, put back when the test ends.
struct limits_guard {
  RF_ModRecordsLimits saved = RF_GetModRecordsLimits();
  explicit limits_guard(const RF_ModRecordsLimits& limits) { RF_SetModRecordsLimits(limits); }
  ~limits_guard() { RF_SetModRecordsLimits(saved); }
};

// "mod_records" text with the versions, each holding one record named by
// its number.
std::string trail_xml(int from, int versions) {
  std::string xml = "<mod_records>";
  xml.reserve(size_t(versions) * 48 + 32);
  for (int i = from; i < from + versions; ++i)
    xml += "<version id=\"v" + std::to_string(i) + "\"><record name=\"F" + std::to_string(i) + "\"/></version>";
  return xml + "</mod_records>";
}

std::string flate(const std::string& text) {
  uint8_t* packed = nullptr;
  uint32_t size = 0;
  if (!pdf_deflate_all(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &packed, &size))
    return {};
  std::string out(reinterpret_cast<const char*>(packed), size);
  vl_free(packed);
  return out;
}

// base_file with one Flate stream (object 6).
std::string flate_file(const std::string& info_extra, const std::string& xml) {
  pdftest::builder b("1.7");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.object(4, "<< /Producer (tests) " + info_extra + " >>");
  b.stream_object(6, "/Filter /FlateDecode", flate(xml));
  b.xref_table("/Root 1 0 R /Info 4 0 R");
  return b.file();
}

}  // namespace

// The number of versions is bounded: a trail right at the limit is read
// and exported whole (children walked once, so 100,000 versions take no
// time to speak of), one version more stops the reader with a clear error
// and an empty export, and the document goes on being written.
TEST_F(mod_records_test, stored_versions_are_read_whole_up_to_the_limit_and_stop_past_it) {
  ASSERT_EQ(RF_GetModRecordsLimits().max_versions, 100000);
  struct trail_case {
    int versions;
    RF_ModRecordsResult result;
    int records;
  };
  const trail_case cases[] = {{100000, RF_ModRecordsResult::ok, 100000},
                              {100001, RF_ModRecordsResult::too_many_versions, 100000}};
  for (const trail_case& c : cases) {
    SCOPED_TRACE(c.versions);
    auto opened = pdftest::open_bytes(flate_file("/ModRecords [6 0 R]", trail_xml(0, c.versions)));
    ASSERT_NE(opened.doc(), nullptr);
    CRF_ModifyRecordList pending(0);
    pending.AddCopy(full_record(1));
    RF_ModRecordsStatus status;
    auto all = RF_ReadModRecords(opened.doc(), &pending, 0, &status);
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(RF_CheckModRecords(opened.doc()).result, c.result) << "the check answers as the read";
    ASSERT_EQ(all->GetCount(), c.records + 1) << "the pending record follows the stored ones";
    EXPECT_EQ(u8(all->GetAt(c.records - 1)->name), "F" + std::to_string(c.records - 1));
    EXPECT_EQ(u8(all->GetAt(c.records)->name), u8(full_record(1).name));
    RF_ModRecordsStatus exported;
    const std::string xml = bytes(RF_ExportModRecordsXml(opened.doc(), &exported));
    EXPECT_EQ(exported.result, c.result);
    if (c.result == RF_ModRecordsResult::ok) {
      EXPECT_TRUE(status.message.empty());
      EXPECT_EQ(writertest::count_of(xml, "<version "), c.versions);
    } else {
      EXPECT_NE(status.message.find("100000 versions"), std::string::npos) << status.message;
      EXPECT_TRUE(xml.empty());
    }
    if (c.result == RF_ModRecordsResult::ok) continue;
    // The same text loaded as a record file obeys the same limit.
    const std::string text = trail_xml(0, c.versions);
    CRF_ModifyRecordList loaded(0);
    EXPECT_FALSE(loaded.LoadXml(text.data(), text.size()));
    EXPECT_EQ(loaded.GetCount(), 0);
    // The document is still written to.
    CRF_ModifyRecordList list(0);
    list.AddCopy(full_record(2));
    CRF_ModifyRecord v = version_record("next");
    EXPECT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
  }
}

// The decoded size is bounded over all streams of a document, each stream
// counting once however often the array names it: one stream named 1,000
// times reads as one, two distinct streams over the total stop the reader,
// and so does a Flate stream that inflates past it.
TEST_F(mod_records_test, decoded_size_is_bounded_and_each_stream_is_read_once) {
  RF_ModRecordsLimits small;
  small.max_decoded_bytes = 256 * 1024;
  limits_guard guard(small);
  const std::string once = trail_xml(0, 3000);  // about 140 KB
  ASSERT_GT(once.size(), small.max_decoded_bytes / 2);
  ASSERT_LT(once.size(), small.max_decoded_bytes);
  std::string named;
  for (int i = 0; i < 1000; ++i) named += "6 0 R ";
  const std::string padding(size_t(small.max_decoded_bytes), ' ');
  struct size_case {
    const char* label;
    std::string file;
    RF_ModRecordsResult result;
    int records;
  };
  const size_case cases[] = {
      {"one stream named 1,000 times", base_file("/ModRecords [" + named + "]", stored_streams{{6, once}}),
       RF_ModRecordsResult::ok, 3000},
      {"two streams over the total",
       base_file("/ModRecords [6 0 R 7 0 R]", stored_streams{{6, once}, {7, trail_xml(3000, 3000)}}),
       RF_ModRecordsResult::too_large, 3000},
      {"a stream that inflates past it",
       flate_file("/ModRecords 6 0 R", "<mod_records><version id=\"p\"/>" + padding + "</mod_records>"),
       RF_ModRecordsResult::too_large, 0},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = pdftest::open_bytes(c.file);
    ASSERT_NE(opened.doc(), nullptr);
    RF_ModRecordsStatus status;
    auto all = RF_ReadModRecords(opened.doc(), nullptr, 0, &status);
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(RF_CheckModRecords(opened.doc()).result, c.result) << "the check answers as the read";
    EXPECT_EQ(all->GetCount(), c.records);
    RF_ModRecordsStatus exported;
    const std::string xml = bytes(RF_ExportModRecordsXml(opened.doc(), &exported));
    EXPECT_EQ(exported.result, c.result);
    if (c.result == RF_ModRecordsResult::ok) {
      EXPECT_EQ(writertest::count_of(xml, "<version "), c.records);
    } else {
      EXPECT_NE(status.message.find("262144 decoded bytes"), std::string::npos) << status.message;
      EXPECT_TRUE(xml.empty());
    }
    CRF_ModifyRecordList list(0);
    CRF_ModifyRecord v = version_record("next");
    EXPECT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
  }

  // A write takes trailing auto-saved streams out only while they fit the
  // limit together: the later one goes, the earlier one stays.
  std::string auto_saved = trail_xml(0, 3000);
  auto_saved.insert(auto_saved.rfind("<version ") + 9, "auto_save=\"1\" ");
  auto opened = pdftest::open_bytes(
      base_file("/ModRecords [6 0 R 7 0 R]", stored_streams{{6, auto_saved}, {7, auto_saved}}));
  ASSERT_NE(opened.doc(), nullptr);
  CRF_ModifyRecordList list(0);
  CRF_ModifyRecord v = version_record("next");
  ASSERT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
  pdf_object_array* array = mod_records(opened.doc());
  ASSERT_EQ(pdf_object_array::get_count(array), 2);
  const pdf_object_reference* kept = pdf_as_reference(pdf_object_array::get_element(array, 0));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->ref_objnum, 6u);
}

namespace {

// "mod_records" text of one version per count, each of that many records,
// named by their number from `first` on.
std::string records_xml(const std::vector<int>& versions, int first = 0) {
  std::string xml = "<mod_records>";
  int n = first;
  for (size_t v = 0; v < versions.size(); ++v) {
    xml += "<version id=\"v" + std::to_string(v) + "\">";
    for (int i = 0; i < versions[v]; ++i) xml += "<record name=\"F" + std::to_string(n++) + "\"/>";
    xml += "</version>";
  }
  return xml + "</mod_records>";
}

// A file whose "ModRecords" array names one Flate stream per text
// (objects 6, 7, ...).
std::string streams_file(const std::vector<std::string>& texts) {
  pdftest::builder b("1.7");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  std::string refs;
  for (size_t i = 0; i < texts.size(); ++i) refs += std::to_string(6 + i) + " 0 R ";
  b.object(4, "<< /Producer (tests) /ModRecords [" + refs + "] >>");
  for (size_t i = 0; i < texts.size(); ++i)
    b.stream_object(int(6 + i), "/Filter /FlateDecode", flate(texts[i]));
  b.xref_table("/Root 1 0 R /Info 4 0 R");
  return b.file();
}

}  // namespace

// The number of records is bounded over all versions of all streams: a
// trail right at the limit is read whole, a stream that would pass it is
// refused before its tree is built (the streams before it stay read), the
// export is then empty, a record file over the limit loads nothing, and the
// document is still written to.
TEST_F(mod_records_test, stored_records_are_read_up_to_their_limit_and_stop_past_it) {
  EXPECT_EQ(RF_GetModRecordsLimits().max_records, 250000) << "the default";
  RF_ModRecordsLimits small;
  small.max_records = 1000;
  limits_guard guard(small);
  struct records_case {
    const char* label;
    std::vector<std::vector<int>> streams;  // per stream, the records of each version
    RF_ModRecordsResult result;
    int read;
  };
  const records_case cases[] = {
      {"one version at the limit", {{1000}}, RF_ModRecordsResult::ok, 1000},
      {"one version one past it", {{1001}}, RF_ModRecordsResult::too_many_records, 0},
      {"two versions of one stream at the limit", {{600, 400}}, RF_ModRecordsResult::ok, 1000},
      {"two versions of one stream one past it", {{600, 401}}, RF_ModRecordsResult::too_many_records, 0},
      {"two streams at the limit", {{600}, {400}}, RF_ModRecordsResult::ok, 1000},
      {"the second stream one past it", {{600}, {401}}, RF_ModRecordsResult::too_many_records, 600},
  };
  for (const records_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> texts;
    int first = 0;
    for (const std::vector<int>& versions : c.streams) {
      texts.push_back(records_xml(versions, first));
      for (int n : versions) first += n;
    }
    auto opened = pdftest::open_bytes(streams_file(texts));
    ASSERT_NE(opened.doc(), nullptr);
    CRF_ModifyRecordList pending(0);
    pending.AddCopy(full_record(1));
    RF_ModRecordsStatus status;
    auto all = RF_ReadModRecords(opened.doc(), &pending, 0, &status);
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(RF_CheckModRecords(opened.doc()).result, c.result) << "the check answers as the read";
    ASSERT_EQ(all->GetCount(), c.read + 1) << "the pending record follows the stored ones";
    if (c.read > 0) {
      EXPECT_EQ(u8(all->GetAt(c.read - 1)->name), "F" + std::to_string(c.read - 1));
    }
    RF_ModRecordsStatus exported;
    const std::string xml = bytes(RF_ExportModRecordsXml(opened.doc(), &exported));
    EXPECT_EQ(exported.result, c.result);
    if (c.result == RF_ModRecordsResult::ok) {
      EXPECT_TRUE(status.message.empty());
      EXPECT_EQ(writertest::count_of(xml, "<record "), 1000);
    } else {
      EXPECT_NE(status.message.find("1000 records"), std::string::npos) << status.message;
      EXPECT_TRUE(xml.empty());
    }
    // The same records as one record file obey the same limit.
    if (c.streams.size() == 1) {
      CRF_ModifyRecordList loaded(0);
      EXPECT_EQ(loaded.LoadXml(texts[0].data(), texts[0].size()), c.result == RF_ModRecordsResult::ok);
      EXPECT_EQ(loaded.GetCount(), c.result == RF_ModRecordsResult::ok ? 1000 : 0);
    }
    CRF_ModifyRecordList list(0);
    list.AddCopy(full_record(2));
    CRF_ModifyRecord v = version_record("next");
    EXPECT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
    EXPECT_EQ(pdf_object_array::get_count(mod_records(opened.doc())), int32_t(c.streams.size()) + 1);
  }

  // The record file of the auto-save (a JSON array) obeys it too.
  for (const int count : {1000, 1001}) {
    std::string json = "[";
    for (int i = 0; i < count; ++i)
      json += std::string(i ? "," : "") + "{\"name\":\"F" + std::to_string(i) + "\"}";
    json += "]";
    CRF_ModifyRecordList loaded(0);
    EXPECT_EQ(loaded.LoadXml(json.data(), json.size()), count == 1000) << count;
    EXPECT_EQ(loaded.GetCount(), count == 1000 ? 1000 : 0);
  }
}

// Hostile trails inside the byte and version limits: two million records in
// one version (36 MB of text in a small file) and 100,000 versions. Every
// step (read, export, the auto-save reload, one more version written,
// freeing) ends with the right answer; bench/mod_records times them.
TEST_F(mod_records_test, hostile_trails_inside_the_byte_limit_go_through_every_step) {
  struct hostile_case {
    const char* label;
    std::string xml;
    RF_ModRecordsResult result;
    int read;
  };
  std::string two_million = "<mod_records><version id=\"v\">";
  for (int i = 0; i < 2000000; ++i) two_million += "<record name=\"F\"/>";
  two_million += "</version></mod_records>";
  const hostile_case cases[] = {
      {"2,000,000 records in one version", std::move(two_million), RF_ModRecordsResult::too_many_records, 0},
      {"100,000 versions", trail_xml(0, 100000), RF_ModRecordsResult::ok, 100000},
  };
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_LT(c.xml.size(), RF_GetModRecordsLimits().max_decoded_bytes);
    auto opened = pdftest::open_bytes(flate_file("/ModRecords [6 0 R]", c.xml));
    ASSERT_NE(opened.doc(), nullptr);
    RF_ModRecordsStatus status;
    auto all = RF_ReadModRecords(opened.doc(), nullptr, 0, &status);
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(all->GetCount(), c.read);
    const std::string xml = bytes(RF_ExportModRecordsXml(opened.doc()));
    EXPECT_EQ(writertest::count_of(xml, "<version "), c.result == RF_ModRecordsResult::ok ? 100000 : 0);
    CRF_ModifyRecordList restored(0);
    RF_LoadModRecords(opened.doc(), restored);
    EXPECT_EQ(restored.GetCount(), 0) << "no auto-saved version";
    CRF_ModifyRecordList list(0);
    list.AddCopy(full_record(2));
    CRF_ModifyRecord v = version_record("next");
    EXPECT_EQ(RF_WriteModRecords(&reader_, opened.doc(), 0, &v, &list, 1), 0);
    EXPECT_EQ(pdf_object_array::get_count(mod_records(opened.doc())), 2);
  }
}

// ---- the bounds of every reading path, each fault run in a child process -------------------

namespace {

// How one reading step of a run ended, sent back from the child.
struct step_report {
  int32_t result = -1;  // an RF_ModRecordsResult
  int64_t count = -1;   // what the step read, exported, restored or wrote
  bool names_limit = false;
  double cpu_seconds = 0;
};

// A run over one file: opened, checked, read, exported, shown as the
// masked record view (records named "F" masked), restored from the
// auto-save, one record saved (the whole file written out), its text
// loaded as a record file, closed.
struct run_report {
  bool opened = false;
  step_report check, read, exported, masked, restored, saved, loaded, closed;
  bool finished = false;
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct child_outcome {
  bool ended = false;  // within the hang bound, with a whole report
  run_report report;
  long peak_kb = 0;  // the child's own peak resident size
};

// Runs `work` in a forked child and waits for its report at most
// `hang_bound_s` seconds (then the child is killed). The child's peak
// resident size comes from wait4, so each run is measured alone.
child_outcome run_in_child(const std::function<void(run_report&)>& work, int hang_bound_s = 120) {
  child_outcome outcome;
  int fds[2];
  if (pipe(fds) != 0) return outcome;
  // The child starts with what the parent holds resident: give the freed
  // heap of earlier tests back first.
  malloc_trim(0);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    close(fds[0]);
    run_report report;
    work(report);
    report.finished = true;
    const ssize_t written = write(fds[1], &report, sizeof report);
    _exit(written == ssize_t(sizeof report) ? 0 : 1);
  }
  close(fds[1]);
  pollfd watch{fds[0], POLLIN, 0};
  size_t got = 0;
  auto* into = reinterpret_cast<char*>(&outcome.report);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(hang_bound_s);
  while (got < sizeof outcome.report) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&watch, 1, int(left.count())) <= 0) break;
    const ssize_t n = read(fds[0], into + got, sizeof outcome.report - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fds[0]);
  if (got < sizeof outcome.report) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  outcome.peak_kb = usage.ru_maxrss;
  outcome.ended = got == sizeof outcome.report && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

// The steps of a run; `limit_text` is what a refusal's message must name.
void run_every_step(const std::string& file, const std::string& text, const std::string& limit_text,
                    run_report& report) {
  fake_provider provider;
  double start = cpu_seconds();
  auto took = [&start](step_report& step) {
    const double now = cpu_seconds();
    step.cpu_seconds = now - start;
    start = now;
  };
  auto note = [&limit_text](step_report& step, const RF_ModRecordsStatus& status) {
    step.result = int32_t(status.result);
    step.names_limit = status.message.find(limit_text) != std::string::npos;
  };
  {
    auto opened = pdftest::open_bytes(file);
    report.opened = opened.doc() != nullptr;
    if (!report.opened) return;
    note(report.check, RF_CheckModRecords(opened.doc()));
    took(report.check);
    {
      RF_ModRecordsStatus status;
      auto all = RF_ReadModRecords(opened.doc(), nullptr, 0, &status);
      note(report.read, status);
      report.read.count = all->GetCount();
    }
    took(report.read);
    {
      RF_ModRecordsStatus status;
      const std::string xml = bytes(RF_ExportModRecordsXml(opened.doc(), &status));
      note(report.exported, status);
      report.exported.count = writertest::count_of(xml, "<version");
    }
    took(report.exported);
    {
      RF_ModRecordsStatus status;
      pdf_object_dictionary* info = pdf_field_states::get_info(opened.doc(), false);
      const std::string xml = bytes(RF_ExportCanonicalModRecords(
          pdf_object_dictionary::get_element_value(info, "ModRecords"),
          [](vl_bytestring_view name) { return name == vl_bytestring_view("F"); }, &status));
      note(report.masked, status);
      report.masked.count = writertest::count_of(xml, "<version");
    }
    took(report.masked);
    {
      RF_ModRecordsStatus status;
      CRF_ModifyRecordList restored(0);
      RF_LoadModRecords(opened.doc(), restored, &status);
      note(report.restored, status);
      report.restored.count = restored.GetCount();
    }
    took(report.restored);
    {
      CRF_ModifyRecordList list(0);
      list.AddCopy(full_record(2));
      CRF_ModifyRecord v = version_record("next");
      report.saved.result = RF_WriteModRecords(&provider, opened.doc(), 0, &v, &list, 1);
      const std::optional<std::string> saved = writertest::save(opened.doc(), 0);
      report.saved.count = saved ? writertest::count_of(*saved, "/ModRecords") : -1;
    }
    took(report.saved);
    {
      CRF_ModifyRecordList loaded(0);
      report.loaded.result = loaded.LoadXml(text.data(), text.size()) ? 1 : 0;
      report.loaded.count = loaded.GetCount();
    }
    took(report.loaded);
  }
  took(report.closed);
}

// The text in UTF-16 (little-endian, with a byte order mark), which the
// parser reads as well as UTF-8.
std::string utf16_of(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  out.reserve(2 + ascii.size() * 2);
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The text in EBCDIC (code page 37) for the characters trail texts use;
// the parser knows it by its declaration's first bytes.
std::string ebcdic_of(const std::string& ascii) {
  std::string out;
  out.reserve(ascii.size());
  for (char c : ascii) {
    unsigned char e = 0x6F;  // '?'
    if (c >= 'a' && c <= 'i') e = 0x81 + (c - 'a');
    else if (c >= 'j' && c <= 'r') e = 0x91 + (c - 'j');
    else if (c >= 's' && c <= 'z') e = 0xA2 + (c - 's');
    else if (c >= 'A' && c <= 'I') e = 0xC1 + (c - 'A');
    else if (c >= 'J' && c <= 'R') e = 0xD1 + (c - 'J');
    else if (c >= 'S' && c <= 'Z') e = 0xE2 + (c - 'S');
    else if (c >= '0' && c <= '9') e = 0xF0 + (c - '0');
    else if (c == '<') e = 0x4C;
    else if (c == '>') e = 0x6E;
    else if (c == '/') e = 0x61;
    else if (c == '=') e = 0x7E;
    else if (c == '"') e = 0x7F;
    else if (c == ' ') e = 0x40;
    else if (c == '_') e = 0x6D;
    else if (c == '?') e = 0x6F;
    else if (c == '.') e = 0x4B;
    else if (c == '-') e = 0x60;
    out += char(e);
  }
  return out;
}

// The text with a document type declaring an entity, its version
// auto-saved: the restore reads it in full.
std::string with_document_type_auto_saved(std::string xml) {
  const std::string plain = "<version id=\"v\">";
  const size_t at = xml.find(plain);
  if (at != std::string::npos) xml.replace(at, plain.size(), "<version id=\"v\" auto_save=\"1\">");
  return "<!DOCTYPE mod_records [<!ENTITY e \"E\">]>" + xml;
}

// One record with `attributes` attributes x0="" x1="" ...
std::string attributes_xml(int attributes) {
  std::string xml = "<mod_records><version id=\"v\"><record";
  for (int i = 0; i < attributes; ++i) xml += " x" + std::to_string(i) + "=\"\"";
  return xml + "/></version></mod_records>";
}

// One record of exactly `size` bytes, start tag to end tag.
std::string sized_record_xml(int64_t size, bool with_end_tag) {
  const std::string head = "<record name=\"";
  const std::string tail = with_end_tag ? "\"></record>" : "\"/>";
  return "<mod_records><version id=\"v\">" + head +
         std::string(size_t(size) - head.size() - tail.size(), 'v') + tail + "</version></mod_records>";
}

// "mod_records" text of 100,000 versions holding 250,000 records in all
// (two or three each), the largest trail the limits take.
std::string limit_trail_xml() {
  std::string xml = "<mod_records>";
  xml.reserve(size_t(kModRecordsMaxVersions) * 80);
  int record = 0;
  for (int v = 0; v < kModRecordsMaxVersions; ++v) {
    xml += "<version id=\"v" + std::to_string(v) + "\">";
    for (int r = 0; r < (v % 2 ? 3 : 2); ++r) xml += "<record name=\"F" + std::to_string(record++) + "\"/>";
    xml += "</version>";
  }
  return xml + "</mod_records>";
}

}  // namespace

// The faults of the limits and their controls, with the default limits,
// each run in a child of its own: records counted by local name whatever
// their prefix, one record with tens of thousands of attributes, the
// auto-save restore of two million records, the trail at every limit, and
// the auto-save restore of texts with a document type. Every step (the
// masked record view among them) answers with the limit named (or reads all), the document
// opens and takes one more version, and the run stays in bounded memory;
// the child's processor time per step is printed (bench/mod_records
// measures it).
TEST_F(mod_records_test, every_reading_path_holds_the_limits_in_bounded_memory) {
  using R = RF_ModRecordsResult;
  using vl_test::one_version_trail;
  const std::string records_limit = "250000 records";
  const std::string attributes_limit = "1024 attributes";
  const std::string bytes_limit = "4194304 bytes";
  const std::string total_attributes_limit = "2000000 attributes in all";
  const std::string elements_limit = "2000000 elements";
  struct limit_case {
    const char* label;
    std::function<std::string()> text;
    R result;          // of the check, the read and the export
    int64_t read;      // records read
    int64_t versions;  // versions exported
    R restore;         // of the auto-save restore
    int64_t restored;
    std::string limit;  // what the message names
    // Peak resident size of a run that reads the text in full without its
    // tree (0: the table's bound); a tree of the text (or a copy of one)
    // takes several times this.
    long streamed_peak_kb = 0;
  };
  const limit_case cases[] = {
      {"300,000 records", [] { return one_version_trail(300000, false, false); }, R::too_many_records, 0, 0,
       R::ok, 0, records_limit},
      {"300,000 prefixed records", [] { return one_version_trail(300000, true, false); }, R::too_many_records,
       0, 0, R::ok, 0, records_limit},
      {"2,000,000 records", [] { return one_version_trail(2000000, false, false); }, R::too_many_records, 0,
       0, R::ok, 0, records_limit},
      {"2,000,000 prefixed records", [] { return one_version_trail(2000000, true, false); },
       R::too_many_records, 0, 0, R::ok, 0, records_limit},
      {"50,000 attributes", [] { return attributes_xml(50000); }, R::too_many_attributes, 0, 0, R::ok, 0,
       attributes_limit},
      {"100,000 attributes", [] { return attributes_xml(100000); }, R::too_many_attributes, 0, 0, R::ok, 0,
       attributes_limit},
      {"auto-saved 2,000,000 records", [] { return one_version_trail(2000000, false, true); },
       R::too_many_records, 0, 0, R::too_many_records, 0, records_limit},
      {"auto-saved 2,000,000 prefixed records", [] { return one_version_trail(2000000, true, true); },
       R::too_many_records, 0, 0, R::too_many_records, 0, records_limit},
      {"auto-saved 1,000,000 records in UTF-16",
       [] { return utf16_of(one_version_trail(1000000, false, true)); }, R::too_many_records, 0, 0,
       R::too_many_records, 0, records_limit},
      {"250,001 prefixed records", [] { return one_version_trail(250001, true, false); }, R::too_many_records,
       0, 0, R::ok, 0, records_limit},
      // Controls: right at each bound, everything is read.
      {"auto-saved 250,000 prefixed records", [] { return one_version_trail(250000, true, true); }, R::ok,
       250000, 1, R::ok, 250000, ""},
      {"1,024 attributes", [] { return attributes_xml(1024); }, R::ok, 1, 1, R::ok, 0, ""},
      {"1,025 attributes", [] { return attributes_xml(1025); }, R::too_many_attributes, 0, 0, R::ok, 0,
       attributes_limit},
      {"a record of 4 MiB", [] { return sized_record_xml(kModRecordsMaxRecordBytes, false); }, R::ok, 1, 1,
       R::ok, 0, ""},
      {"a record of 4 MiB and one byte",
       [] { return sized_record_xml(kModRecordsMaxRecordBytes + 1, false); }, R::record_too_large, 0, 0,
       R::ok, 0, bytes_limit},
      {"a record with content of 4 MiB and one byte",
       [] { return sized_record_xml(kModRecordsMaxRecordBytes + 1, true); }, R::record_too_large, 0, 0, R::ok,
       0, bytes_limit},
      {"100,000 versions of 250,000 records", limit_trail_xml, R::ok, 250000, 100000, R::ok, 0, ""},
      // The whole trail's elements and attributes, and its encoding.
      {"8,000 records of 1,000 attributes", [] { return vl_test::wide_records_trail(8000, 1000); },
       R::too_many_attributes_in_all, 0, 0, R::ok, 0, total_attributes_limit},
      {"10,000,000 empty elements", [] { return vl_test::empty_elements_trail(10000000); }, R::too_many_elements, 0, 0,
       R::ok, 0, elements_limit},
      {"4,000,000 empty elements", [] { return vl_test::empty_elements_trail(4000000); }, R::too_many_elements, 0, 0, R::ok,
       0, elements_limit},
      {"300,000 records in UTF-7", [] { return vl_test::utf7_trail(one_version_trail(300000, false, false)); },
       R::unsupported_encoding, 0, 0, R::unsupported_encoding, 0, "UTF-7"},
      {"100,000 attributes in UTF-7", [] { return vl_test::utf7_trail(attributes_xml(100000)); }, R::unsupported_encoding, 0,
       0, R::unsupported_encoding, 0, "UTF-7"},
      {"an auto-saved record in UTF-7", [] { return vl_test::utf7_trail(one_version_trail(1, false, true)); },
       R::unsupported_encoding, 0, 0, R::unsupported_encoding, 0, "UTF-7"},
      {"300,000 records in EBCDIC", [] {
         return ebcdic_of("<?xml version=\"1.0\" encoding=\"IBM037\"?>" +
                          one_version_trail(300000, false, false));
       },
       R::unsupported_encoding, 0, 0, R::unsupported_encoding, 0, "EBCDIC"},
      // Controls: right at each new bound, and in UTF-16 and declared UTF-8,
      // everything is read.
      {"1,953 records of 1,024 attributes (1,999,873 in all)",
       [] { return vl_test::wide_records_trail(1953, 1024); }, R::ok, 1953, 1, R::ok, 0, "", 200 * 1024},
      {"1,999,997 empty elements (2,000,000 in all)", [] { return vl_test::empty_elements_trail(1999997); }, R::ok,
       1, 1, R::ok, 0, "", 150 * 1024},
      {"a document type and 1,999,997 empty elements",
       [] { return "<!DOCTYPE mod_records [<!ENTITY e \"E\">]>" + vl_test::empty_elements_trail(1999997); }, R::ok,
       1, 1, R::ok, 0, "", 150 * 1024},
      // The auto-save restore of a text with a document type, past the
      // bounds and just under them.
      {"a document type and auto-saved 8,000 records of 1,000 attributes",
       [] { return with_document_type_auto_saved(vl_test::wide_records_trail(8000, 1000)); },
       R::too_many_attributes_in_all, 0, 0, R::too_many_attributes_in_all, 0, total_attributes_limit},
      {"a document type and auto-saved 10,000,000 empty elements",
       [] { return with_document_type_auto_saved(vl_test::empty_elements_trail(10000000)); }, R::too_many_elements,
       0, 0, R::too_many_elements, 0, elements_limit},
      {"a document type and auto-saved 2,000,000 prefixed records",
       [] { return with_document_type_auto_saved(one_version_trail(2000000, true, false)); }, R::too_many_records, 0,
       0, R::too_many_records, 0, records_limit},
      {"a document type and auto-saved 1,953 records of 1,024 attributes",
       [] { return with_document_type_auto_saved(vl_test::wide_records_trail(1953, 1024)); }, R::ok, 1953, 1, R::ok,
       1953, "", 200 * 1024},
      {"a document type and auto-saved 1,999,997 empty elements",
       [] { return with_document_type_auto_saved(vl_test::empty_elements_trail(1999997)); }, R::ok, 1, 1, R::ok, 1,
       "", 150 * 1024},
      {"a document type and auto-saved 250,000 prefixed records",
       [] { return with_document_type_auto_saved(one_version_trail(250000, true, false)); }, R::ok, 250000, 1, R::ok,
       250000, ""},
      {"a document type and 1,999,998 empty elements",
       [] { return "<!DOCTYPE mod_records [<!ENTITY e \"E\">]>" + vl_test::empty_elements_trail(1999998); },
       R::too_many_elements, 0, 0, R::ok, 0, elements_limit},
      {"auto-saved 250,000 records declared UTF-16",
       [] {
         return utf16_of("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + one_version_trail(250000, false, true));
       },
       R::ok, 250000, 1, R::ok, 250000, ""},
      {"auto-saved 250,000 records declared UTF-8",
       [] { return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + one_version_trail(250000, false, true); },
       R::ok, 250000, 1, R::ok, 250000, ""},
  };
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow, red zones and quarantine come on top; the bound
  // then only guards against a runaway (unbounded, the faults take gigabytes).
  constexpr long kPeakBoundKb = 2048 * 1024;
  constexpr double kStepBoundS = 60;
#else
  constexpr long kPeakBoundKb = 500 * 1024;
  // Each step takes well under a second of the release build; this plain
  // build on a loaded machine gets a bound that still catches a step that
  // is not linear (the faults took tens of seconds).
  constexpr double kStepBoundS = 5;
#endif
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.label);
    const child_outcome outcome = run_in_child([&c](run_report& report) {
      std::string file;
      std::string text = c.text();
      file = flate_file("/ModRecords [6 0 R]", text);
      run_every_step(file, text, c.limit.empty() ? std::string("\x01") : c.limit, report);
    });
    ASSERT_TRUE(outcome.ended) << "the run did not end within the hang bound";
    const run_report& r = outcome.report;
    std::printf(
        "[ %s ] peak %ld KB; cpu s: check %.2f read %.2f export %.2f masked %.2f restore %.2f save %.2f "
        "file %.2f close %.2f\n",
        c.label, outcome.peak_kb, r.check.cpu_seconds, r.read.cpu_seconds, r.exported.cpu_seconds,
        r.masked.cpu_seconds, r.restored.cpu_seconds, r.saved.cpu_seconds, r.loaded.cpu_seconds,
        r.closed.cpu_seconds);
    EXPECT_LT(outcome.peak_kb, kPeakBoundKb);
#if !defined(__SANITIZE_ADDRESS__)
    if (c.streamed_peak_kb) {
      EXPECT_LT(outcome.peak_kb, c.streamed_peak_kb) << "no step builds the text's tree";
    }
#endif
    ASSERT_TRUE(r.opened);
    for (const step_report* step :
         {&r.check, &r.read, &r.exported, &r.masked, &r.restored, &r.saved, &r.loaded, &r.closed})
      EXPECT_LT(step->cpu_seconds, kStepBoundS);
    for (const step_report* step : {&r.check, &r.read, &r.exported, &r.masked}) {
      EXPECT_EQ(step->result, int32_t(c.result));
      EXPECT_EQ(step->names_limit, !c.limit.empty()) << "the message names the limit";
    }
    EXPECT_EQ(r.read.count, c.read);
    EXPECT_EQ(r.exported.count, c.versions);
    EXPECT_EQ(r.masked.count, c.versions);
    EXPECT_EQ(r.restored.result, int32_t(c.restore));
    EXPECT_EQ(r.restored.names_limit, c.restore != R::ok);
    EXPECT_EQ(r.restored.count, c.restored);
    EXPECT_EQ(r.saved.result, 0) << "the document takes one more version";
    EXPECT_EQ(r.saved.count, 1) << "and is written out whole";
    EXPECT_EQ(r.loaded.result, c.result == R::ok ? 1 : 0) << "the text as a record file";
    EXPECT_EQ(r.loaded.count, c.result == R::ok ? c.read : 0);
  }
}
