// A scripted JSON reply of the loopback server, shared by the server-data
// and upload tests.
#pragma once

#include "reader/framework/network/tests/test_http_server.h"

inline TestRoute JsonReply(const QByteArray& body, int status = 200) {
  TestRoute route;
  route.status = status;
  route.reason = status == 200 ? "OK" : "Internal Server Error";
  route.body = body;
  route.headers = {{"Content-Type", "application/json"}};
  return route;
}
