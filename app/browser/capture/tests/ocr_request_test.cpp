// The text recognition request against a loopback server started here.
#include <gtest/gtest.h>

#include <QSettings>
#include <QUrl>

#include "app/browser/capture/zor_capture_ocr.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// Sends one fixed recognition request to a local HTTP server and checks both ends: what the server
// received and what the caller got back. The fixture stores the server's address in the settings
// as well as passing it to the call, because a plain HTTP request is sent only when the two agree.
// Tests that expect a refusal overwrite the setting after SetUp and then check that no request
// arrived. Replies are set per test through SetRoute, which has to come before Call.
const QByteArray kPath = "/orb/api/v1/image_ocr";

class OcrServer : public testing::Test {
 protected:
  void SetUp() override {
    server = QStringLiteral("http://127.0.0.1:%1").arg(http.Port());
    // A plain-HTTP server is used only as the configured one.
    QSettings().setValue(QStringLiteral("server"), server);
  }
  // Takes the setting away again so that it does not reach tests outside this fixture.
  void TearDown() override { QSettings().remove(QStringLiteral("server")); }
  // The ids hold a space, an ampersand and a non-ASCII letter on purpose, so JSON escaping and
  // percent-encoding both have work to do. The server member is passed whatever the setting says,
  // which lets a test make the two differ.
  int Call(ZOR_OcrResult* result) {
    ZOR_OcrRequest request;
    request.projectId = QStringLiteral("p 7&x");
    request.tcId = QStringLiteral("tc-1");
    request.rzbh = QStringLiteral("R\u00e9/9");
    request.formType = 1;
    return ZOR_OCRImageFile(server, ZOR_OcrRequestData(request), QStringLiteral("photo.jpg"), QByteArray("JPEGDATA"),
                            result);
  }
  TestHttpServer http;
  QString server;
};

TEST_F(OcrServer, SendsTheRequestDataAndThePicture) {
  http.SetRoute(kPath, TestRoute{200, "OK", {}, R"({"status":"success","ocr_result":"x"})"});
  ZOR_OcrResult result;
  ASSERT_EQ(Call(&result), 0);
  const QList<TestRequest> requests = http.Requests();
  ASSERT_EQ(requests.size(), 1);
  const TestRequest& sent = requests.first();
  EXPECT_EQ(sent.method, QByteArray("POST"));
  // The styled (indented by 3, non-ASCII escaped) JSON, written here by
  // hand, percent-encoded.
  const QString styled = QStringLiteral(
      "{\n   \"RZBH\" : \"R\\u00e9/9\",\n   \"gcp_form_type\" : 1,\n   \"project_id\" : \"p 7&x\",\n"
      "   \"tc_id\" : \"tc-1\"\n}\n");
  ASSERT_TRUE(sent.target.startsWith(kPath + "?image_json=")) << sent.target.constData();
  // 12 is the length of "?image_json=", so what remains is the encoded value alone.
  const QByteArray value = sent.target.mid(kPath.size() + 12);
  EXPECT_EQ(QUrl::fromPercentEncoding(value), styled);
  EXPECT_FALSE(value.contains('&')) << "the value cannot end the query item early";
  EXPECT_FALSE(value.contains(' '));
  EXPECT_TRUE(sent.headers.value("content-type").startsWith(
      "multipart/form-data; boundary=---------------------------190066228372804"));
  QList<TestMultipartPart> parts;
  // The body is parsed with the boundary from the request's own header, so header and body have to
  // match.
  ASSERT_TRUE(ParseTestMultipart(sent.headers.value("content-type"), sent.body, parts));
  ASSERT_EQ(parts.size(), 1);
  EXPECT_EQ(parts[0].name, QByteArray("tabula_file"));
  EXPECT_EQ(parts[0].filename, QByteArray("photo.jpg"));
  EXPECT_EQ(parts[0].data, QByteArray("JPEGDATA"));
}

// One reply from the server and everything the caller should get from it. Each field is compared
// in every row, so a failing row also shows that no stray text or field was filled in.
struct ReplyCase {
  const char* name;
  int status;
  QByteArray body;
  int code;
  QString text;
  QVariantMap fields;
  QString html;
  QString message;
};

class OcrReplies : public OcrServer, public testing::WithParamInterface<ReplyCase> {};

TEST_P(OcrReplies, AreReadAsTheServerMeantThem) {
  const ReplyCase& c = GetParam();
  http.SetRoute(kPath, TestRoute{c.status, c.status == 200 ? QByteArray("OK") : QByteArray("Error"), {}, c.body});
  ZOR_OcrResult result;
  EXPECT_EQ(Call(&result), c.code);
  EXPECT_EQ(result.text, c.text);
  EXPECT_EQ(result.fields, c.fields);
  EXPECT_EQ(result.html, c.html);
  EXPECT_EQ(result.message, c.message);
}

