// The request procedure every server call shares: URL building, the refusal
// of plain http for credentials, sending, the bounded wait, the request log
// lines and the reading of JSON replies.
#pragma once

#include <json/value.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>

class QNetworkAccessManager;
class QThread;
class pdf_datetime;

namespace zor {

enum class Method { Get, Post, Delete };

// What one call sends and how it waits.
struct Request {
  const char* tag = "";
  int failure = -1;
  QThread* thread = nullptr;               // null: the GUI thread's local loop
  QNetworkAccessManager* manager = nullptr;  // null: the application's shared one
  Method method = Method::Get;
  QByteArray contentType;  // POST only; empty: none
  QByteArray body;
  // The upload time-out and no-progress rule, and every upload progress step.
  bool upload = false;
  // Credentials in the query: https only (unless the administrator allowed
  // http), and the waits leave the URL out of their own lines.
  bool login = false;
  // The largest reply body taken; 0: the in-memory limit of every reply.
  qint64 maxBody = 0;
};

// The cap of a JSON call's reply: the setting "max_json_reply_mib" (MiB,
// default 32, far above any real answer); a larger reply fails the call
// before it is read whole.
qint64 JsonReplyLimit();

// The request URL as text: the base address, then literal pieces as written
// and argument values percent-encoded as query values.
class UrlText {
 public:
  UrlText(const QString& server, const char* areaAndPath);
  UrlText& Literal(const char* piece);
  UrlText& Value(const QString& value);

  bool HasServer() const { return !serverEmpty; }
  // Read in tolerant mode, which encodes what the literal pieces hold that
  // may not stand in a URL (the blanks and brackets of the status list).
  QUrl ToUrl() const;

 private:
  QString text;
  bool serverEmpty;
};

// Every byte of the UTF-8 text other than a letter, a digit, "-", ".", "_"
// and "~" as "%" and two hexadecimal digits.
QByteArray EncodeValue(const QString& value);

struct Reply {
  bool sent = false;      // a request went out
  int status = 0;         // HTTP status; 0 without one (time-out, abort)
  bool complete = false;  // status 200, no network error, body within the limit
  QByteArray body;
};

// Sends the request and waits for the whole reply. Nothing is sent (sent
// false) for an empty base address, no manager, a manager of another thread
// or a refused plain-http login.
Reply Exchange(const Request& request, const UrlText& url);

enum class Outcome {
  Failed,   // nothing usable: no reply, another status, or a body that is no JSON object
  Refused,  // a JSON object whose "status" is not the string "success"
  Success,
};
// Exchange, then the reply rule; root holds the object for Refused and Success.
Outcome ExchangeJson(const Request& request, const UrlText& url, Json::Value& root);

// "code" as an integer: integers as they are, reals truncated, strings
// through their leading decimal digits, booleans as 0 or 1; none for null,
// arrays, objects and values beyond the int range.
std::optional<int> ReadCode(const Json::Value& code);
// Strings as they are, numbers and booleans as their text, others empty.
QString ReadText(const Json::Value& value);
// Compact JSON text followed by "\n", appended.
void AppendJson(QByteArray& out, const Json::Value& value);

// The setting "allow_http_login" is 1.
bool HttpLoginAllowed();

// The server's "date_time" read into a copy of now (fields the text does not
// give keep now's values, so a time without offset is local time). False
// when the text holds no digit, that is no time at all.
bool ReadServerDate(const std::string& text, const pdf_datetime& now, pdf_datetime& date);

}  // namespace zor
