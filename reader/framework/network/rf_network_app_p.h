// What the network layer takes from the application object and the logger,
// reached through this one header so every call site reads the same way.
#pragma once

#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// One line of kind 0 (main log, no category); the text is passed as data,
// never as a format.
void RF_NetWriteLog(const QString& message);

// "%s: Start..., url=%s" and "%s: End, status_code=%d, url=%s".
void RF_NetLogRequestStart(const char* name, const QUrl& url);
void RF_NetLogRequestEnd(const char* name, const QUrl& url, int status_code);

// The URL as our own log lines show it: without user information and query,
// scrambled when the application asks for it.
QString RF_NetUrlForLog(const QUrl& url);

// Qt's error texts quote the whole request URL: each spelling of url in the
// text is replaced by shown (the URL as our log lines show it).
QString RF_NetCleanErrorText(const QString& text, const QUrl& url, const QString& shown);

// The application's shared managers; null while no application object exists.
QNetworkAccessManager* RF_NetApiManager();

// Time-outs of the application object (defaults while none exists).
int RF_NetNetworkTimeout();
int RF_NetUploadTimeout();
