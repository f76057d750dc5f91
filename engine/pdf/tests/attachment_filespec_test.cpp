// File specifications with embedded files: creation, embedding from disk
// and from bytes (name reduction, MIME subtype, Params), the stream lookup
// and its cache, Params lookup, file names in both encodings, extensions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/time.h>
#include <utime.h>


#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_local_codepage_p.h"
#include "engine/base/vl_md5.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/tests/attachment_test_support.h"

using namespace attachtest;
using pdftest::open_bytes;
using pdftest::opened;

namespace {

// Checks file specifications from creation through embedding to lookup. A specification dictionary
// leads over "EF" and "F" to a stream, whose "Params" hold size, dates and checksum. Most tests
// create such a pair in a new document, wrap the dictionary in an accessor and compare the written
// entries, while one test reads prepared objects from a file. The accessor caches the stream it
// finds, and embedding looks it up again. Tests that set the ANSI code page put it back to 0
// afterwards, because the setting outlives the accessor.
class attachment_filespec_test : public vl_engine_test {};
// The counting variant lets a test choose which allocation fails and compare the number of live
// blocks.
class attachment_filespec_memory_test : public vl_counted_engine_test {};

// The check is an EXPECT because an ASSERT returns without a value and cannot be used in a
// function that returns one.
pdf_object_dictionary* make_spec(pdf_document& doc) {
  const uint32_t number = pdf_filespec::create_embedded_file(&doc);
  EXPECT_NE(number, 0u);
  return pdf_object::get_dict(doc.get_indirect_object(number));
}

// A digest may contain zero bytes, so the string is built with its length of 16 rather than up to
// a terminator.
std::string md5_of(const std::string& bytes) {
  uint8_t digest[16];
  vl_md5_generate(bytes.data(), uint32_t(bytes.size()), digest);
  return std::string(reinterpret_cast<const char*>(digest), 16);
}

// "D:" 14 digits, sign, 2 digits, "'", 2 digits, "'".
bool is_pdf_date(const std::string& s) {
  const std::string shape = "D:##############s##'##'";
  // Equal lengths let one index serve both strings below. The shape has 23 characters, as does
  // "D:20200913122640+00'00'".
  if (s.size() != shape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = shape[i];
    // A "#" asks for a digit, an "s" for either sign, and other characters must match exactly.
    // This tests the form alone: month 99 would pass.
    if (c == '#' ? !std::isdigit(static_cast<unsigned char>(s[i])) : c == 's' ? (s[i] != '+' && s[i] != '-') : s[i] != c)
      return false;
  }
  return true;
}

TEST_F(attachment_filespec_test, create_embedded_file_makes_two_indirect_objects) {
  // Object number 0 reports failure, here for a missing document.
  EXPECT_EQ(pdf_filespec::create_embedded_file(nullptr), 0u);
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  const uint32_t number = pdf_filespec::create_embedded_file(&doc);
  ASSERT_NE(number, 0u);
  pdf_object_dictionary* spec = pdf_as_dictionary(doc.get_indirect_object(number));
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->objnum, number);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(spec, "Type")), "Filespec");
  // The element itself is checked first, so the comparison with an empty text below speaks about a
  // stored value and not about an absent key.
  ASSERT_NE(pdf_as_string(pdf_object_dictionary::get_element(spec, "Desc")), nullptr);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(spec, "Desc")), "");
  pdf_object_dictionary* ef = pdf_object_dictionary::get_dict(spec, "EF");
  ASSERT_NE(ef, nullptr);
  // "EF" holds a reference, not the stream itself, because a stream has to be an indirect object.
  // This is the second object that creation registers.
  pdf_object_reference* ref = pdf_as_reference(pdf_object_dictionary::get_element(ef, "F"));
  ASSERT_NE(ref, nullptr);
  pdf_object_stream* stream = pdf_as_stream(doc.get_indirect_object(ref->ref_objnum));
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(stream->objnum, 0u);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(stream->dict, "Type")), "EmbeddedFile");
  // A new stream starts as text/plain with no data; embedding replaces both. The test for
  // unreadable files relies on these initial values.
  EXPECT_EQ(S(pdf_object_dictionary::get_string(stream->dict, "Subtype")), "text/plain");
  EXPECT_EQ(stream->data_length, 0);
  pdf_filespec accessor(spec);
  EXPECT_EQ(accessor.get_embedded_stream(), stream);
}

