// The three file uploads: the multipart request with its fixed boundary and
// one "tabula_file" part, and what a refusal fills in.
#include <gtest/gtest.h>

#include "app/offline/tests/offline_test_support.h"
#include "app/offline/zor_api.h"

namespace {

// A fixed value lets the test compare the whole Content-Type header; the last payload shows when
// the uploads must give it up.
const QByteArray kBoundary = "---------------------------190066228372804";

using UploadFn = int (*)(QThread*, QNetworkAccessManager*, const QString&, const QString&, const QString&,
                         const QString&, const QString&, const QByteArray&, int&, QString&);

// One row per endpoint. recordItem is the query item that carries the record's JSON, and failure
// is the result that endpoint returns for a refusal.
struct UploadCall {
  const char* path;
  const char* recordItem;
  int failure;
  UploadFn call;
};

const UploadCall kUploads[] = {
    {"/orb/api/v1/trial_record", "trial_record_json", -20, &ZOR_UploadProjectTrialRecordFile},
    {"/orb/api/v1/record", "record_json", -21, &ZOR_UploadProjectRecordFile},
    {"/orb/api/v1/image_record", "image_record_json", -22, &ZOR_UploadProjectImageRecordFile},
};

TEST_F(OfflineTest, UploadsSendOneTabulaFilePartWithTheFixedBoundary) {
  // The quotes, the space and the ampersand all need escaping in a query. A raw "x&y" would end
  // the item after "x", so the expected target has "x%26y".
  const QString record = QStringLiteral("{\"ea_id\":\"E 1\",\"save_name\":\"x&y\"}");
  struct Payload {
    const char* name;
    QString fileName;
    // The form's bytes get an explicit length of 21 because their tenth byte is a NUL, where a
    // plain C string would end. The "--x" line begins like a delimiter without being one.
    QByteArray bytes;
    bool fixedBoundary;
  } payloads[] = {
      {"a form", QStringLiteral("rec 1.pdf"), QByteArray("%PDF-1.7\n\0\r\n--x\n%%EOF", 21), true},
      {"a file name with a quote", QStringLiteral("a\"b.pdf"), "data", true},
      {"an empty file", QStringLiteral("empty.pdf"), QByteArray(), true},
      // The data holds the boundary: a fresh one keeps the part whole.
      {"data holding the boundary", QStringLiteral("b.pdf"), "head\r\n--" + kBoundary + "--\r\ntail", false},
  };
  for (const UploadCall& u : kUploads) {
    server.SetRoute(u.path, Answer(R"({"status":"success"})"));
    for (const Payload& p : payloads) {
      SCOPED_TRACE(std::string(u.path) + ": " + p.name);
      // 77 and "keep" are markers: a successful upload returns 0 and must leave both outputs as
      // the caller set them.
      int code = 77;
      QString message = QStringLiteral("keep");
      ASSERT_EQ(u.call(nullptr, nullptr, Server(), QStringLiteral("tok"), QStringLiteral("P1"), record, p.fileName,
                       p.bytes, code, message),
                0);
      EXPECT_EQ(code, 77);
      EXPECT_EQ(message, QStringLiteral("keep"));
      // The server keeps the requests of earlier payloads and endpoints too, so the one just sent
      // is the last.
      const TestRequest request = server.Requests().last();
      EXPECT_EQ(request.method, QByteArray("POST"));
      const QByteArray contentType = request.headers.value("content-type");
      if (p.fixedBoundary) {
        EXPECT_EQ(contentType, "multipart/form-data; boundary=" + kBoundary);
      } else {
        EXPECT_TRUE(contentType.startsWith("multipart/form-data; boundary=")) << contentType.constData();
        // What follows the first "=" is the chosen boundary. If it occurred in the data, the part
        // would be cut short there.
        EXPECT_FALSE(p.bytes.contains(contentType.mid(contentType.indexOf('=') + 1)));
      }
      QList<TestMultipartPart> parts;
      ASSERT_TRUE(ParseTestMultipart(contentType, request.body, parts)) << request.body.constData();
      // An empty file still has to arrive as one part with a name and no data. The check is fatal
      // because parts[0] is read next.
      ASSERT_EQ(parts.size(), 1);
      EXPECT_EQ(parts[0].name, QByteArray("tabula_file"));
      EXPECT_EQ(parts[0].filename, p.fileName.toUtf8());
      EXPECT_EQ(parts[0].data, p.bytes);
      // The record travels in the query, not in the body.
      EXPECT_EQ(request.target, QByteArray(u.path) + "?token=tok&project_id=P1&" + u.recordItem +
                                    "=%7B%22ea_id%22%3A%22E%201%22%2C%22save_name%22%3A%22x%26y%22%7D");
      EXPECT_FALSE(request.body.contains("ea_id"));
    }
  }
}

TEST_F(OfflineTest, UploadRefusalFillsCodeAndMessage) {
  struct Case {
    const char* name;
    QByteArray reply;
    int status;
    // False where both outputs must keep their markers: the reply is no JSON, or the HTTP status
    // is 500.
    bool filled;
    // The expected number after conversion: "1005" and 1005.9 both give 1005, true gives 1, and
    // null, an array, an object, a missing code or "busy" give 0.
    int code;
    QString message;
  } cases[] = {
      {"code as text", R"({"status":"fail","code":"1005","message":"record locked"})", 200, true, 1005, "record locked"},
      {"code as number", R"({"status":"fail","code":1005,"message":"m"})", 200, true, 1005, "m"},
      {"code real", R"({"status":"fail","code":1005.9})", 200, true, 1005, ""},
      {"code boolean", R"({"status":"fail","code":true,"message":"m"})", 200, true, 1, "m"},
      {"code null", R"({"status":"fail","code":null,"message":"m"})", 200, true, 0, "m"},
      {"code array", R"({"status":"fail","code":[1005],"message":"m"})", 200, true, 0, "m"},
      {"code object", R"({"status":"fail","code":{},"message":"m"})", 200, true, 0, "m"},
      {"code absent", R"({"status":"fail","message":"m"})", 200, true, 0, "m"},
      {"code text without digits", R"({"status":"fail","code":"busy"})", 200, true, 0, ""},
      {"status boolean true", R"({"status":true,"code":7,"message":"m"})", 200, true, 7, "m"},
      {"not JSON", "<html>error 1005</html>", 200, false, 0, ""},
      {"refusal with another status", R"({"status":"fail","code":1005,"message":"m"})", 500, false, 0, ""},
  };
  for (const UploadCall& u : kUploads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(u.path) + ": " + c.name);
      server.SetRoute(u.path, Answer(c.reply, c.status));
      // No row expects -77, so an output left alone can be told from one filled with 0.
      int code = -77;
      QString message = QStringLiteral("untouched");
      // The result is the endpoint's own failure number, whatever code the server sent; that code
      // comes back only through the output.
      EXPECT_EQ(u.call(nullptr, nullptr, Server(), QStringLiteral("tok"), QStringLiteral("P1"), QStringLiteral("{}"),
                       QStringLiteral("a.pdf"), "%PDF", code, message),
                u.failure);
      EXPECT_EQ(code, c.filled ? c.code : -77);
      EXPECT_EQ(message, c.filled ? c.message : QStringLiteral("untouched"));
    }
  }
}

}  // namespace
