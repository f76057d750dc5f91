// The XFDF document and the XFDF transition field list of a form: golden
// files written by hand, xmllint as the outside XML parser, qpdf --json as
// the outside reader of the fixture's fields and trailer, the selection and
// escaping tables, refusals and failed writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <map>
#include <string>

#include "reader/framework/form/rf_xfdf_names.h"
#include "reader/framework/form/tests/form_events_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// xmllint --noout on the file: its exit code and messages.
std::pair<int, std::string> XmlLint(const QString& path) {
  QProcess lint;
  lint.setProcessChannelMode(QProcess::MergedChannels);
  lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
  if (!lint.waitForFinished(30000)) return {-1, "xmllint did not finish"};
  return {lint.exitCode(), lint.readAll().toStdString()};
}

// The string xmllint gives for the XPath expression on the file.
std::string XPath(const QString& path, const QString& expression) {
  QProcess lint;
  lint.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, path});
  if (!lint.waitForFinished(30000)) return "<xmllint did not finish>";
  // xmllint ends its answer with a line feed of its own.
  std::string text = lint.readAllStandardOutput().toStdString();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class XfdfExportTest : public FormEventsTestBase {
 protected:
  // Opens the form; trailerId: the trailer's /ID array, empty for none.
  void OpenWithId(TestForm& pdf, const std::string& trailerId) {
    std::string bytes = pdf.Build();
    if (!trailerId.empty()) {
      const std::string root = "/Root " + std::to_string(pdf.catalog) + " 0 R ";
      bytes.replace(bytes.rfind(root), root.size(), root + "/ID " + trailerId + " ");
    }
    fixture = Path(QStringLiteral("form.pdf"));
    ASSERT_TRUE(WriteFile(fixture, bytes));
    document = reader->OpenDocument(Wide(fixture), 0);
    ASSERT_NE(document, nullptr);
    form = document->GetInterForm();
    ASSERT_NE(form, nullptr);
  }
  // A check box or one radio kid's entries with an "on" state named state.
  std::string Look(const std::string& state) {
    if (!appearance) appearance = formPdf->pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
    const std::string ref = std::to_string(appearance) + " 0 R";
    return "/AP << /N << /" + state + " " + ref + " /Off " + ref + " >> >>";
  }
  // A field "parent" over one terminal kid field "kid" (full name parent.kid).
  static void AddNested(TestForm& pdf, const std::string& parent, const std::string& kid, const std::string& kidBody) {
    const int number = pdf.pdf.Reserve();
    const int child = pdf.AddAnnot(0,
                                   "/Subtype /Widget /T (" + kid + ") /Rect [100 100 200 120] " + kidBody +
                                       " /Parent " + std::to_string(number) + " 0 R",
                                   false);
    pdf.pdf.Set(number, "<< /T (" + parent + ") /Kids [" + std::to_string(child) + " 0 R] >>");
    pdf.fields.push_back(number);
  }
  // The fixture of the golden files: every kind, every left-out case.
  void BuildFixture(TestForm& pdf) {
    formPdf = &pdf;
    pdf.AddField(0, "agree", "/FT /Btn /V /Yes /AS /Yes " + Look("Yes"));                   // 0
    pdf.AddField(0, "site", "/FT /Ch /Ff 131072 /Opt [(North) (South)] /V (South)");       // 1
    AddParent(pdf, "/T (sex) /FT /Btn /Ff 49152 /V /F",                                     // 2
              {"/AS /Off /Rect [0 0 9 9] " + Look("M"), "/AS /F /Rect [20 0 29 9] " + Look("F")});
    AddNested(pdf, "a", "b", "/FT /Tx /V (x)");                                             // 3
    pdf.AddField(0, "note", "/FT /Tx /V (R&D <1> \"q\"\\rend\\001)");                       // 4
    pdf.AddField(0, "send", "/FT /Btn /Ff 65536");                                          // 5
    pdf.AddField(0, "hidden", "/FT /Tx /Ff 4 /V (secret)");                                 // 6
    pdf.AddField(0, "upload", "/FT /Tx /Ff 1048576 /V (/home/u/x.txt)");                    // 7
    pdf.AddField(0, "req", "/FT /Tx /Ff 2");                                                // 8
    pdf.AddField(0, "req2", "/FT /Tx /Ff 2 /V (filled)");                                   // 9
    pdf.AddField(0, "sig", "/FT /Sig");                                                     // 10
    pdf.AddField(0, "q&a", "/FT /Tx /V (1)");                                               // 11
    pdf.AddField(0, "choices", "/FT /Ch /Opt [(a) (b)] /V (b)");                            // 12
  }
  QByteArray Golden(const char* name) { return ReadAll(QStringLiteral(VL_TEST_SOURCE_DIR "/golden/") + name); }
  // Files of the folder (hidden ones too).
  static QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QString fixture;
  TestForm* formPdf = nullptr;
  int appearance = 0;
};

