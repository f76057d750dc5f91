// Dictionaries fetched from a server reply into a new map, or none.
#include <gtest/gtest.h>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/tests/net_test_support.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/serverdata/rf_dict_config.h"
#include "reader/framework/serverdata/tests/server_data_test_support.h"

// Loads dictionaries from a loopback server and compares the whole resulting map, then expects
// null for a list of the wrong type, an error status text, a 500 and an address without a route.
// One log capture spans the requests, so the closing check still finds the /dict line after the
// failures.
TEST(DictConfigTest, ASuccessfulListGivesANewMapAndAnythingElseNone) {
  ASSERT_NE(RF_GetApp(), nullptr);
  LogCapture::Clear();
  TestHttpServer server;
  server.SetRoute("/dict", JsonReply(R"({"success":true,"status":"success","message":"","dictionary_list":[)"
                                     R"({"name":"SEX","item":"M"},{"name":"性别","item":"女"},)"
                                     R"({"name":"SEX","item":"F"},{"name":"","item":"x"},7]})"));
  server.SetRoute("/object", JsonReply(R"({"status":"success","dictionary_list":{"name":"SEX","item":"M"}})"));
  server.SetRoute("/failed", JsonReply(R"({"status":"error","message":"no","dictionary_list":[]})"));
  server.SetRoute("/error", JsonReply(R"({"status":"success","dictionary_list":[]})", 500));

  const auto map = CRF_DictConfig::LoadFromURL(nullptr, server.Url("/dict").toString());
  ASSERT_NE(map, nullptr);
  // Items of a repeated name gather under one key in reply order, so the two SEX entries give M,
  // F. The entry with an empty name and the bare number 7 are passed over without failing the
  // rest.
  const CRF_DictConfig::DictionaryMap expected{{u"SEX", {u"M", u"F"}}, {u"性别", {u"女"}}};
  EXPECT_EQ(*map, expected);
  for (const char* path : {"/object", "/failed", "/error", "/missing"})
    EXPECT_EQ(CRF_DictConfig::LoadFromURL(nullptr, server.Url(path).toString()), nullptr) << path;
  EXPECT_TRUE(LogCapture::Contains("CRF_DictConfig::LoadFromURL: End, status_code=200, url=" +
                                   server.Url("/dict").toString()));
}
