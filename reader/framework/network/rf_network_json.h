// JSON text from outside (server replies, local stores others may have
// written): one strict, bounded reader for every caller.
#pragma once

#include <QByteArray>

#include <cstdint>

#include "reader/framework/network/rf_network_limits.h"

namespace Json {
class Value;
}

// Strict JSON (no comments, no trailing text, no duplicate keys, an object
// or array at the top) of at most maxBytes, nested at most 256 deep; false
// and value untouched otherwise.
bool RF_ParseJsonText(const QByteArray& text, Json::Value& value, int64_t maxBytes = rf_net::kMaxJsonReply);
// The same, when the text must be one JSON object (a server reply).
bool RF_ParseJsonObject(const QByteArray& body, Json::Value& object, int64_t maxBytes = rf_net::kMaxJsonReply);
// A reply's "status" member is the text "success" (the boolean true is not).
bool RF_ReplyStatusIsSuccess(const Json::Value& reply);
