// Server requests that read a reply into memory: plain file fetches and the
// JSON lists of form classes and marks. Every failure is a false or empty
// result; no request is left running.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

class CRF_Reader;
class QNetworkAccessManager;
class QThread;

// GET of url into data. The manager (null: the application's API manager)
// must belong to the calling thread. With a thread the worker watchdog waits
// (and stops when the thread is asked to), else a local event loop; the wait
// is the application's network time-out. True with the body on status 200;
// one redirect is followed (never from https to http). False for an empty
// URL, no manager, an error, another status or a body over 256 MiB.
bool GetServerFileData(const QString& url, QByteArray& data, QNetworkAccessManager* manager,
                       QThread* thread);

// The same through the application's API manager in a local event loop;
// follows one redirect unless redirected says it was followed already.
// 1 on status 200, else 0.
int GetServerFileData_Static(const QString& url, QByteArray& data, bool redirected);

// Each object of the reply's "form_class_list" as a map of its scalar members
// (strings, numbers, booleans); empty on any failure.
QList<QVariantMap> GetFormClassList(CRF_Reader* reader, const QString& url);

// Field name to 1: the "field" of each object of "mark_list", or without
// "mark_list" the "name" of each object of "qrr_list"; empty names skipped.
// Empty unless the reply's "status" is "success"; no request for an empty URL.
QMap<QString, int> GetMarkList(CRF_Reader* reader, const QString& url);