// A result that is a string becomes text; an object becomes fields, all held as strings. Numbers
// keep six significant digits, so 1.23456789 gives "1.23457" and 1e20 gives "1e+20". Nested
// objects and arrays are left out, as is a member without a name. A 500 fails even though its body
// says success, and the server's own message is passed on when a 200 reply refuses.
INSTANTIATE_TEST_SUITE_P(
    Replies, OcrReplies,
    testing::Values(
        ReplyCase{"text", 200, R"({"status":"success","ocr_result":"Hello","html_data":"<p>Hello</p>"})", 0,
                  "Hello", {}, "<p>Hello</p>", ""},
        ReplyCase{"only_scalars", 200, R"({"status": "success", "ocr_result": {"a": 1, "b": [1]}})", 0, "",
                  {{"a", "1"}}, "", ""},
        ReplyCase{"kinds", 200,
                  R"({"status":"success","ocr_result":{"r":1.23456789,"big":1e20,"half":0.5,"t":true,"f":false,)"
                  R"("n":null,"s":"x y","neg":-42,"":"nameless","o":{"k":1}},"html_data":"<b>f</b>"})",
                  0, "",
                  {{"r", "1.23457"}, {"big", "1e+20"}, {"half", "0.5"}, {"t", "true"}, {"f", "false"}, {"n", ""},
                   {"s", "x y"}, {"neg", "-42"}},
                  "<b>f</b>", ""},
        ReplyCase{"null_result", 200, R"({"status":"success","ocr_result":null,"html_data":"h"})", 0, "", {}, "h",
                  ""},
        ReplyCase{"other_kind", 200, R"({"status":"success","ocr_result":[1,2],"html_data":"h"})", 0, "", {}, "h", ""},
        ReplyCase{"no_result", 200, R"({"status":"success","html_data":"h"})", 0, "", {}, "", ""},
        ReplyCase{"refused", 200, R"({"status":"failed","message":"No quota"})", -28, "", {}, "", "No quota"},
        ReplyCase{"refused_silently", 200, R"({"status":"failed"})", -28, "", {}, "", ""},
        ReplyCase{"server_error", 500, R"({"status":"success","ocr_result":"x"})", -28, "", {}, "", ""},
        // A 200 that is not JSON is a broken server, not an empty success.
        ReplyCase{"not_json", 200, "<html>proxy login</html>", -28, "", {}, "", "Invalid server reply."},
        ReplyCase{"not_an_object", 200, "[1,2]", -28, "", {}, "", "Invalid server reply."}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(OcrServer, PlainHttpGoesOnlyToTheConfiguredServer) {
  http.SetRoute(kPath, TestRoute{200, "OK", {}, R"({"status":"success","ocr_result":"x"})"});
  // The call still goes to the local server, but the setting now names another one, so the request
  // has to be refused before anything is sent.
  QSettings().setValue(QStringLiteral("server"), QStringLiteral("https://zor.example"));
  ZOR_OcrResult result;
  EXPECT_EQ(Call(&result), -28);
  EXPECT_TRUE(http.Requests().isEmpty()) << "the picture must not leave";
  // A trailing slash in the setting is the same server.
  QSettings().setValue(QStringLiteral("server"), server + QLatin1Char('/'));
  EXPECT_EQ(Call(&result), 0);
  // One request in total: the second call's, none from the refused first.
  EXPECT_EQ(http.Requests().size(), 1);
}

// Plain HTTP goes only to the configured server: the same scheme, host and
// port (in any case, a port with leading zeros being the same number) and
// the same path but for trailing slashes; a longer or shorter path, another
// port, host or scheme, or no setting is another server.
struct ConfiguredRow {
  const char* setting;  // PORT stands for the loopback server's port
  bool sent;
};
// Lets a failing row print its setting instead of raw bytes. GoogleTest finds it by argument
// lookup, so it must stay in the same namespace as ConfiguredRow.
void PrintTo(const ConfiguredRow& row, std::ostream* os) { *os << '"' << row.setting << '"'; }

class OcrConfiguredServer : public OcrServer, public testing::WithParamInterface<ConfiguredRow> {};

TEST_P(OcrConfiguredServer, DecidesWhetherThePictureLeaves) {
  http.SetRoute(kPath, TestRoute{200, "OK", {}, R"({"status":"success","ocr_result":"x"})"});
  // Replaces the value SetUp stored. The port is known only at run time, so it is filled in here:
  // with port 40000, "0PORT" becomes 040000, the same number, while "PORT1" becomes 400001, a
  // different one.
  QSettings().setValue(QStringLiteral("server"), QString::fromLatin1(GetParam().setting).replace(QStringLiteral("PORT"), QString::number(http.Port())));
  ZOR_OcrResult result;
  EXPECT_EQ(Call(&result), GetParam().sent ? 0 : -28);
  // The request count is checked besides the return code, since a failure code alone would not
  // show that the picture stayed here.
  EXPECT_EQ(http.Requests().size(), GetParam().sent ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, OcrConfiguredServer,
                         testing::Values(ConfiguredRow{"http://127.0.0.1:PORT", true},
                                         ConfiguredRow{"http://127.0.0.1:PORT//", true},
                                         ConfiguredRow{"HTTP://127.0.0.1:PORT", true},
                                         ConfiguredRow{"http://127.0.0.1:0PORT", true},
                                         ConfiguredRow{"http://127.0.0.1:PORT/orb", false},
                                         ConfiguredRow{"http://127.0.0.1:PORT1", false},
                                         ConfiguredRow{"http://127.0.0.1", false},
                                         ConfiguredRow{"http://127.0.0.2:PORT", false},
                                         ConfiguredRow{"https://127.0.0.1:PORT", false},
                                         ConfiguredRow{"", false}));

// Uses no fixture, so no server is listening: a missing address and a scheme other than HTTP both
// have to end in the same failure code as a refused reply.
TEST(Ocr, NoServerFailsWithoutRequest) {
  ZOR_OcrResult result;
  EXPECT_EQ(ZOR_OCRImageFile(QString(), "{}", QStringLiteral("a.jpg"), "x", &result), -28);
  EXPECT_EQ(ZOR_OCRImageFile(QStringLiteral("ftp://127.0.0.1"), "{}", QStringLiteral("a.jpg"), "x", &result), -28);
}

}  // namespace