TEST_F(attachment_filespec_test, embed_file_from_disk_sets_name_subtype_data_and_params) {
  scratch_dir dir;
  // The file lies in a subdirectory and has a space in its name: the directory part must go and
  // the space must stay.
  const std::string path = dir.file("dir/a b.txt", "xyz");
  // A known modification time, so ModDate can be checked exactly.
  const time_t mtime = 1600000000;
  struct utimbuf times{mtime, mtime};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);

  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* spec = make_spec(doc);
  pdf_filespec fs(spec);
  ASSERT_TRUE(fs.embed_file_from_disk(path.c_str()));

  // The name is stored twice, as Unicode text in "UF" and as bytes in "F". For plain ASCII the two
  // read the same.
  EXPECT_EQ(U(pdf_object_dictionary::get_unicode_text(spec, "UF")), "a b.txt");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(spec, "F")), "a b.txt");
  EXPECT_EQ(U(fs.get_file_name()), "a b.txt");
  pdf_object_stream* stream = fs.get_embedded_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(stream->dict, "Subtype")), "text/plain");
  EXPECT_EQ(stream_bytes(stream), "xyz");
  EXPECT_EQ(pdf_object_dictionary::get_integer(stream->dict, "Length"), 3);

  pdf_object_dictionary* params = fs.get_params();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_integer(params, "Size"), 3);
  pdf_datetime expected;
  // The expected date is formed in local time as well, so the comparison holds in whatever time
  // zone the test runs.
  expected.set_from_seconds_local(mtime);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(params, "ModDate")), S(expected.to_pdf_string()));
  // The creation date cannot be fixed in advance the way utime fixes the modification time, so its
  // form is checked and not its value.
  const std::string created = S(pdf_object_dictionary::get_string(params, "CreationDate"));
  EXPECT_TRUE(is_pdf_date(created)) << created;
  EXPECT_TRUE(is_pdf_date(S(pdf_object_dictionary::get_string(params, "ModDate"))));
  pdf_object_string* sum = pdf_as_string(pdf_object_dictionary::get_element(params, "CheckSum"));
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->hex, 0);
  EXPECT_EQ(S(sum->bytes), md5_of("xyz"));
  // The line above compares with a digest from the engine's own MD5 code; this literal would also
  // reveal an error in that code.
  EXPECT_EQ(S(sum->bytes), std::string("\xd1\x6f\xb3\x6f\x09\x11\xf8\x78\x99\x8c\x13\x61\x91\xaf\x70\x5e", 16));
}

TEST_F(attachment_filespec_test, unreadable_or_oversized_files_change_nothing) {
  scratch_dir dir;
  // Sparse: larger than a stream can hold without taking disk space.
  const std::string huge = dir.path + "/huge.bin";
  const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // This makes 3221225472 bytes, above the 2147483647 that a signed 32-bit length can express. The
  // cast comes before the shift because 3 << 30 does not fit a 32-bit int.
  ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0);
  ::close(fd);
  const std::string locked = dir.file("locked.txt", "secret");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // Root can read a file whatever its mode. The locked file is therefore added to the list only
  // when the access check confirms that it is unreadable.
  const bool root_reads_anything = ::access(locked.c_str(), R_OK) == 0;

  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* spec = make_spec(doc);
  pdf_filespec fs(spec);
  const std::string fifo = dir.path + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // must be refused, not waited on
  // The list covers a missing file, a directory, a file that is too large, a pipe and an empty
  // path.
  std::vector<std::string> paths = {dir.path + "/missing.txt", dir.path, huge, fifo, ""};
  if (!root_reads_anything) paths.push_back(locked);
  // One specification serves all paths, so anything a refused call left behind would also show in
  // the rounds after it.
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(fs.embed_file_from_disk(path.c_str()));
    // Both entry points, with a narrow and a wide path, must refuse alike.
    EXPECT_FALSE(fs.embed_file(W(path)));
    EXPECT_EQ(pdf_object_dictionary::get_count(spec), 3);  // Type, Desc, EF
    pdf_object_stream* stream = fs.get_embedded_stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->data_length, 0);
    EXPECT_EQ(S(pdf_object_dictionary::get_string(stream->dict, "Subtype")), "text/plain");
    // No "Params" may appear either, since a size or checksum without data would describe nothing.
    EXPECT_EQ(pdf_filespec::get_params(spec), nullptr);
  }
  EXPECT_FALSE(pdf_filespec().embed_file_from_disk(locked.c_str()));
}

