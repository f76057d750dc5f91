// Attachments against other PDF tools: files we embed and save are
// accepted by qpdf and listed and extracted by qpdf and pdfdetach; an
// attachment written by pdf-lib (node) is read by our accessors.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/tests/attachment_test_support.h"
#include "engine/pdf/tests/writer_test_support.h"

using namespace attachtest;
using pdftest::have_tool;
using pdftest::open_bytes;
using pdftest::opened;
using pdftest::run;

namespace {

// Checks attachment support in both directions. The first test embeds two files from disk, saves
// the document to memory, reads it back with the engine, then writes it to a scratch folder and
// queries it through shell commands whose output is searched for expected text. It later removes
// one entry from the same live document and saves again, so the order of embedding, saving and
// removing matters. The second test starts from a PDF that a generated node script writes, reads
// its attachment, and adds one of ours beside it. Blocks that need a command line tool are passed
// over when the tool is absent.
class attachment_oracle_test : public vl_engine_test {};

// The explicit length keeps the zero byte: built from the literal alone, the string would end
// after "bin " at 14 bytes instead of 22. The CR LF pair and the byte 0xff would likewise show up
// any text conversion on the way through a stream or a tool.
const std::string k_text("line one\r\nbin \x00\x01\xff end\n", 22);
const std::string k_pdf_bytes = "%PDF-1.4 not really, but bytes (with parens) and \\ backslashes";

// Creates an indirect file specification in doc, loads the file at path into it and enters it in
// the name tree. The specification has to be an indirect object because add_file refuses direct
// ones. The returned pointer refers to an object held by doc, so callers may pass it to
// remove_file later but do not destroy it.
pdf_object_dictionary* embed(pdf_document& doc, const std::string& path) {
  pdf_object_dictionary* spec =
      pdf_object::get_dict(doc.get_indirect_object(pdf_filespec::create_embedded_file(&doc)));
  // The checks here are EXPECT rather than ASSERT because gtest's fatal assertions work only in
  // functions returning void.
  EXPECT_NE(spec, nullptr);
  pdf_filespec fs(spec);
  EXPECT_TRUE(fs.embed_file_from_disk(path.c_str())) << path;
  EXPECT_TRUE(pdf_embedded_files(&doc).add_file(spec));
  return spec;
}

// Writes the bytes as well as building the path, because the command line tools need a real file.
// Each caller passes a different name, so an earlier save is not overwritten.
std::string saved_path(const scratch_dir& dir, const std::string& bytes, const std::string& name) {
  return dir.file(name, bytes);
}

TEST_F(attachment_oracle_test, saved_attachments_are_seen_by_qpdf_and_pdfdetach) {
  scratch_dir dir;
  // The space in the name makes the single quotes around paths in the shell commands below
  // necessary.
  const std::string text_path = dir.file("dir/a b.txt", k_text);
  const std::string pdf_path = dir.file("in/report.pdf", k_pdf_bytes);

  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  ASSERT_NE(doc.create_new_page(0), nullptr);
  // The order of these two calls decides the keys: the text file gets "Untitled Object 1" and the
  // PDF the next one. The positions 0 and 1 and the pdfdetach numbers 1 and 2 used below rest on
  // that.
  pdf_object_dictionary* text_spec = embed(doc, text_path);
  embed(doc, pdf_path);
  auto out = writertest::save(&doc, 0);
  ASSERT_TRUE(out);
  EXPECT_QPDF_CLEAN(*out);
  // A slash inside a PDF name has to be written as #2F, so the MIME type application/pdf appears
  // in the raw output in this escaped form. Reading it back below yields the plain slash again.
  EXPECT_NE(out->find("/application#2Fpdf"), std::string::npos);
  EXPECT_NE(out->find("/text#2Fplain"), std::string::npos);

  // Our own reader sees the same attachments after the round trip.
  {
    opened f = open_bytes(*out);
    ASSERT_EQ(f.code, 0);
    pdf_embedded_files files(f.doc());
    pdf_name_list names;
    // Fatal on a wrong count, since fixed positions are read from both lists afterwards.
    ASSERT_EQ(files.get_names(names), 2);
    vl_array<pdf_object*> values;
    ASSERT_EQ(files.get_values(values), 2);
    pdf_filespec first(pdf_object::get_dict(values.get_data()[0]));
    // The tree key is generated and does not come from the file. The file name sits in the
    // specification and keeps just the last path component, so "dir/a b.txt" becomes "a b.txt".
    EXPECT_EQ(U(names.get_at(0)), "Untitled Object 1");
    EXPECT_EQ(U(first.get_file_name()), "a b.txt");
    EXPECT_EQ(stream_bytes(first.get_embedded_stream()), k_text);
    // "Size" counts the bytes before any stream filter, here 22. "CheckSum" holds the raw 16-byte
    // MD5 digest, not its 32 hex digits.
    EXPECT_EQ(pdf_object_dictionary::get_integer(first.get_params(), "Size"), int32_t(k_text.size()));
    EXPECT_EQ(pdf_object_dictionary::get_string(first.get_params(), "CheckSum").get_length(), 16);
    pdf_filespec second(pdf_object::get_dict(values.get_data()[1]));
    EXPECT_EQ(U(second.get_file_name()), "report.pdf");
    EXPECT_EQ(S(pdf_object_dictionary::get_string(second.get_embedded_stream()->dict, "Subtype")), "application/pdf");
    EXPECT_EQ(stream_bytes(second.get_embedded_stream()), k_pdf_bytes);
  }

  const std::string file = saved_path(dir, *out, "saved.pdf");
  if (have_tool("qpdf")) {
    // The MIME types and checksums checked below are part of the verbose listing. Error output is
    // merged in so that a failed check prints it too.
    auto listed = run("qpdf --list-attachments --verbose '" + file + "' 2>&1");
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("Untitled Object 1 -> "), std::string::npos) << *listed;
    EXPECT_NE(listed->find("preferred name: a b.txt"), std::string::npos) << *listed;
    EXPECT_NE(listed->find("preferred name: report.pdf"), std::string::npos) << *listed;
    EXPECT_NE(listed->find("mime type: text/plain"), std::string::npos) << *listed;
    EXPECT_NE(listed->find("mime type: application/pdf"), std::string::npos) << *listed;
    // The checksum qpdf reads is the MD5 that md5sum computes of the input.
    if (auto sum = run("md5sum '" + text_path + "'")) {
      EXPECT_NE(listed->find("checksum: " + sum->substr(0, 32)), std::string::npos) << *listed;
    }
    // Unlike the listing, this command leaves stderr out, because its output is compared byte for
    // byte with the embedded text.
    auto shown = run("qpdf --show-attachment='Untitled Object 1' '" + file + "'");
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, k_text);
  }
  if (have_tool("pdfdetach")) {
    auto listed = run("pdfdetach -list '" + file + "' 2>&1");
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("2 embedded files"), std::string::npos) << *listed;
    EXPECT_NE(listed->find("1: a b.txt"), std::string::npos) << *listed;
    EXPECT_NE(listed->find("2: report.pdf"), std::string::npos) << *listed;
    const std::string extracted = dir.path + "/extracted.bin";
    // The number given to -save is the position in the listing above, so 1 is the text file and 2
    // the PDF.
    ASSERT_TRUE(run("pdfdetach -save 1 -o '" + extracted + "' '" + file + "' 2>&1"));
    EXPECT_EQ(pdftest::read_file(extracted), k_text);
    const std::string second = dir.path + "/second.bin";
    ASSERT_TRUE(run("pdfdetach -save 2 -o '" + second + "' '" + file + "' 2>&1"));
    EXPECT_EQ(pdftest::read_file(second), k_pdf_bytes);
  }

  // Removing one attachment leaves a valid file that lists the other.
  EXPECT_EQ(pdf_embedded_files(&doc).remove_file(text_spec), 1);
  auto removed = writertest::save(&doc, 0);
  ASSERT_TRUE(removed);
  EXPECT_QPDF_CLEAN(*removed);
  if (have_tool("pdfdetach")) {
    const std::string path = saved_path(dir, *removed, "removed.pdf");
    auto listed = run("pdfdetach -list '" + path + "' 2>&1");
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("1 embedded files"), std::string::npos) << *listed;
    // With the text file gone, report.pdf moves up from number 2 to number 1. The tool prints "1
    // embedded files" with the plural even for one.
    EXPECT_NE(listed->find("1: report.pdf"), std::string::npos) << *listed;
  }
}

