// Form submission in every format: what the host's submit operation is
// handed (read at the moment it is called), the formats the main client
// does not offer, refusals, and the private temporary folder left empty of
// the submission's files on every path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <string>
#include <vector>

#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/tests/form_events_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// A reader whose submit operation keeps what it was handed.
class SubmitReader : public RecordingReader {
 public:
  int SubmitToHost(const vl_widestring& destination, const vl_widestring& file, QByteArray& reply) override {
    ++calls;
    lastDestination = Q(destination);
    lastFile = Q(file);
    QFile data(lastFile);
    lastData = data.open(QIODevice::ReadOnly) ? data.readAll() : QByteArray();
    reply = "ignored";
    return answer;
  }
  int calls = 0;
  int answer = 0;
  QString lastDestination;
  QString lastFile;
  QByteArray lastData;
};

class SubmitFormatsTest : public FormEventsTestBase {
 protected:
  void SetUp() override {
    FormEventsTestBase::SetUp();
    reader = std::make_unique<SubmitReader>();
    host = static_cast<SubmitReader*>(reader.get());
  }
  void TearDown() override {
    RF_SetProjectSubmitFormats(false);
    FormEventsTestBase::TearDown();
  }
  void OpenFixture() {
    TestForm pdf;
    pdf.AddField(0, "a", "/FT /Tx /V (1)");
    pdf.AddField(0, "b", "/FT /Tx /V (x&y)");
    pdf.AddField(0, "c", "/FT /Tx /V (3)");
    OpenForm(pdf);
  }
  QStringList PrivateTemp() {
    return QDir(RF_GetPrivateTempDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  SubmitReader* host = nullptr;
};

// (A function: engine strings need the engine, which starts per test.)
vl_widestring Destination() { return W("https://127.0.0.1:9/submit"); }

TEST_F(SubmitFormatsTest, FormatTable) {
  OpenFixture();
  RF_SetProjectSubmitFormats(true);
  struct Row {
    int format;
    bool asText;
    const char* starts;  // the handed file's beginning; null: nothing handed
    const char* has;     // a piece it holds
  };
  const Row rows[] = {
      {0, false, "%FDF-1.2", "<</T(b)/V(x&y)>>"},
      {0, true, "a=1&b=x&y&c=3", "a=1&b=x&y&c=3"},
      {1, false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fields xmlns:xfdf=",
       "<TextField1 xfdf:original=\"b\">x&amp;y</TextField1>\n"},
      {3, false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=",
       "<field name=\"b\"><value>x&amp;y</value></field>\n"},
      // The text form reads the data as FDF: XFDF gives an empty text.
      {3, true, "", ""},
      {6, false, "%PDF-", "%%EOF"},
      {2, false, nullptr, nullptr},
      {5, false, nullptr, nullptr},
      {5, true, nullptr, nullptr},
      {-1, false, nullptr, nullptr},
      {7, false, nullptr, nullptr},
  };
  const QString privateDir = QFileInfo(RF_GetPrivateTempDir()).canonicalFilePath();
  const QStringList before = PrivateTemp();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.format) + (row.asText ? " text" : ""));
    host->calls = 0;
    host->lastData.clear();
    EXPECT_EQ(form->SubmitForm(row.format, Destination(), row.asText), 0);
    EXPECT_EQ(PrivateTemp(), before);
    if (!row.starts) {
      EXPECT_EQ(host->calls, 0);
      continue;
    }
    ASSERT_EQ(host->calls, 1);
    EXPECT_EQ(host->lastDestination, Q(Destination()));
    EXPECT_EQ(QFileInfo(QFileInfo(host->lastFile).absolutePath()).canonicalFilePath(), privateDir);
    EXPECT_TRUE(host->lastData.startsWith(row.starts)) << host->lastData.left(200).toStdString();
    EXPECT_TRUE(host->lastData.contains(row.has)) << host->lastData.left(400).toStdString();
    if (row.format == 6 && vl_test::oracle_present("qpdf")) {
      // The whole document as a PDF qpdf reads, with the form's values.
      const QString copy = Path(QStringLiteral("handed.pdf"));
      ASSERT_TRUE(WriteFile(copy, host->lastData.toStdString()));
      const QByteArray json = CheckedJson(copy);
      EXPECT_TRUE(json.contains("\"u:x&y\"")) << json.left(400).toStdString();
    }
  }
  // The host's answer is the submission's result; its reply is not ours.
  host->answer = 5;
  EXPECT_EQ(form->SubmitForm(3, Destination(), false), 5);
  EXPECT_EQ(form->SubmitFields(0, Destination(), {W("a")}, true, false), 5);
  EXPECT_EQ(PrivateTemp(), before);
}