TEST_F(attachment_filespec_test, embed_stream_reduces_names_and_picks_the_mime_type) {
  // Each row holds the name as given, the name expected after reduction and the expected MIME
  // type.
  struct row {
    std::string given;
    std::string name;
    const char* mime;
  };
  // Slashes and backslashes both separate directories, even when mixed, and the last part is kept.
  // Control bytes 01, 1F, 7F and the line feed are dropped, while UTF-8 names pass through. The
  // extension is compared without regard to case but stored as given, so "c.PDF" is
  // application/pdf. A name without an extension, or ending in a dot, gets
  // application/octet-stream.
  const row rows[] = {
      {"report.pdf", "report.pdf", "application/pdf"},
      {"a/b/c.PDF", "c.PDF", "application/pdf"},
      {"C:\\Users\\x\\data.Json", "data.Json", "application/json"},
      {"../../etc/passwd", "passwd", "application/octet-stream"},
      {"mixed/dir\\img.JPEG", "img.JPEG", "image/jpeg"},
      {"bad\x01\x1f\x7fname.csv", "badname.csv", "text/csv"},
      {"line\nbreak.xlsx", "linebreak.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"scan.tif", "scan.tif", "image/tiff"},
      {"page.htm", "page.htm", "text/html"},
      {"archive.", "archive.", "application/octet-stream"},
      {"README", "README", "application/octet-stream"},
      {"notes.TXT", "notes.TXT", "text/plain"},
      {"form.xml", "form.xml", "application/xml"},
      {"pack.zip", "pack.zip", "application/zip"},
      {"\xe4\xb8\xad\xe6\x96\x87.docx", "\xe4\xb8\xad\xe6\x96\x87.docx",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
  };
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  for (const row& r : rows) {
    SCOPED_TRACE(r.given);
    pdf_object_dictionary* spec = make_spec(doc);
    pdf_filespec fs(spec);
    memory_source source("payload-" + r.name);
    // The clock is read on both sides of the call. The stored date must lie between the two
    // readings, which holds even if a second passes during embedding.
    const int64_t before = vl_get_utc_seconds();
    ASSERT_TRUE(fs.embed_stream(W(r.given), source.reader));
    const int64_t after = vl_get_utc_seconds();
    EXPECT_EQ(U(fs.get_file_name()), r.name);
    EXPECT_EQ(U(pdf_object_dictionary::get_unicode_text(spec, "UF")), r.name);
    pdf_object_stream* stream = fs.get_embedded_stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(S(pdf_object_dictionary::get_string(stream->dict, "Subtype")), r.mime);
    EXPECT_EQ(stream_bytes(stream), "payload-" + r.name);
    pdf_object_dictionary* params = fs.get_params();
    ASSERT_NE(params, nullptr);
    // The prefix "payload-" has 8 characters, so "report.pdf" with its 10 gives a size of 18.
    EXPECT_EQ(pdf_object_dictionary::get_integer(params, "Size"), int32_t(8 + r.name.size()));
    EXPECT_EQ(S(pdf_object_dictionary::get_string(params, "CheckSum")), md5_of("payload-" + r.name));
    // Both dates are the current time.
    const std::string created = S(pdf_object_dictionary::get_string(params, "CreationDate"));
    // A source in memory has no file times, so one moment serves for both dates.
    EXPECT_EQ(created, S(pdf_object_dictionary::get_string(params, "ModDate")));
    pdf_datetime parsed;
    parsed.parse(vl_bytestring_view(created));
    EXPECT_GE(parsed.to_seconds(), before);
    EXPECT_LE(parsed.to_seconds(), after);
    // The same operation under its other name.
    memory_source again("x");
    // The call goes to a specification that is already filled, so it also shows that the new
    // content replaces the old instead of being added to it.
    ASSERT_TRUE(fs.set_subtype_by_file_name(W(r.given), again.reader));
    EXPECT_EQ(stream_bytes(fs.get_embedded_stream()), "x");
  }
  // No specification or no source: false.
  memory_source source("x");
  EXPECT_FALSE(pdf_filespec().embed_stream(W("a.txt"), source.reader));
  pdf_filespec fs(make_spec(doc));
  EXPECT_FALSE(fs.embed_stream(W("a.txt"), nullptr));
}

TEST_F(attachment_filespec_test, names_the_code_page_cannot_hold_stay_readable) {
  // Code page 1252 has no place for U+4E2D but does hold U+00E9, which gives the two cases below.
  vl_set_ansi_codepage(1252);
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* spec = make_spec(doc);
  pdf_filespec fs(spec);
  ASSERT_TRUE(fs.set_file_name(W("dir/\xe4\xb8\xad.txt")));
  // "UF" is preferred when a name is read; without it the answer has to come from "F".
  ASSERT_TRUE(pdf_object_dictionary::remove_at(spec, "UF"));
  EXPECT_EQ(U(fs.get_file_name()), "\xe4\xb8\xad.txt");  // "F" as UTF-16 text
  ASSERT_TRUE(fs.set_file_name(W("caf\xc3\xa9.txt")));
  EXPECT_EQ(S(pdf_object_dictionary::get_string(spec, "F")), "caf\xe9.txt");  // code page 1252
  // The setting is put back so that later tests start from the default.
  vl_set_ansi_codepage(0);
  EXPECT_FALSE(pdf_filespec().set_file_name(W("a")));
}

// Specifications parsed from a file: lookups through references, the
// missing steps, names in both encodings.
TEST_F(attachment_filespec_test, lookups_over_parsed_specifications) {
  pdftest::builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.stream_object(3, "/Type /EmbeddedFile /Params << /Size 5 >>", "hello");
  // The hex string is UTF-16 with a byte order mark: 00E4, 0062, 0063 and 0044 spell "äbcD". The
  // name in "F" must lose against it.
  b.object(4, "<< /Type /Filespec /EF 5 0 R /UF <FEFF00E4006200630044> /F (ignored) >>");
  b.object(5, "<< /F 3 0 R >>");
  b.object(6, "<< /Type /Filespec /EF << /UF 3 0 R >> >>");          // no "F" in EF
  b.object(7, "<< /Type /Filespec /EF << /F 8 0 R >> >>");           // F not a stream
  b.object(8, "<< /Params << /Size 1 >> >>");
  b.object(9, "<< /Type /Filespec /F (only.pdf) >>");                // no EF
  b.stream_object(10, "/Params 11 0 R", "x");
  b.stream_object(11, "/Size 7", "");                                 // Params given as a stream
  // D6D0 and CEC4 are two-byte GBK characters, followed by ".txt" in ASCII. The name is readable
  // only under code page 936, which is set before it is looked up.
  b.object(12, "<< /EF << /F 10 0 R >> /F <D6D0CEC42E747874> >>");   // GBK bytes
  // Octal 351 is the byte E9, which stands for é in PDFDocEncoding.
  b.object(13, "<< /UF (caf\\351) >>");                               // PDFDocEncoding
  b.object(14, "<< /Desc (about it) >>");
  b.xref_table("/Root 1 0 R");
  opened f = open_bytes(b.file());
  ASSERT_EQ(f.code, 0);
  pdf_document* doc = f.doc();
  // Numbers are resolved through the document, so the dictionaries stay its property and the test
  // frees none of them.
  auto dict = [&](uint32_t n) { return pdf_object::get_dict(doc->get_indirect_object(n)); };

  pdf_filespec full(dict(4));
  pdf_object_stream* stream = full.get_embedded_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->objnum, 3u);
  EXPECT_EQ(stream_bytes(stream), "hello");
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_filespec::get_params(dict(4)), "Size"), 5);
  // The literal is split because a hex escape takes in every hex digit that follows, and b, c and
  // D are hex digits.
  EXPECT_EQ(U(full.get_file_name()), "\xc3\xa4" "bcD");

  // Each of these breaks the chain at a different step or lacks it entirely, and the lookup must
  // answer null rather than fail.
  for (uint32_t n : {6u, 7u, 9u, 14u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(pdf_filespec(dict(n)).get_embedded_stream(), nullptr);
  }
  EXPECT_EQ(pdf_filespec::find_embedded_stream(nullptr), nullptr);
  // Specification 7 is left out here on purpose, since its "Params" can be reached although it has
  // no stream.
  for (uint32_t n : {6u, 9u, 14u}) EXPECT_EQ(pdf_filespec::get_params(dict(n)), nullptr) << n;
  EXPECT_EQ(pdf_filespec::get_params(nullptr), nullptr);
  // A dictionary under "F" still gives its "Params" (the steps, not the stream kind).
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_filespec::get_params(dict(7)), "Size"), 1);
  // "Params" refers to a stream here, and the dictionary of that stream is used in its place.
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_filespec::get_params(dict(12)), "Size"), 7);

  vl_set_ansi_codepage(936);
  EXPECT_EQ(U(pdf_filespec::get_file_name_of(dict(12))), "\xe4\xb8\xad\xe6\x96\x87.txt");
  vl_set_ansi_codepage(0);
  // With neither "UF" nor a special code page, an ASCII name in "F" reads as it is.
  EXPECT_EQ(U(pdf_filespec::get_file_name_of(dict(9))), "only.pdf");
  EXPECT_EQ(U(pdf_filespec::get_file_name_of(dict(13))), "caf\xc3\xa9");
  // A specification without "UF" and "F" has an empty name, as does a null dictionary.
  EXPECT_EQ(U(pdf_filespec::get_file_name_of(dict(14))), "");
  EXPECT_EQ(U(pdf_filespec::get_file_name_of(nullptr)), "");
  EXPECT_EQ(U(pdf_filespec(dict(14)).get_description()), "about it");
}

