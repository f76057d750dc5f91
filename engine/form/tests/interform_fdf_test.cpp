// FDF export: which fields appear, the value forms by kind, and file-select
// fields embedding only files the user chose.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/render/pdf_fdf_document.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

class interform_fdf_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_engine_test::SetUp();
    char dir[] = "/tmp/f3_fdf_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmp = dir;
  }
  void TearDown() override {
    (void)chdir("/");
    (void)std::system(("rm -rf '" + tmp + "'").c_str());
    vl_engine_test::TearDown();
  }
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = tmp + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string tmp;
};

vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

struct fdf_owner {
  pdf_fdf_document* doc;
  ~fdf_owner() {
    if (doc) pdf_fdf_document::destroy(doc);
  }
};

pdf_object_dictionary* body_of(pdf_fdf_document* fdf) { return pdf_object_dictionary::get_dict(fdf->root, "FDF"); }

// Field dictionaries of the export by their "T" text, in order.
std::vector<std::pair<std::string, pdf_object_dictionary*>> entries(pdf_fdf_document* fdf) {
  std::vector<std::pair<std::string, pdf_object_dictionary*>> out;
  pdf_object_array* fields = pdf_object_dictionary::get_array(body_of(fdf), "Fields");
  for (int32_t i = 0; i < pdf_object_array::get_count(fields); ++i) {
    pdf_object_dictionary* d = pdf_object_array::get_dict(fields, i);
    out.emplace_back(u8(pdf_object_dictionary::get_unicode_text(d, "T")), d);
  }
  return out;
}

pdf_object_dictionary* widget_with_state(mem_form& m, pdf_object_dictionary* parent, const char* t, const char* on,
                                         bool checked) {
  pdf_object_dictionary* w = m.node(parent, t, true);
  give_state(w, on, checked);
  return w;
}

TEST_F(interform_fdf_test, form_without_fields_and_the_pdf_path) {
  for (const char16_t* path : {u"", u"D:\\forms\\crf.pdf"}) {
    mem_form m;
    ASSERT_TRUE(m.ok);
    pdf_interform form(&m.doc);
    fdf_owner out{form.export_to_fdf(w(path))};
    ASSERT_NE(out.doc, nullptr);
    pdf_object_dictionary* body = body_of(out.doc);
    ASSERT_NE(pdf_object_dictionary::get_array(body, "Fields"), nullptr);
    EXPECT_EQ(pdf_object_array::get_count(pdf_object_dictionary::get_array(body, "Fields")), 0);
    const bool named = path[0] != 0;
    EXPECT_EQ(pdf_object_dictionary::key_exist(body, "F"), named);
    EXPECT_EQ(pdf_object_dictionary::key_exist(body, "UF"), named);
    if (named) {
      EXPECT_EQ(bytes(pdf_object_dictionary::get_string(body, "F")), "/D/forms/crf.pdf");
      EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(body, "UF")), "/D/forms/crf.pdf");
    }
    vl_binary_buf text;
    ASSERT_TRUE(out.doc->write_buf(text));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data), 8), "%FDF-1.2");
  }
}