TEST_F(XfdfExportTest, GoldenFilesAndOutsideReaders) {
  TestForm pdf;
  BuildFixture(pdf);
  OpenWithId(pdf, "[<0AFF10> <0123ABCD>]");
  // The file reference is the part after the last "/": write through a
  // relative "D:/tmp" folder below the test's home.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Path(QString())));
  ASSERT_TRUE(QDir().mkpath(QStringLiteral("D:/tmp")));
  const int written = form->ExportToXFDF(W("D:/tmp/out.xfdf"));
  const int listed = form->ExportXFDFTransitionFields(W("D:/tmp/fields.xml"));
  ASSERT_TRUE(QDir::setCurrent(previous));
  ASSERT_EQ(written, 1);
  ASSERT_EQ(listed, 1);
  const QString xfdf = Path(QStringLiteral("D:/tmp/out.xfdf"));
  const QString list = Path(QStringLiteral("D:/tmp/fields.xml"));
  const QByteArray golden = Golden("form_values.xfdf");
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(ReadAll(xfdf).toStdString(), golden.toStdString());
  EXPECT_EQ(ReadAll(list).toStdString(), Golden("form_fields.xml").toStdString());
  // The one header holds the names the golden files carry.
  EXPECT_TRUE(golden.contains(QByteArray("xmlns=\"") + kXfdfNamespace + "\""));
  EXPECT_TRUE(Golden("form_fields.xml").contains(QByteArray("xmlns:xfdf=\"") + kXfdfTransitionNamespace + "\""));

  if (vl_test::oracle_present("xmllint")) {
    for (const QString& file : {xfdf, list}) {
      const auto [code, messages] = XmlLint(file);
      EXPECT_EQ(code, 0) << messages;
    }
    // The carriage return survives the parser as a carriage return.
    EXPECT_EQ(XPath(xfdf, QStringLiteral("string(//*[local-name()='field'][@name='note']/*)")),
              "R&D <1> \"q\"\rend");
    EXPECT_EQ(XPath(list, QStringLiteral("string(//*[local-name()='TextField3']/@*[local-name()='original'])")), "a.b");
  }

  // qpdf reads the same fixture: each field it lists is in the XFDF exactly
  // when the selection rule, applied to qpdf's flags and values, keeps it,
  // and the ids are the trailer's /ID.
  if (vl_test::oracle_present("qpdf")) {
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"),
                                        QStringLiteral("--json-key=qpdf"), fixture});
    ASSERT_TRUE(qpdf.waitForFinished(30000));
    const QJsonObject json = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object();
    const QJsonArray fields = json.value(QStringLiteral("acroform")).toObject().value(QStringLiteral("fields")).toArray();
    ASSERT_FALSE(fields.isEmpty());
    std::map<std::string, std::string> expected;  // full name -> value
    std::map<std::string, bool> seen;
    for (const QJsonValue& entry : fields) {
      const QJsonObject field = entry.toObject();
      const std::string name = field.value(QStringLiteral("fullname")).toString().toStdString();
      const int flags = field.value(QStringLiteral("fieldflags")).toInt();
      std::string value = field.value(QStringLiteral("value")).toString().toStdString();
      if (value.rfind("u:", 0) == 0) value.erase(0, 2);           // a text string
      if (!value.empty() && value[0] == '/') value.erase(0, 1);  // a name: the export value
      if (value == "Off") value.clear();
      seen[name] = true;
      const bool pushButton = field.value(QStringLiteral("fieldtype")).toString() == QLatin1String("/Btn") &&
                              (flags & 65536);
      if (pushButton || (flags & 4) || (flags & 1048576) || ((flags & 2) && value.empty())) continue;
      expected[name] = value;
    }
    EXPECT_EQ(seen.size(), 13u);
    const QByteArray out = ReadAll(xfdf);
    for (const auto& [name, present] : seen) {
      std::string escapedName = name;
      if (name == "q&a") escapedName = "q&amp;a";
      const std::string open = "<field name=\"" + escapedName + "\"><value>";
      const bool found = out.contains(open.c_str());
      EXPECT_EQ(found, expected.count(name) == 1) << name;
      if (found && name != "note") {
        EXPECT_TRUE(out.contains((open + expected[name] + "</value></field>\n").c_str())) << name;
      }
    }
    const QJsonArray objects = json.value(QStringLiteral("qpdf")).toArray();
    ASSERT_EQ(objects.size(), 2);
    const QJsonArray id = objects[1]
                              .toObject()
                              .value(QStringLiteral("trailer"))
                              .toObject()
                              .value(QStringLiteral("value"))
                              .toObject()
                              .value(QStringLiteral("/ID"))
                              .toArray();
    ASSERT_EQ(id.size(), 2);
    const QString ids = QStringLiteral("<ids original=\"%1\" modified=\"%2\"/>")
                            .arg(id[0].toString().mid(2).toUpper(), id[1].toString().mid(2).toUpper());
    EXPECT_TRUE(out.contains(ids.toUtf8())) << ids.toStdString();
  }
}