TEST_F(attachment_filespec_test, extension_is_the_text_after_the_last_dot) {
  // A leading dot gets no special treatment, so ".hidden" has the extension "hidden". A trailing
  // dot gives an empty extension, the same as no dot, and "a.b.c" yields just "c".
  const std::pair<const char*, const char*> rows[] = {
      {"report.final.PDF", "PDF"}, {"README", ""}, {"archive.", ""}, {".hidden", "hidden"}, {"a.b.c", "c"}, {"", ""}};
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_filespec fs(make_spec(doc));
  for (auto [name, ext] : rows) {
    // The empty name in the last row must be accepted too; it is a valid value, not an error.
    ASSERT_TRUE(fs.set_file_name(W(name)));
    EXPECT_EQ(U(fs.get_file_extension()), ext) << name;
  }
  EXPECT_EQ(U(pdf_filespec().get_file_extension()), "");
}

TEST_F(attachment_filespec_test, the_stream_cache_is_dropped_by_embedding) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* spec = make_spec(doc);
  // The third argument is the document in which embedding may register a new stream; the end of
  // this test depends on it.
  pdf_filespec fs(spec, nullptr, &doc);
  // This first lookup fills the cache that the next steps work against.
  pdf_object_stream* first = fs.get_embedded_stream();
  ASSERT_NE(first, nullptr);

  // Another stream replaces the first behind the accessor's back: the
  // cached lookup still answers the first one ...
  const uint32_t other_spec = pdf_filespec::create_embedded_file(&doc);
  // The static lookup has no accessor and so no cache; it reads the dictionaries as they are now.
  pdf_object_stream* second = pdf_filespec::find_embedded_stream(pdf_object::get_dict(doc.get_indirect_object(other_spec)));
  ASSERT_NE(second, nullptr);
  // The specification now points to the second stream, while the first one stays registered in the
  // document and its pointer remains usable.
  ASSERT_TRUE(pdf_object_dictionary::set_at_reference(pdf_object_dictionary::get_dict(spec, "EF"), "F", &doc,
                                                      second->objnum));
  EXPECT_EQ(fs.get_embedded_stream(), first);
  // ... until an embed operation looks again and fills the new one.
  memory_source source("abc");
  ASSERT_TRUE(fs.embed_stream(W("n.txt"), source.reader));
  EXPECT_EQ(fs.get_embedded_stream(), second);
  EXPECT_EQ(stream_bytes(second), "abc");
  // The first stream must still be empty, which shows that the data did not go to the cached
  // pointer.
  EXPECT_EQ(first->data_length, 0);

  // Without any embedded stream, the holder lets embedding create one.
  ASSERT_TRUE(pdf_object_dictionary::remove_at(spec, "EF"));
  // This accessor has no holder. Once "EF" is gone it cannot create a stream, so embedding must
  // return false.
  pdf_filespec detached(spec);
  memory_source again("def");
  EXPECT_FALSE(detached.embed_stream(W("n.txt"), again.reader));
  // The same source is used again after the refused call and still delivers its three bytes.
  ASSERT_TRUE(fs.embed_stream(W("m.txt"), again.reader));
  pdf_object_stream* made = fs.get_embedded_stream();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, second);
  EXPECT_NE(made->objnum, 0u);
  // The static lookup proves that the new stream was entered in the specification and not merely
  // remembered by the accessor.
  EXPECT_EQ(pdf_filespec::find_embedded_stream(spec), made);
  EXPECT_EQ(stream_bytes(made), "def");
}

