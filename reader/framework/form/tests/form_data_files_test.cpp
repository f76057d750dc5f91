// Form data files: the FDF export read back by the engine's FDF reader and
// by pdftk, its text form, submissions leaving no temporary file, the
// server's form-data XML (hostile input included) and relative paths.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/render/pdf_fdf_document.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/tests/form_events_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

class FormDataFilesTest : public FormEventsTestBase {
 protected:
  // A file that cannot be opened reads as empty, so a test that expects empty text must check
  // separately that the file was written. TextOf does so through the converter's result.
  QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Each call writes the same out.txt, so the text has to be read before the next conversion; it
  // is returned as a copy.
  std::string TextOf(const QString& fdf) {
    const QString text = Path(QStringLiteral("out.txt"));
    EXPECT_NE(RF_ConvertFdfToText(Wide(fdf), Wide(text)), 0);
    return Read(text).toStdString();
  }
  // The same hand.fdf is rewritten on each call, so a path from an earlier call names the newest
  // body.
  QString WriteFdf(const std::string& body) {
    const QString path = Path(QStringLiteral("hand.fdf"));
    EXPECT_TRUE(WriteFile(path, body));
    return path;
  }
  // Hidden files are listed too, so a leftover whose name starts with a dot is also noticed.
  QStringList PrivateTemp() { return QDir(RF_GetPrivateTempDir()).entryList(QDir::Files | QDir::Hidden); }
  // Needs an open document, so OpenForm comes first.
  int Records() const { return document->modifyRecords.GetCount(); }
};