TEST_F(XfdfExportTest, FileReferenceAndNoExportableField) {
  TestForm pdf;
  pdf.AddField(0, "send", "/FT /Btn /Ff 65536");
  pdf.AddField(0, "hidden", "/FT /Tx /Ff 4 /V (v)");
  OpenWithId(pdf, "");
  // A path with backslashes only is taken whole; it is an ordinary file
  // name here.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Path(QString())));
  const int written = form->ExportToXFDF(W("D:\\tmp\\out.xfdf"));
  ASSERT_TRUE(QDir::setCurrent(previous));
  ASSERT_EQ(written, 1);
  const std::string expected = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"") +
                               kXfdfNamespace +
                               "\" xml:space=\"preserve\">\n<f href=\"D:\\tmp\\out.xfdf\"/>\n<fields>\n</fields>\n"
                               "<ids original=\"\" modified=\"\"/>\n</xfdf>";
  EXPECT_EQ(ReadAll(Path(QStringLiteral("D:\\tmp\\out.xfdf"))).toStdString(), expected);

  const QString list = Path(QStringLiteral("list.xml"));
  ASSERT_EQ(form->ExportXFDFTransitionFields(Wide(list)), 1);
  EXPECT_EQ(ReadAll(list).toStdString(), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fields xmlns:xfdf=\"") +
                                             kXfdfTransitionNamespace + "\">\n</fields>\n");
}

