// The network half of certificate making: the certificate authority's
// user-list, apply and upload interfaces, and the batch pipeline that makes,
// issues, bundles and stores one user's certificate.
//
// Every call builds its request, waits for the whole reply and deletes it
// before returning. The wait is bounded: on the GUI thread a local event loop
// (the application's network time-out, the upload time-out for the upload,
// and 10 s without progress); on another thread the worker wait with the
// same limits, which also ends when the thread is asked to stop. The manager
// must belong to the calling thread. TLS errors end a request as a failure;
// redirects are not followed. A reply counts only with HTTP status 200 and a
// JSON object that says success. Around every request the manager's
// credential and connection caches are cleared, so that credentials given
// for one request never ride along with a later one: pass the makers' own
// manager (the window's, or the batch thread's), not a shared one.
//
// Log lines carry no query (the upload's holds the bundle password), no
// password and no key.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <json/value.h>

#include "app/controls/rf_cert_request.h"

class QNetworkAccessManager;

// Form encoding: letters, digits, "-", ".", "_" stay, a space becomes "+",
// every other byte "%" and two upper-case hexadecimal digits.
QByteArray RF_FormUrlEncode(const QByteArray& bytes);

// The certificate-user list: GET userAPI. 0 with the "users" value (null
// for a missing one), or -9 (empty userAPI, network failure, a status other
// than 200, no JSON object, "status" not "success", "users" neither array nor
// null).
int RF_FetchCertUsersJson(QNetworkAccessManager* manager, const QString& userAPI, Json::Value& users);
// The same, each object or null element appended as a user record (other
// elements skipped), encryptStrength 2048.
int RF_FetchCertUsers(QNetworkAccessManager* manager, const QString& userAPI, QVariantList& records);
// One user record from one element of the list (an object or null).
QVariantMap RF_CertUserFromJson(const Json::Value& element);

// The batch's apply: POST the form-encoded request, attributes and CID. A
// challenge of the apply interface is answered for this call (TabulaBasicAuth).
// 0 with the certificate PEM (empty when the reply has no "cert"), or -4.
int RF_ApplyCertificate(QNetworkAccessManager* manager, const QString& certApplyAPI,
                        const QString& cid, const QByteArray& requestPem, QByteArray& certificatePem);
// The window's apply: also sends "is_official"; answers no challenge itself
// (the window's manager has its own answerer). On failure the text is
// "Apply certificate failed: " and the authority's message, or empty after a
// network failure or an unreadable reply.
bool RF_KeywrightApplyCertificate(QNetworkAccessManager* manager, const QString& certApplyAPI,
                                  const QString& cid, bool official, const QByteArray& requestPem,
                                  QByteArray& certificatePem, QString& failure);

// The batch's upload of certificate and bundle ("is_official" 0). 0 or -6.
int RF_UploadCertificate(QNetworkAccessManager* manager, const QString& certUploadAPI,
                         const QString& cid, const QByteArray& certificatePem,
                         const QByteArray& bundle, const QString& password);
// The window's upload; failure text "Upload certificate failed: " and the
// authority's message, or empty.
bool RF_KeywrightUploadCertificate(QNetworkAccessManager* manager, const QString& certUploadAPI,
                                   const QString& cid, bool official,
                                   const QByteArray& certificatePem, const QByteArray& bundle,
                                   const QString& password, QString& failure);

// The batch pipeline for one user: -1 for an empty CID (nothing sent), -7
// for an empty certUploadAPI, then request (-1, -2, -3), apply (-4), bundle
// with the record's "password" (-5) and upload (-6); 0 when all succeeded.
// Key, request and bundle are wiped when it ends.
int RF_MakeUserCertificate(QNetworkAccessManager* manager, const QString& cid,
                           const QVariantMap& user, const QString& fontFamily,
                           const QString& certApplyAPI, const QString& certUploadAPI);

// What the certificate-maker window hands its pipelines (its form, after its
// own checks).
struct RF_KeywrightCertInput {
  QString cid;  // the chosen certificate user's CID; may be empty
  bool official = false;
  RF_CertSubject subject;
  QByteArray sealBmp;
  RF_CertDigest digest = RF_CertDigest::Sha256;
  QString password;
};

// The window's "make certificate" pipeline: request, apply, bundle, upload.
// An official certificate without a CID is sent under a new one (the MD5 of
// a new UUID). The result record has the members of the result object: the
// CID actually sent (the authority stores the files under it), the subject
// texts, the password, "is_official" 1 or 0, and "error_code" 0 with an
// empty "error_message", or -1 with the failure text of the step.
QVariantMap RF_KeywrightMakeCertificate(QNetworkAccessManager* manager, const RF_KeywrightCertInput& input,
                                        const QString& certApplyAPI, const QString& certUploadAPI);
// The window's "test certificate" pipeline under the given CID (its Name
// field): request, apply, bundle; nothing uploaded. Empty on success, else
// the failure text of the step.
QString RF_KeywrightTestCertificate(QNetworkAccessManager* manager, const RF_KeywrightCertInput& input,
                                    const QString& certApplyAPI);

// The translated message of a pipeline code ("Completed", "User information
// missed", ...); empty for another code.
QString RF_CertResultMessage(int code);

// The certificate result object of one result record: twelve members in
// byte order of their names, compact, UTF-8, followed by a line feed.
QByteArray RF_CertResultToJson(const QVariantMap& result);
// A list of them between "[" and "]", comma-separated, then a line feed.
QByteArray RF_CertResultsToJson(const QList<QVariantMap>& results);
