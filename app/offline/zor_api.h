// The offline program's calls on the trial server: one synchronous free
// function per server operation, named by the tag it writes into the log.
//
// Every call builds its URL from the server's base address (the setting
// "server"), sends one request, waits for the reply without returning to the
// caller's event loop and hands the useful part back through its
// out-parameters. It returns 0 on success and its own negative code on
// failure (ZOR_ResultCode); it shows nothing. Out-parameters are written only
// on success unless a call says otherwise: on failure they keep what the
// caller put in them.
//
// Replies: success needs HTTP status 200, a body that is one JSON object and
// its "status" equal to the string "success". JSON results are appended to
// the caller's bytes as compact JSON text followed by "\n"; raw results
// (certificates, the project script, form files) replace the caller's bytes.
// Redirects are not followed (a 3xx is a failure).
//
// Threads: `thread` null means the GUI thread, which waits in a local event
// loop that holds back user input; a worker passes itself and a manager it
// created itself (a manager serves only its own thread; a foreign one is a
// failure before anything is sent). A null `manager` means the application's
// shared one (CRF_App::GetNetworkAccessManager), which belongs to the GUI
// thread. No call waits longer than the application's network time-out (the
// uploads: its upload time-out), or than the no-progress limit of its wait; a
// worker's call also ends soon after QThread::requestInterruption. A reply
// that did not finish is aborted before the call returns.
//
// Secrets: argument values travel percent-encoded in the query (the server's
// interface), so the log lines "%s: Start..., url=%s" and "%s: End,
// status_code=%d, url=%s" show the URL without its query; no password, token,
// identity number or record JSON reaches the log. The two token calls refuse
// a server that is not https unless the setting "allow_http_login"
// (organisation "MORROW", application "Quillpad") is 1.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QNetworkAccessManager;
class QThread;

enum ZOR_ResultCode : int {
  ZOR_OK = 0,
  ZOR_ERR_FETCH_USER_TOKEN = -2,
  ZOR_ERR_SYNC_TIME = -3,
  ZOR_ERR_CHECK_TIME = -4,
  ZOR_ERR_FETCH_CA_CERT = -5,
  ZOR_ERR_FETCH_USER_PUBLIC_CERT = -6,
  ZOR_ERR_FETCH_USER_PRIVATE_CERT = -7,
  ZOR_ERR_FETCH_PROJECT_LIST = -9,
  ZOR_ERR_FETCH_PROJECT_JAVASCRIPT = -10,
  ZOR_ERR_FETCH_PROJECT_DATA_SPEC = -11,
  ZOR_ERR_FETCH_PROJECT_DICT = -12,
  ZOR_ERR_FETCH_PROJECT_FORMS = -13,
  ZOR_ERR_FETCH_PROJECT_TRIAL_CONTENTS = -14,
  ZOR_ERR_FETCH_PROJECT_FORM_FILE = -15,
  ZOR_ERR_FETCH_PROJECT_SUBJECTS = -16,
  ZOR_ERR_FETCH_PROJECT_TRIAL_RECORDS = -17,
  ZOR_ERR_UPLOAD_PROJECT_SUBJECT = -19,
  ZOR_ERR_UPLOAD_TRIAL_RECORD_FILE = -20,
  ZOR_ERR_UPLOAD_RECORD_FILE = -21,
  ZOR_ERR_UPLOAD_IMAGE_RECORD_FILE = -22,
  ZOR_ERR_ADD_USER_AUDIT_LOG = -23,
  ZOR_ERR_LOGOUT = -24,
  // The token calls: the server knows no such account ("code" 20001 for a
  // site user, 2033 for a trial subject).
  ZOR_ERR_NO_SUCH_ACCOUNT = -25,
  ZOR_ERR_FETCH_USER = -26,
  // The certificate calls: HTTP 404, the server has no certificate for the user.
  ZOR_ERR_NO_CERTIFICATE = -27,
  ZOR_ERR_FETCH_SUBJECT_TOKEN = -100,
  ZOR_ERR_ADD_SUBJECT_AUDIT_LOG = -101,
};

// ---- accounts (GUI thread, shared manager)

// GET /qix/api/v1/token with the user, the password and the system
// information ("login_host"). On success token is the non-empty "token" and
// the login audit record has been sent (its outcome ignored). A refusal
// copies "message" to message; "code" 20001 gives ZOR_ERR_NO_SUCH_ACCOUNT. A
// "success" with an empty token fails with token emptied.
int ZOR_FetchUserToken(const QString& server, const QString& user, const QString& password,
                       QString& token, QString& message);
// The same for a trial subject: GET /orb/api/v1/sv_token with the identity
// card number; "sv_token"; "code" 2033 gives ZOR_ERR_NO_SUCH_ACCOUNT.
int ZOR_FetchSubjectToken(const QString& server, const QString& idCard, const QString& password,
                          QString& svToken, QString& message);