TEST_F(XfdfExportTest, SelectionTable) {
  struct Row {
    const char* body;        // the field's entries besides /T (f) and its widget entries
    const char* xfdfValue;   // null: not in the XFDF
    const char* transition;  // the element name; null: not in the list
  };
  const Row rows[] = {
      {"/FT /Btn /Ff 65536", nullptr, nullptr},
      {"/FT /Tx /Ff 4 /V (v)", nullptr, nullptr},
      {"/FT /Tx /Ff 1048576 /V (v)", nullptr, nullptr},
      {"/FT /Tx /Ff 2", nullptr, nullptr},
      {"/FT /Tx /Ff 2 /V ()", nullptr, nullptr},
      {"/FT /Tx /Ff 2 /V (v)", "v", "TextField0"},
      {"/FT /Tx /Ff 6 /V (v)", nullptr, nullptr},
      {"/FT /Tx", "", "TextField0"},
      {"/FT /Tx /Ff 1 /V (ro)", "ro", "TextField0"},
      {"/FT /Btn /V /On /AS /On LOOK(On)", "On", "CheckBox0"},
      {"/FT /Btn /V /Off /AS /Off LOOK(On)", "", "CheckBox0"},
      {"/FT /Btn /Ff 2 /V /Off /AS /Off LOOK(On)", nullptr, nullptr},
      {"/FT /Btn /Ff 49152 /V /B /AS /B LOOK(B)", "B", "RadioButton0"},
      {"/FT /Ch /Opt [(a) (b)] /V (b)", "b", "ListBox0"},
      {"/FT /Ch /Ff 131072 /V (typed)", "typed", "ComboBox0"},
      // Kinds without a name format are in the XFDF only.
      {"/FT /Tx /Ff 33554432 /V (rich)", "rich", nullptr},
      {"/FT /Sig", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    TestForm pdf;
    formPdf = &pdf;
    appearance = 0;
    std::string body = row.body;
    if (const size_t at = body.find("LOOK("); at != std::string::npos) {
      const size_t end = body.find(')', at);
      body.replace(at, end - at + 1, Look(body.substr(at + 5, end - at - 5)));
    }
    pdf.AddField(0, "f", body);
    OpenWithId(pdf, "");
    const QString xfdf = Path(QStringLiteral("out.xfdf"));
    const QString list = Path(QStringLiteral("list.xml"));
    ASSERT_EQ(form->ExportToXFDF(Wide(xfdf)), 1);
    ASSERT_EQ(form->ExportXFDFTransitionFields(Wide(list)), 1);
    const std::string fields = row.xfdfValue ? std::string("<field name=\"f\"><value>") + row.xfdfValue +
                                                   "</value></field>\n"
                                             : std::string();
    EXPECT_TRUE(ReadAll(xfdf).contains(("<fields>\n" + fields + "</fields>\n").c_str())) << ReadAll(xfdf).toStdString();
    const std::string element =
        row.transition ? std::string("<") + row.transition + " xfdf:original=\"f\">" + row.xfdfValue + "</" +
                             row.transition + ">\n"
                       : std::string();
    EXPECT_TRUE(ReadAll(list).endsWith(("\">\n" + element + "</fields>\n").c_str())) << ReadAll(list).toStdString();
    reader->CloseDocument(document);
    document = nullptr;
  }
}

TEST_F(XfdfExportTest, EscapingTable) {
  struct Row {
    const char* pdfValue;  // the /V string as written in the PDF
    const char* xml;       // as it stands in the element content
    const char* parsed;    // as xmllint reads it back
  };
  const Row rows[] = {
      {"(a&b<c)", "a&amp;b&lt;c", "a&b<c"},
      {"(x>y\"z)", "x&gt;y&quot;z", "x>y\"z"},
      {"(l1\\rl2\\r\\n)", "l1&#13;l2&#13;\n", "l1\rl2\r\n"},
      {"<FEFF006100010062001F0063007F0064>", "abc\x7F" "d", "abc\x7F" "d"},
      {"(\\000\\bt\\tn\\n)", "t\tn\n", "t\tn\n"},
      {"<FEFF00E9D83DDE00>", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      // A lone surrogate and U+FFFE are no XML characters either.
      {"<FEFFD8000041DC00FFFE0042>", "AB", "AB"},
  };
  const bool lint = vl_test::oracle_present("xmllint");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pdfValue);
    TestForm pdf;
    // The same text as value and, through the alternate name field, also
    // as an attribute: the name "n&<" needs escaping too.
    pdf.AddField(0, "n&<\\r", std::string("/FT /Tx /V ") + row.pdfValue);
    OpenWithId(pdf, "");
    const QString xfdf = Path(QStringLiteral("out.xfdf"));
    const QString list = Path(QStringLiteral("list.xml"));
    ASSERT_EQ(form->ExportToXFDF(Wide(xfdf)), 1);
    ASSERT_EQ(form->ExportXFDFTransitionFields(Wide(list)), 1);
    EXPECT_TRUE(ReadAll(xfdf).contains(
        (std::string("<field name=\"n&amp;&lt;&#13;\"><value>") + row.xml + "</value></field>\n").c_str()))
        << ReadAll(xfdf).toStdString();
    EXPECT_TRUE(ReadAll(list).contains(
        (std::string("<TextField0 xfdf:original=\"n&amp;&lt;&#13;\">") + row.xml + "</TextField0>\n").c_str()))
        << ReadAll(list).toStdString();
    if (lint) {
      for (const QString& file : {xfdf, list}) {
        const auto [code, messages] = XmlLint(file);
        EXPECT_EQ(code, 0) << messages;
      }
      EXPECT_EQ(XPath(xfdf, QStringLiteral("string(//*[local-name()='value'])")), row.parsed);
      EXPECT_EQ(XPath(xfdf, QStringLiteral("string(//*[local-name()='field']/@name)")), "n&<\r");
      EXPECT_EQ(XPath(list, QStringLiteral("string(/*/*/@*[local-name()='original'])")), "n&<\r");
    }
    reader->CloseDocument(document);
    document = nullptr;
  }
}

