// The reader's data specification refreshed from a loopback server: a good
// reply is loaded, every failed one leaves the earlier specification.
#include <gtest/gtest.h>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/network/tests/net_test_support.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/serverdata/rf_data_spec_update.h"
#include "reader/framework/serverdata/tests/server_data_test_support.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

// Runs UpdateDataSpec on one reader against scripted loopback replies. The good reply has to come
// first, because the state it leaves is what each later refusal is measured against. W turns UTF-8
// literals into the wide strings the lookups take.
vl_widestring W(const char* s) { return vl_widestring::from_utf8(s); }

TEST(DataSpecUpdateTest, LoadsAGoodReplyAndKeepsTheSpecificationOnFailures) {
  LogCapture::Clear();
  ASSERT_NE(RF_GetApp(), nullptr);
  TestHttpServer server;
  server.SetRoute("/spec", JsonReply(R"({"data_check_list": [{"name": "AE/AETERM", "type": "text"}],
      "logical_script_list": [{"name": "AE/AETERM", "calc_script": "calc();"}],
      "initialize_script": {"script": "init();"}})"));
  server.SetRoute("/empty", JsonReply({}));
  server.SetRoute("/error", JsonReply(R"({"data_check_list": []})", 500));
  server.SetRoute("/text", JsonReply("not json"));
  server.SetRoute("/array", JsonReply("[{}]"));
  // The 5000 opening and closing brackets balance, but the root is an array, so the reply has to
  // be refused whether parsing stops at the depth or gets through.
  server.SetRoute("/deep", JsonReply(QByteArray(5000, '[') + QByteArray(5000, ']')));
  RF_TestReader reader;

  ASSERT_TRUE(UpdateDataSpec(&reader, server.Url("/spec").toString()));
  ASSERT_NE(reader.dataSpec->FindField(W("AE/AETERM")), nullptr);
  ASSERT_NE(reader.dataSpec->FindScript(W("AE/AETERM")), nullptr);
  EXPECT_TRUE(LogCapture::Contains("UpdateDataSpec: Start..., url=" + server.Url("/spec").toString()));
  // No route is set for /missing. /error carries a well-formed object, so its status 500 has to
  // cause the refusal.
  for (const char* path : {"/empty", "/error", "/text", "/array", "/deep", "/missing"}) {
    EXPECT_FALSE(UpdateDataSpec(&reader, server.Url(path).toString())) << path;
    EXPECT_EQ(reader.dataSpec->fields.size(), 1u) << path;
    EXPECT_NE(reader.dataSpec->FindScript(W("AE/AETERM")), nullptr) << path;
    EXPECT_FALSE(reader.dataSpec->initializeScript.is_empty()) << path;
  }
  // The address is the one that loaded above, which leaves the null reader as the cause of the
  // refusal.
  EXPECT_FALSE(UpdateDataSpec(nullptr, server.Url("/spec").toString()));
}

}  // namespace