// POST /qix/api/v1/gcp_system_log (form body: action_key, action, desc and the
// fixed members of an action record).
int ZOR_AddUserAuditLog(const QString& server, const QString& token, const QString& uid,
                        const QString& projectId, const QString& actionKey, const QString& action,
                        const QString& desc);
// POST /orb/api/v1/gcp_sv_system_log, the same for a trial subject.
int ZOR_AddSubjectAuditLog(const QString& server, const QString& svToken, const QString& idCard,
                           const QString& projectId, const QString& actionKey, const QString& action,
                           const QString& desc);

// DELETE /qix/api/v1/token.
int ZOR_Logout(QThread* thread, QNetworkAccessManager* manager, const QString& server,
               const QString& token);

// POST /qix/api/v1/token (user type other than 1: "user" written as it is) or
// /orb/api/v1/sv_token (user type 1: "dm" with "uid" set to user and
// "real_name" to its "NAME", both null without one).
int ZOR_FetchUser(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                  const QString& token, const QString& user, int userType, QByteArray& json);

// ---- server time

// Puts the server's "date_time" (local time unless it carries an offset) into
// the process clock CRF_ServerClock; the system clock is never set. A reply
// without a usable "date_time" changes nothing and still returns 0.
int ZOR_SyncTime(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                 const QString& token);
// difference = local time minus server time, in seconds; no tolerance applied.
// A reply without a usable "date_time" fails (no difference can be measured).
int ZOR_CheckTime(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                  const QString& token, int64_t& difference);

// ---- certificates (raw bodies)

int ZOR_FetchCACert(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                    const QString& token, QByteArray& data);
int ZOR_FetchUserPublicCert(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                            const QString& token, const QString& uid, QByteArray& data);
int ZOR_FetchUserPrivateCert(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& uid, QByteArray& data);

// ---- project data

// "project_list" (an array).
int ZOR_FetchProjectList(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                         const QString& token, QByteArray& json);
// The project script (raw).
int ZOR_FetchProjectJavascript(QThread* thread, QNetworkAccessManager* manager,
                               const QString& server, const QString& token, const QString& uid,
                               const QString& projectId, QByteArray& data);
// The whole reply object.
int ZOR_FetchProjectDataSpec(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& projectId, QByteArray& json);
// "dictionary_list", of any kind (null included) but present.
int ZOR_FetchProjectDict(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                         const QString& token, const QString& projectId, QByteArray& json);
// "form_list" (an array).
int ZOR_FetchProjectForms(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                          const QString& token, const QString& projectId, QByteArray& json);
// "trial_contents" (an array).
int ZOR_FetchProjectTrialContents(QThread* thread, QNetworkAccessManager* manager,
                                  const QString& server, const QString& token,
                                  const QString& projectId, QByteArray& json);
// "ps_list" (an array); the query asks for the subject states 1 to 7.
int ZOR_FetchProjectSubjects(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& projectId, QByteArray& json);
// The form's PDF (raw).
int ZOR_FetchProjectFormFile(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& uid, const QString& projectId,
                             const QString& formFileId, QByteArray& data);
// records = "trial_records" (an array); status = "wc_status_list" when that
// member is an array or null (otherwise status is left as it was).
int ZOR_FetchProjectTrialRecords(QThread* thread, QNetworkAccessManager* manager,
                                 const QString& server, const QString& token,
                                 const QString& projectId, QByteArray& records, QByteArray& status);

// ---- uploads

// POST with an empty body; the subject JSON travels in the query.
int ZOR_UploadProjectSubject(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& projectId,
                             const QString& subjectJson);
// The file as the one multipart part "tabula_file" (boundary
// "---------------------------190066228372804" unless the bytes hold it), the
// record JSON in the query. A refusal (HTTP 200, JSON, "status" not
// "success") fills code from "code" (0 when it has no usable kind) and message
// from "message"; every other failure leaves both untouched.
int ZOR_UploadProjectTrialRecordFile(QThread* thread, QNetworkAccessManager* manager,
                                     const QString& server, const QString& token,
                                     const QString& projectId, const QString& recordJson,
                                     const QString& fileName, const QByteArray& fileBytes, int& code,
                                     QString& message);
int ZOR_UploadProjectRecordFile(QThread* thread, QNetworkAccessManager* manager,
                                const QString& server, const QString& token,
                                const QString& projectId, const QString& recordJson,
                                const QString& fileName, const QByteArray& fileBytes, int& code,
                                QString& message);
int ZOR_UploadProjectImageRecordFile(QThread* thread, QNetworkAccessManager* manager,
                                     const QString& server, const QString& token,
                                     const QString& projectId, const QString& imageRecordJson,
                                     const QString& fileName, const QByteArray& fileBytes, int& code,
                                     QString& message);