TEST_F(XfdfExportTest, RefusalsAndFailedWrites) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx /V (1)");
  OpenWithId(pdf, "[<00> <01>]");
  const QString xfdf = Path(QStringLiteral("out.xfdf"));
  const QString list = Path(QStringLiteral("list.xml"));
  EXPECT_EQ(form->ExportToXFDF(vl_widestring()), 0);
  EXPECT_EQ(form->ExportXFDFTransitionFields(vl_widestring()), 0);

  struct Mode {
    int mode;
    int xfdf;
    int list;
  };
  for (const Mode& row : {Mode{1, 0, 0}, Mode{2, 1, 0}, Mode{0, 1, 1}}) {
    SCOPED_TRACE(row.mode);
    QFile::remove(xfdf);
    QFile::remove(list);
    document->documentMode = row.mode;
    EXPECT_EQ(form->ExportToXFDF(Wide(xfdf)), row.xfdf);
    EXPECT_EQ(form->ExportXFDFTransitionFields(Wide(list)), row.list);
    EXPECT_EQ(QFile::exists(xfdf), row.xfdf == 1);
    EXPECT_EQ(QFile::exists(list), row.list == 1);
  }
  document->documentMode = 0;

  // Targets that cannot be written: a missing folder, a regular file as the
  // folder, an existing folder as the target. Nothing is left behind.
  const QString folder = Path(QStringLiteral("w"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/taken.xfdf")));
  ASSERT_TRUE(WriteFile(folder + QStringLiteral("/plain"), "keep"));
  const QStringList before = Entries(folder);
  for (const QString& target : {folder + QStringLiteral("/missing/out.xfdf"), folder + QStringLiteral("/plain/out.xfdf"),
                                folder + QStringLiteral("/taken.xfdf")}) {
    SCOPED_TRACE(target.toStdString());
    EXPECT_EQ(form->ExportToXFDF(Wide(target)), 0);
    EXPECT_EQ(form->ExportXFDFTransitionFields(Wide(target)), 0);
    EXPECT_EQ(Entries(folder), before);
    EXPECT_TRUE(QDir(folder + QStringLiteral("/taken.xfdf")).isEmpty());
  }
  EXPECT_EQ(ReadAll(folder + QStringLiteral("/plain")), QByteArray("keep"));

  // A file that is there is replaced whole.
  ASSERT_TRUE(WriteFile(xfdf, std::string(100000, 'z')));
  ASSERT_EQ(form->ExportToXFDF(Wide(xfdf)), 1);
  EXPECT_TRUE(ReadAll(xfdf).startsWith("<?xml"));
  EXPECT_TRUE(ReadAll(xfdf).endsWith("</xfdf>"));
}

}  // namespace
