// JSON helpers shared by the store files of the offline program.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <json/json.h>

// Parses one JSON document (no comments, nothing after it, nesting limited);
// false for anything else.
bool ZOR_ParseJson(const QByteArray& bytes, Json::Value& root);
// Compact JSON text (members in byte order) followed by one line feed.
QByteArray ZOR_WriteJson(const Json::Value& value);
// Single values under the conversion rules of zor_store.h.
QVariant ZOR_JsonToVariant(const Json::Value& value);
Json::Value ZOR_VariantToJson(const QVariant& value);
// A plain name: not empty, "." or "..", and without "/", "\" or NUL.
bool ZOR_IsPlainName(const QString& name);
// New files of the data tree.
inline constexpr int kZorPrivateFileMode = 0600;