TEST_F(SubmitFormatsTest, MainClientKeepsFdfOnly) {
  OpenFixture();
  const QStringList before = PrivateTemp();
  for (int format : {1, 3, 6}) {
    SCOPED_TRACE(format);
    EXPECT_FALSE(RF_SubmitFormatOffered(format));
    EXPECT_EQ(form->SubmitForm(format, Destination(), false), 0);
    EXPECT_EQ(form->SubmitFields(format, Destination(), {W("a")}, true, false), 0);
  }
  EXPECT_EQ(host->calls, 0);
  EXPECT_EQ(form->SubmitForm(0, Destination(), false), 0);
  EXPECT_EQ(host->calls, 1);
  EXPECT_TRUE(host->lastData.startsWith("%FDF-1.2"));
  EXPECT_EQ(PrivateTemp(), before);
}

TEST_F(SubmitFormatsTest, FieldSelections) {
  OpenFixture();
  RF_SetProjectSubmitFormats(true);
  struct Row {
    int format;
    std::vector<const char*> names;
    bool include;
    const char* text;  // the text form handed; null: nothing handed
  };
  const Row rows[] = {
      {0, {"c", "a"}, true, "a=1&c=3"},
      {0, {"a", "a", "none", ""}, true, "a=1"},
      {0, {"b"}, false, "a=1&c=3"},
      {0, {}, false, "a=1&b=x&y&c=3"},
      {0, {}, true, ""},
      // No selection in the XFDF formats: the whole form is never sent for a
      // few of its fields.
      {1, {"a"}, true, nullptr},
      {3, {"a"}, false, nullptr},
  };
  const QStringList before = PrivateTemp();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    host->calls = 0;
    std::vector<vl_widestring> names;
    for (const char* name : row.names) names.push_back(W(name));
    EXPECT_EQ(form->SubmitFields(row.format, Destination(), names, row.include, true), 0);
    EXPECT_EQ(PrivateTemp(), before);
    if (!row.text) {
      EXPECT_EQ(host->calls, 0);
      continue;
    }
    ASSERT_EQ(host->calls, 1);
    EXPECT_EQ(host->lastData.toStdString(), row.text);
  }
  // The whole PDF whatever the selection.
  host->calls = 0;
  EXPECT_EQ(form->SubmitFields(6, Destination(), {W("a")}, true, false), 0);
  ASSERT_EQ(host->calls, 1);
  EXPECT_TRUE(host->lastData.startsWith("%PDF-"));
  EXPECT_EQ(PrivateTemp(), before);
}

TEST_F(SubmitFormatsTest, RefusalsLeaveNothing) {
  OpenFixture();
  RF_SetProjectSubmitFormats(true);
  struct Row {
    int mode;
    int format;
    bool handed;
  };
  const Row rows[] = {
      {1, 0, false}, {1, 1, false}, {1, 3, false}, {2, 1, false}, {2, 3, true}, {2, 0, true}, {0, 1, true},
  };
  const QStringList before = PrivateTemp();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + "/" + std::to_string(row.format));
    host->calls = 0;
    document->documentMode = row.mode;
    EXPECT_EQ(form->SubmitForm(row.format, Destination(), false), 0);
    EXPECT_EQ(host->calls, row.handed ? 1 : 0);
    EXPECT_EQ(PrivateTemp(), before);
  }
  document->documentMode = 0;
  host->calls = 0;
  for (int format : {0, 1, 3, 6}) {
    EXPECT_EQ(form->SubmitForm(format, vl_widestring(), true), 0);
    EXPECT_EQ(form->SubmitFields(format, vl_widestring(), {}, false, true), 0);
  }
  EXPECT_EQ(host->calls, 0);
  EXPECT_EQ(PrivateTemp(), before);

  // The reader's own submit operation sends nothing and answers 0.
  RecordingReader plain;
  QByteArray reply("left over");
  EXPECT_EQ(plain.SubmitToHost(Destination(), W("/nonexistent"), reply), 0);
  EXPECT_TRUE(reply.isEmpty());
}

}  // namespace