TEST_F(interform_fdf_test, which_fields_appear_and_their_values) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_object_dictionary* visit = m.node(nullptr, "visit");
  (void)pdf_object_dictionary::set_at_string(visit, "V", b("inherited"));
  pdf_object_dictionary* weight = m.text_field(visit, "weight");
  (void)pdf_object_dictionary::set_at_string(weight, "V", b("72"));
  // Required: own value missing (the parent's does not count), empty, set.
  pdf_object_dictionary* req_missing = m.text_field(visit, "req_missing");
  (void)pdf_object_dictionary::set_at_integer(req_missing, "Ff", 2);
  pdf_object_dictionary* req_empty = m.text_field(nullptr, "req_empty");
  (void)pdf_object_dictionary::set_at_integer(req_empty, "Ff", 2);
  (void)pdf_object_dictionary::set_at_string(req_empty, "V", b(""));
  pdf_object_dictionary* req_set = m.text_field(nullptr, "req_set");
  (void)pdf_object_dictionary::set_at_integer(req_set, "Ff", 2);
  (void)pdf_object_dictionary::set_at(req_set, "V", pdf_object_string::create_from_unicode(u"Ω-1"));
  pdf_object_dictionary* hidden = m.text_field(nullptr, "no_export");
  (void)pdf_object_dictionary::set_at_integer(hidden, "Ff", 4);
  (void)pdf_object_dictionary::set_at_string(hidden, "V", b("secret"));
  pdf_object_dictionary* push = m.node(nullptr, "push", true);
  mem_form::set_name(push, "FT", "Btn");
  (void)pdf_object_dictionary::set_at_integer(push, "Ff", 0x10000);
  // Check boxes: by name, by string with "Opt", and unchecked.
  pdf_object_dictionary* smoker = widget_with_state(m, nullptr, "smoker", "Yes", true);
  mem_form::set_name(smoker, "FT", "Btn");
  pdf_object_dictionary* consent = widget_with_state(m, nullptr, "consent", "0", true);
  mem_form::set_name(consent, "FT", "Btn");
  pdf_object_array* opt = pdf_new_array();
  (void)pdf_object_array::add_string(opt, b("Agreed"));
  (void)pdf_object_dictionary::set_at(consent, "Opt", opt);
  pdf_object_dictionary* pregnant = widget_with_state(m, nullptr, "pregnant", "Yes", false);
  mem_form::set_name(pregnant, "FT", "Btn");
  // A handwritten value: a stream of the document, copied as an object of the FDF.
  pdf_object_dictionary* sketch = m.text_field(nullptr, "sketch");
  const std::string ink = "data:image/jpeg;base64,/9j/4AAQ";
  pdf_object_dictionary* ink_dict = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_boolean(ink_dict, "HW", true);
  auto* ink_data = static_cast<uint8_t*>(vl_alloc(ink.size()));
  std::memcpy(ink_data, ink.data(), ink.size());
  pdf_object_stream* ink_stream = pdf_new_stream(ink_data, int32_t(ink.size()), ink_dict);
  ink_dict->parent = ink_stream;
  (void)pdf_object_dictionary::set_at_integer(ink_dict, "Length", int32_t(ink.size()));
  (void)m.doc.add_indirect_object(ink_stream);
  (void)pdf_object_dictionary::set_at_reference(sketch, "V", &m.doc, ink_stream->objnum);

  pdf_interform form(&m.doc);
  fdf_owner all{form.export_to_fdf(vl_widestring())};
  ASSERT_NE(all.doc, nullptr);
  std::map<std::string, pdf_object_dictionary*> got;
  std::vector<std::string> order;
  for (auto& [name, dict] : entries(all.doc)) {
    got[name] = dict;
    order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"visit.weight", "req_set", "smoker", "consent", "pregnant", "sketch"}));
  ASSERT_NE(pdf_as_reference(pdf_object_dictionary::get_element(got["sketch"], "V")), nullptr);
  auto* copied = pdf_as_stream(pdf_object_dictionary::get_element_value(got["sketch"], "V"));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(static_cast<pdf_object*>(copied), static_cast<pdf_object*>(ink_stream));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copied->data_buffer), size_t(copied->data_length)), ink);
  vl_binary_buf written;
  ASSERT_TRUE(all.doc->write_buf(written));
  EXPECT_NE(std::string(reinterpret_cast<const char*>(written.data), written.size).find(ink), std::string::npos);
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(got["visit.weight"], "V")), "72");
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(got["req_set"], "V")), "Ω-1");
  pdf_object* v = pdf_object_dictionary::get_element(got["smoker"], "V");
  ASSERT_NE(pdf_as_name(v), nullptr);
  EXPECT_EQ(bytes(pdf_object::get_string(v)), "Yes");
  v = pdf_object_dictionary::get_element(got["consent"], "V");
  ASSERT_NE(pdf_as_string(v), nullptr);
  EXPECT_EQ(bytes(pdf_object::get_string(v)), "Agreed");
  v = pdf_object_dictionary::get_element(got["pregnant"], "V");
  ASSERT_NE(pdf_as_name(v), nullptr);
  EXPECT_EQ(bytes(pdf_object::get_string(v)), "");

  // Only the listed fields, and never a no-export one.
  pdf_field_list list;
  ASSERT_TRUE(list.add(form.get_field_by_dict(hidden)));
  ASSERT_TRUE(list.add(form.get_field_by_dict(smoker)));
  fdf_owner some{form.export_fields_to_fdf(vl_widestring(), list)};
  ASSERT_NE(some.doc, nullptr);
  ASSERT_EQ(entries(some.doc).size(), 1u);
  EXPECT_EQ(entries(some.doc)[0].first, "smoker");
}