TEST_F(attachment_filespec_test, write_params_replaces_and_reuses_the_params_dictionary) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* spec = make_spec(doc);
  pdf_object_stream* stream = pdf_filespec::find_embedded_stream(spec);
  uint8_t digest[16];
  // The bytes run from 00 over 11 to FF, as 15 * 17 is 255. The zero at the front would cut the
  // checksum to nothing if it were handled as terminated text.
  for (int i = 0; i < 16; ++i) digest[i] = uint8_t(i * 17);
  // A non-dictionary "Params" is replaced.
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(stream->dict, "Params", 4));
  ASSERT_TRUE(pdf_filespec::write_params(stream, 10, 0, 86400, digest));
  pdf_object_dictionary* params = pdf_filespec::get_params(spec);
  ASSERT_NE(params, nullptr);
  // The extra key marks this dictionary. A second write must update it in place and leave foreign
  // keys alone, so both the pointer and "Keep" are checked below.
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(params, "Keep", 1));
  ASSERT_TRUE(pdf_filespec::write_params(stream, 11, 0, 86400, digest));
  EXPECT_EQ(pdf_filespec::get_params(spec), params);
  EXPECT_EQ(pdf_object_dictionary::get_integer(params, "Keep"), 1);
  EXPECT_EQ(pdf_object_dictionary::get_integer(params, "Size"), 11);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(params, "CheckSum")),
            std::string(reinterpret_cast<const char*>(digest), 16));
  pdf_datetime day;
  // The creation time passed is 0 and the modification time 86400, one day later, so swapped
  // arguments would show in "ModDate".
  day.set_from_seconds_local(86400);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(params, "ModDate")), S(day.to_pdf_string()));
  EXPECT_FALSE(pdf_filespec::write_params(nullptr, 1, 0, 0, digest));
}

