// The warm-up request: none unless "warmup_url" names an https address, and
// then one GET whose redirect is not followed.
#include <gtest/gtest.h>

#include <QSettings>

#include "app/offline/startup/quillpad_startup.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// An invalid QVariant removes the key, while a valid one is stored, an empty string included. The
// tests need both, since "no key" and "key with an empty value" are separate cases.
void SetWarmUp(const QVariant& value) {
  QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  if (value.isValid())
    settings.setValue(QStringLiteral("warmup_url"), value);
  else
    settings.remove(QStringLiteral("warmup_url"));
  settings.sync();
}

class WarmUpTest : public ::testing::Test {
 protected:
  // The setting lives in the process's settings folder, not in the fixture, so without this the
  // next test would start with the address of the last one.
  void TearDown() override { SetWarmUp(QVariant()); }
};

TEST_F(WarmUpTest, NothingIsSentUnlessAnHttpsAddressIsSet) {
  TestHttpServer plain;
  TestRoute page;
  page.body = "hello";
  plain.SetRoute("/warm", page);
  SetWarmUp(QVariant());
  EXPECT_FALSE(QuillpadWarmUp());
  SetWarmUp(QString());
  EXPECT_FALSE(QuillpadWarmUp());
  // The route exists and would answer, so the empty request list below shows that the http scheme
  // was refused, not that the server was out of reach.
  SetWarmUp(plain.Url(QStringLiteral("/warm")).toString());
  EXPECT_FALSE(QuillpadWarmUp());
  EXPECT_TRUE(plain.Requests().isEmpty());
}

TEST_F(WarmUpTest, AnHttpsAddressIsFetchedOnceWithoutFollowingARedirect) {
  const TestCertificates& certificates = GetTestCertificates();
  ASSERT_TRUE(certificates.ok) << certificates.error.toStdString();
  const TrustTestCa trust;
  TestHttpServer secure(certificates.good, certificates.key);
  TestHttpServer plain;
  TestRoute moved;
  moved.status = 302;
  moved.reason = "Found";
  // The redirect leads to a second server, whose request list stays empty unless it is followed.
  moved.headers.append({"Location", plain.Url(QStringLiteral("/landing")).toString().toLatin1()});
  secure.SetRoute("/warm", moved);
  SetWarmUp(secure.Url(QStringLiteral("/warm")).toString());
  EXPECT_TRUE(QuillpadWarmUp());
  ASSERT_EQ(secure.Requests().size(), 1);
  EXPECT_EQ(secure.Requests().at(0).method, QByteArray("GET"));
  EXPECT_TRUE(plain.Requests().isEmpty());
}

}  // namespace