// A value that reaches 20 objects, each referring to the next twice, the
// last holding a direct stream: the export copies each object once, keeps
// both keys on one copy, and the written FDF reads back whole.
TEST_F(interform_fdf_test, shared_and_chained_values_are_copied_once) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_object_dictionary* tail = nullptr;
  const uint32_t next = add_doubled_chain(m.doc, 20, &tail);
  auto* tail_data = static_cast<uint8_t*>(vl_alloc(4));
  std::memcpy(tail_data, "tail", 4);
  pdf_object_dictionary* sd = pdf_new_dictionary();
  pdf_object_stream* s = pdf_new_stream(tail_data, 4, sd);
  sd->parent = s;
  (void)pdf_object_dictionary::set_at_integer(sd, "Length", 4);
  (void)pdf_object_dictionary::set_at(tail, "Data", s);
  pdf_object_dictionary* chain = m.text_field(nullptr, "chain");
  (void)pdf_object_dictionary::set_at_reference(chain, "V", &m.doc, next);
  const uint32_t document_objects = m.doc.get_last_objnum();

  pdf_interform form(&m.doc);
  fdf_owner out{form.export_to_fdf(vl_widestring())};
  ASSERT_NE(out.doc, nullptr);
  // Root, the 19 objects reached twice, the lifted stream.
  EXPECT_EQ(out.doc->get_last_objnum(), 21u);
  EXPECT_EQ(m.doc.get_last_objnum(), document_objects) << "the document gains nothing";
  vl_binary_buf written;
  ASSERT_TRUE(out.doc->write_buf(written));
  const std::string text(reinterpret_cast<const char*>(written.data), written.size);
  EXPECT_LT(text.size(), 4000u);

  auto* bytes = static_cast<uint8_t*>(vl_alloc(text.size()));
  std::memcpy(bytes, text.data(), text.size());
  fdf_owner back{pdf_fdf_document::parse_file(vl_new<vl_memory_streamreader>(bytes, int32_t(text.size()), true))};
  ASSERT_NE(back.doc, nullptr);
  ASSERT_EQ(entries(back.doc).size(), 1u);
  pdf_object_dictionary* node = walk_doubled_chain(pdf_object_dictionary::get_dict(entries(back.doc)[0].second, "V"), 20);
  ASSERT_NE(node, nullptr);
  auto* data = pdf_as_reference(pdf_object_dictionary::get_element(node, "Data"));
  ASSERT_NE(data, nullptr) << "a stream is an object of its own in the file";
  pdf_stream_acc acc;
  acc.load_all_data(pdf_as_stream(pdf_object::get_direct(data)), false);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), "tail");
}

// A file-select field whose value names a file (the value is written as the
// field's own text, the form the file-select layer stores).
pdf_object_dictionary* file_field(mem_form& m, const std::string& value) {
  pdf_object_dictionary* d = m.text_field(nullptr, "scan");
  (void)pdf_object_dictionary::set_at_integer(d, "Ff", 0x100000);
  (void)pdf_object_dictionary::set_at(d, "V", pdf_object_string::create_from_unicode(w8(value).view()));
  return d;
}

std::string inflate_all(const pdf_object_stream* stream, size_t size) {
  std::string out(size, '\0');
  uLongf length = size;
  const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &length, stream->data_buffer,
                            static_cast<uLong>(stream->data_length));
  EXPECT_EQ(rc, Z_OK);
  out.resize(length);
  return out;
}