// Every allocation failing in turn: a clear false, no crash, no leak.
TEST_F(attachment_filespec_memory_test, embedding_survives_allocation_failures) {
  // The loop ends at the first round in which nothing fails; the rounds before it each stopped at
  // an earlier allocation.
  bool succeeded = false;
  const long live_before = memory->live_blocks;
  for (long n = 0; n < 400 && !succeeded; ++n) {
    {
      pdf_document doc;
      // The document is set up before failures are switched on, so the rounds test embedding and
      // not document creation.
      if (!doc.is_valid() || !doc.create_new_doc()) continue;
      // The counter keeps running over the rounds, so the limit is the current count plus n. Round
      // 0 refuses the very next allocation.
      memory->fail_after = memory->allocations + n;
      const uint32_t number = pdf_filespec::create_embedded_file(&doc);
      if (number) {
        pdf_filespec fs(pdf_object::get_dict(doc.get_registered_object(number)), nullptr, &doc);
        memory_source source("some bytes");
        // The source allocates too and may be left without a reader; the round then simply counts
        // as not successful.
        if (source.reader) succeeded = fs.embed_stream(W("dir/x.pdf"), source.reader);
      }
      // Failing is switched off before the document is destroyed, which keeps the teardown out of
      // the experiment.
      memory->fail_after = -1;
    }
  }
  // Success within 400 rounds shows that the failure point passed beyond the last allocation.
  // Without this check, a call that always failed would go unnoticed.
  EXPECT_TRUE(succeeded);
  // The baseline was taken before the first round, so a block lost in any round would show here.
  EXPECT_EQ(memory->live_blocks, live_before);
}

}  // namespace