// pdf-lib is looked up through NODE_PATH or the VL_PDFLIB_NODE_PATH folder
// (a node_modules folder holding pdf-lib); the test skips without it (fails under CI).
std::string pdflib_node_path() {
  // Both variables are tested for null first, since a std::string must not be built from a null
  // pointer; an unset one becomes an empty candidate that the loop passes over. The first folder
  // from which node can load pdf-lib wins, so VL_PDFLIB_NODE_PATH comes before NODE_PATH.
  std::string candidates[] = {std::getenv("VL_PDFLIB_NODE_PATH") ? std::getenv("VL_PDFLIB_NODE_PATH") : "",
                              std::getenv("NODE_PATH") ? std::getenv("NODE_PATH") : ""};
  if (!have_tool("node")) return "";
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    if (run("NODE_PATH='" + c + "' node -e \"require('pdf-lib')\" >/dev/null 2>&1")) return c;
  }
  return "";
}

TEST_F(attachment_oracle_test, an_attachment_made_by_pdf_lib_reads_back) {
  const std::string node_path = pdflib_node_path();
  VL_REQUIRE_ORACLE(!node_path.empty(), "node with the npm package pdf-lib");
  scratch_dir dir;
  // The script takes its output path from process.argv[2], because entries 0 and 1 are the node
  // program and the script itself.
  const std::string script = dir.file("make.js", R"(
const { PDFDocument } = require('pdf-lib');
const fs = require('fs');
(async () => {
  const doc = await PDFDocument.create();
  doc.addPage();
  await doc.attach(Buffer.from('hello from pdf-lib, twice: hello from pdf-lib'), 'notes.txt', {
    mimeType: 'text/plain',
    description: 'Some notes',
    creationDate: new Date('2020-01-02T03:04:05Z'),
    modificationDate: new Date('2021-06-07T08:09:10Z'),
  });
  fs.writeFileSync(process.argv[2], await doc.save());
})();
)");
  const std::string made = dir.path + "/pdflib.pdf";
  ASSERT_TRUE(run("NODE_PATH='" + node_path + "' node '" + script + "' '" + made + "' 2>&1"));
  opened f = open_bytes(pdftest::read_file(made));
  ASSERT_EQ(f.code, 0);
  pdf_embedded_files files(f.doc());
  vl_array<pdf_object*> values;
  ASSERT_EQ(files.get_values(values), 1);
  pdf_name_list names;
  ASSERT_EQ(files.get_names(names), 1);
  // Here the tree key is the name given to attach, in contrast to the generated keys our own
  // add_file uses.
  EXPECT_EQ(U(names.get_at(0)), "notes.txt");
  pdf_filespec fs(pdf_object::get_dict(values.get_data()[0]));
  EXPECT_EQ(U(fs.get_file_name()), "notes.txt");
  EXPECT_EQ(U(fs.get_description()), "Some notes");
  EXPECT_EQ(U(fs.get_file_extension()), "txt");
  pdf_object_stream* stream = fs.get_embedded_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream_bytes(stream), "hello from pdf-lib, twice: hello from pdf-lib");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(stream->dict, "Subtype")), "text/plain");
  pdf_object_dictionary* params = fs.get_params();
  ASSERT_NE(params, nullptr);
  // "D:" and the 14 digits of date and time make 16 characters. Cutting there leaves the time zone
  // suffix out of the comparison.
  EXPECT_EQ(S(pdf_object_dictionary::get_string(params, "ModDate")).substr(0, 16), "D:20210607080910");

  // Our own addition next to pdf-lib's keeps the tree valid for qpdf.
  const std::string ours = dir.file("ours.txt", "ours");
  pdf_object_dictionary* spec =
      pdf_object::get_dict(f.doc()->get_indirect_object(pdf_filespec::create_embedded_file(f.doc())));
  ASSERT_TRUE(pdf_filespec(spec).embed_file_from_disk(ours.c_str()));
  // The new entry goes in through the same accessor that read the existing one, so the tree now
  // mixes the key "notes.txt" with a generated key.
  ASSERT_TRUE(files.add_file(spec));
  auto out = writertest::save(f.doc(), 0);
  ASSERT_TRUE(out);
  EXPECT_QPDF_CLEAN(*out);
  if (have_tool("pdfdetach")) {
    auto listed = run("pdfdetach -list '" + saved_path(dir, *out, "both.pdf") + "' 2>&1");
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("2 embedded files"), std::string::npos) << *listed;
  }
}

}  // namespace