TEST_F(interform_fdf_test, file_select_embeds_a_chosen_file) {
  std::string content;
  for (int i = 0; i < 2000; ++i) content += "scan line " + std::to_string(i) + "\n";
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  struct row {
    std::string value;  // also the file's path
    const char* embedded_name;
  };
  const row rows[] = {
      {"D:\\data\\scan.png", "scan.png"},
      {tmp + "/sub dir/ photo 1.jpg ", "photo 1.jpg"},
      {"C:\\data\\", "Embedded File"},
  };
  ASSERT_EQ(mkdir((tmp + "/sub dir").c_str(), 0700), 0);
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    std::ofstream(r.value, std::ios::binary) << content;
    mem_form m;
    ASSERT_TRUE(m.ok);
    file_field(m, r.value);
    pdf_interform form(&m.doc);
    EXPECT_TRUE(form.add_user_chosen_file(w8(r.value)));
    fdf_owner out{form.export_to_fdf(vl_widestring())};
    ASSERT_NE(out.doc, nullptr);
    auto e = entries(out.doc);
    ASSERT_EQ(e.size(), 1u);
    pdf_object* v = pdf_object_dictionary::get_element(e[0].second, "V");
    ASSERT_NE(pdf_as_reference(v), nullptr);
    pdf_object_dictionary* filespec = pdf_object_dictionary::get_dict(e[0].second, "V");
    ASSERT_NE(filespec, nullptr);
    EXPECT_EQ(bytes(pdf_object_dictionary::get_string(filespec, "Type")), "Filespec");
    EXPECT_EQ(bytes(pdf_object_dictionary::get_string(filespec, "F")), r.embedded_name);
    EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(filespec, "UF")), r.embedded_name);
    pdf_object_dictionary* ef = pdf_object_dictionary::get_dict(filespec, "EF");
    ASSERT_NE(pdf_as_reference(pdf_object_dictionary::get_element(ef, "F")), nullptr);
    auto* stream = pdf_as_stream(pdf_object::get_direct(pdf_object_dictionary::get_element(ef, "F")));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(pdf_object_dictionary::get_integer(stream->dict, "DL"), int32_t(content.size()));
    EXPECT_EQ(bytes(pdf_object_dictionary::get_string(stream->dict, "Type")), "EmbeddedFile");
    EXPECT_EQ(bytes(pdf_object_dictionary::get_string(stream->dict, "Filter")), "FlateDecode");
    EXPECT_EQ(pdf_object_dictionary::get_integer(stream->dict, "Length"), stream->data_length);
    EXPECT_LT(stream->data_length, int32_t(content.size()));
    EXPECT_EQ(inflate_all(stream, content.size()), content);
  }
}

// The value can come from the document or a script: only a regular file
// the user chose is read; anything else leaves "V" out and the export goes on.
TEST_F(interform_fdf_test, file_select_reads_nothing_else) {
  const std::string secret = file("secret.txt", "password=1234");
  const std::string fifo = tmp + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct row {
    const char* what;
    std::string value;
    bool chosen;
  };
  const row rows[] = {
      {"readable file the user did not choose", secret, false},
      {"chosen path that no longer exists", tmp + "/gone.png", true},
      {"chosen directory", tmp, true},
      {"chosen pipe", fifo, true},
      {"empty value", "", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    mem_form m;
    ASSERT_TRUE(m.ok);
    file_field(m, r.value);
    m.text_field(nullptr, "after");
    pdf_interform form(&m.doc);
    if (r.chosen) (void)form.add_user_chosen_file(w8(r.value));
    else (void)form.add_user_chosen_file(w8(tmp + "/other.png"));
    fdf_owner out{form.export_to_fdf(vl_widestring())};
    ASSERT_NE(out.doc, nullptr);
    auto e = entries(out.doc);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].first, "scan");
    EXPECT_FALSE(pdf_object_dictionary::key_exist(e[0].second, "V"));
    EXPECT_EQ(e[1].first, "after");
    vl_binary_buf text;
    ASSERT_TRUE(out.doc->write_buf(text));
    const std::string written(reinterpret_cast<const char*>(text.data), size_t(text.size));
    EXPECT_EQ(written.find("password"), std::string::npos);
  }
}

}  // namespace