TEST_F(FormDataFilesTest, FdfExportAndItsTextForm) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx /V (1)");
  pdf.AddField(0, "b", "/FT /Tx /V (2) /Rect [100 200 200 220]");
  OpenForm(pdf);
  const QString fdf = Path(QStringLiteral("form.fdf"));
  // The export reports 1 when the file is written and 0 when it cannot be, here for an empty path
  // and for a folder that does not exist.
  ASSERT_EQ(form->ExportToFdfFile(Wide(fdf)), 1);
  EXPECT_EQ(form->ExportToFdfFile(vl_widestring()), 0);
  EXPECT_EQ(form->ExportToFdfFile(Wide(Path(QStringLiteral("missing/folder/x.fdf")))), 0);

  // The engine's FDF reader takes it back.
  const QByteArray bytes = Read(fdf);
  ASSERT_TRUE(bytes.startsWith("%FDF-1.2"));
  // The stream reads from a block of its own from the engine's allocator, apart from the memory
  // that the byte array keeps.
  auto* copy = static_cast<uint8_t*>(vl_alloc(size_t(bytes.size())));
  std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
  pdf_fdf_document* parsed =
      pdf_fdf_document::parse_file(vl_new<vl_memory_streamreader>(copy, int32_t(bytes.size()), true));
  ASSERT_NE(parsed, nullptr);
  // The path is root, "FDF", "Fields". The array belongs to the parsed document, so its last use
  // must come before destroy.
  pdf_object_array* fields =
      pdf_object_dictionary::get_array(pdf_object_dictionary::get_dict(parsed->root, "FDF"), "Fields");
  ASSERT_EQ(pdf_object_array::get_count(fields), 2);
  EXPECT_EQ(U8(pdf_object_dictionary::get_unicode_text(pdf_object_array::get_dict(fields, 1), "T")), "b");
  pdf_fdf_document::destroy(parsed);

  EXPECT_EQ(TextOf(fdf), "a=1&b=2");
  // Peer check: pdftk fills the form from the FDF.
  if (vl_test::oracle_present("pdftk")) {
    const QString filled = Path(QStringLiteral("pdftk.pdf"));
    // The input is the form.pdf that OpenForm wrote, and pdftk writes to a separate file, so the
    // form under test stays as it was.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftk"), {Path(QStringLiteral("form.pdf")), QStringLiteral("fill_form"),
                                                         fdf, QStringLiteral("output"), filled}),
              0);
    QProcess dump;
    dump.start(QStringLiteral("pdftk"), {filled, QStringLiteral("dump_data_fields_utf8")});
    ASSERT_TRUE(dump.waitForFinished(30000));
    const QString out = QString::fromUtf8(dump.readAllStandardOutput());
    // The line break in each searched text pins the end of the value: "FieldValue: 1" followed by
    // a break does not match a value of 10.
    EXPECT_TRUE(out.contains(QStringLiteral("FieldName: a\n")) && out.contains(QStringLiteral("FieldValue: 1\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("FieldValue: 2\n"))) << out.toStdString();
  }
}

// Pairs are joined by "&" between array elements, whatever the elements are: a dictionary followed
// by the number 5 gives "a=1&", with nothing after the separator. Names and values are not
// escaped, so "x&y=z" comes out as it stands, and a missing /T or /V leaves its side of "=" empty.
// The last row mixes a UTF-16 name with a value in single-byte PDF text, where octal 351 is é;
// both become the UTF-8 bytes C3 A9.
TEST_F(FormDataFilesTest, TextFormTable) {
  struct Row {
    const char* fields;  // the FDF "Fields" array's elements
    const char* text;
  };
  const Row rows[] = {
      {"<< /T (a) /V (1) >> << /T (b) /V (2) >>", "a=1&b=2"},
      {"<< /T (a) /V (1) >> 5", "a=1&"},
      {"<< /T (a) /V (x&y=z) >>", "a=x&y=z"},
      {"<< /T (a) >> << /V (v) >>", "a=&=v"},
      {"<< /T <FEFF00E9> /V (\\351t\\351) >>", "\xC3\xA9=\xC3\xA9t\xC3\xA9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fields);
    // The wrapper has a trailer but no cross-reference table, so these rows also need a reader
    // that finds the objects without one.
    const QString fdf = WriteFdf(std::string("%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [") + row.fields +
                                 "] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
    EXPECT_EQ(TextOf(fdf), row.text);
  }
  // An FDF that does not parse leaves an empty text file; no text file: 0.
  EXPECT_EQ(TextOf(WriteFdf("not an fdf")), "");
  EXPECT_EQ(RF_ConvertFdfToText(Wide(WriteFdf("x")), Wide(Path(QStringLiteral("no/such/dir/t.txt")))), 0);
}

TEST_F(FormDataFilesTest, SubmissionsLeaveNoTemporaryFile) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx /V (1)");
  OpenForm(pdf);
  // Listed after the form is opened, so files made by the opening itself do not count against the
  // submissions.
  const QStringList before = PrivateTemp();
  // Each submission is expected to return 0, so the comparison at the end covers the cleanup after
  // submissions that did not succeed, including one with an empty target.
  EXPECT_EQ(form->SubmitForm(0, W("https://127.0.0.1/none"), true), 0);
  EXPECT_EQ(form->SubmitForm(0, W("https://127.0.0.1/none"), false), 0);
  EXPECT_EQ(form->SubmitForm(0, vl_widestring(), true), 0);
  EXPECT_EQ(form->SubmitFields(0, W("https://127.0.0.1/none"), {W("a")}, true, true), 0);
  EXPECT_EQ(form->SubmitFields(0, W("https://127.0.0.1/none"), {W("a")}, false, false), 0);
  // A name no field has: the files go all the same.
  EXPECT_EQ(form->SubmitFields(0, W("https://127.0.0.1/none"), {W("none")}, true, true), 0);
  EXPECT_EQ(PrivateTemp(), before);
}

TEST_F(FormDataFilesTest, ImportFormDataXml) {
  TestForm pdf;
  pdf.AddField(0, "empty", "/FT /Tx");
  pdf.AddField(0, "filled", "/FT /Tx /V (keep) /Rect [100 200 200 220]");
  // Flag 1 is the read-only bit, so this field is empty and yet must not be filled.
  pdf.AddField(0, "ro", "/FT /Tx /Ff 1 /Rect [100 300 200 320]");
  pdf.AddField(0, "ent", "/FT /Tx /Rect [100 400 200 420]");
  OpenForm(pdf);
  reader->queryDisplay = 1;
  // One import covers an empty field, a filled one, a read-only one and a name the form lacks. The
  // note element names the first field again, but it is not a field element and its "z" must not
  // reach the value.
  const std::string xml =
      "<form><field name=\"empty\">new &amp; value</field><field name=\"filled\">other</field>"
      "<field name=\"ro\">x</field><field name=\"unknown\">y</field><note name=\"empty\">z</note></form>";
  const auto import = [&](const std::string& text) { return form->ImportFormDataXml(text.data(), int(text.size())); };

  // Filling not permitted: nothing happens.
  document->SetPermissionsQuietly(0);
  EXPECT_EQ(import(xml), 0);
  // Permissions have to be restored before the next import, or it would stop at the same check and
  // return 0.
  document->SetPermissionsQuietly(0xFFFFFFFFu);
  EXPECT_EQ(U8(Value("empty")), "");

  FakeLog().clear();
  // The result says that the XML was accepted, not that a value changed: the repeat below returns
  // 1 as well while changing nothing.
  ASSERT_EQ(import(xml), 1);
  EXPECT_EQ(U8(Value("empty")), "new & value");
  EXPECT_EQ(U8(Value("filled")), "keep");
  EXPECT_EQ(U8(Value("ro")), "");
  // Four field elements lead to one record, because only the field that really took a value is
  // recorded.
  EXPECT_EQ(Records(), 1);
  EXPECT_EQ(document->changed, 1);
  EXPECT_FALSE(FakeLog().filter(QStringLiteral("isModifiedChanged")).isEmpty());
  // Again: nothing is empty any more, nothing changes.
  FakeLog().clear();
  // The changed flag is reset so that a later 1 could come only from the second import. The log is
  // cleared again afterwards to drop whatever this reset may have logged.
  document->SetChanged(0, 0);
  FakeLog().clear();
  ASSERT_EQ(import(xml), 1);
  EXPECT_EQ(Records(), 1);
  EXPECT_EQ(document->changed, 0);
  EXPECT_TRUE(FakeLog().filter(QStringLiteral("isModifiedChanged")).isEmpty());

  // A root other than "form", mismatched tags and null data with a positive length are each
  // refused with 0.
  EXPECT_EQ(import("<other><field name=\"ent\">v</field></other>"), 0);
  EXPECT_EQ(import("<form><field name=\"ent\">v</form>"), 0);
  EXPECT_EQ(form->ImportFormDataXml(nullptr, 5), 0);
  // This field must still be empty for the entity case below: the import leaves filled fields
  // alone, so an earlier value would let those checks pass without testing anything.
  EXPECT_EQ(U8(Value("ent")), "");

  // External and internal entities are never fetched or expanded.
  const QString secret = Path(QStringLiteral("secret.txt"));
  ASSERT_TRUE(WriteFile(secret, "TOPSECRET"));
  // One entity points to a real file written just before, the other holds its text inline. The
  // import's result is left open; only the field's value is checked, where -1 means the text was
  // not found.
  const std::string hostile = "<?xml version=\"1.0\"?>\n<!DOCTYPE form [<!ENTITY x SYSTEM \"file://" +
                              secret.toStdString() + "\"><!ENTITY y \"inner\">]>\n"
                              "<form><field name=\"ent\">a&x;b&y;c</field></form>";
  import(hostile);
  EXPECT_EQ(Value("ent").find(u"TOPSECRET"), -1);
  EXPECT_EQ(Value("ent").find(u"inner"), -1);
}

// The base is a file, so counting starts from its folder. For "E:/data/a.pdf" from
// "E:/data/forms/x/a.fdf" the shared part is "E:/data", the folders forms and x remain, and the
// result is "../../a.pdf". Folder names match without regard to case, but the drive letter does
// not: "E:" against "e:" counts as another drive. Across drives the target comes back unchanged,
// with its backslashes and leading spaces, while on the same drive leading spaces are ignored.
TEST_F(FormDataFilesTest, RelativePaths) {
  struct Row {
    const char* target;
    const char* base;
    const char* result;
  };
  const Row rows[] = {
      {"E:/data/forms/a.pdf", "E:/data/forms/a.fdf", "a.pdf"},
      {"E:/data/forms/sub/a.pdf", "E:/data/forms/a.fdf", "sub/a.pdf"},
      {"E:/data/a.pdf", "E:/data/forms/x/a.fdf", "../../a.pdf"},
      {"E:/data/one/two/a.pdf", "E:/data/three/four/a.fdf", "../../one/two/a.pdf"},
      {"F:\\docs\\a.pdf", "E:\\temp\\a.fdf", "F:\\docs\\a.pdf"},
      {"E:\\Data\\A.pdf", "e:/data/x.fdf", "E:\\Data\\A.pdf"},
      {"E:\\Data\\Forms\\a.pdf", "E:/data/forms/b.fdf", "a.pdf"},
      {"  F:/x/a.pdf", " E:/x/b.fdf", "  F:/x/a.pdf"},
      {"  E:/x/y/a.pdf", "E:/x/b.fdf", "y/a.pdf"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(U8(RF_MakeRelativePath(W(row.target), W(row.base))), row.result) << row.target << " from " << row.base;
  std::vector<vl_widestring> parts;
  RF_SplitPathComponents(W("/a//b/c/"), parts);
  // Leading, doubled and trailing slashes give no empty parts, so "/a//b/c/" splits into a, b and
  // c. The count is asserted before the third part is read.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(U8(parts[2]), "c");
}

}  // namespace
