// The program itself, end to end: the built Quillpad started as a process
// (offscreen) against a loopback trial server and driven by its test
// script. An online login, the first synchronisation bringing the project,
// a new subject and a record form filled through the form filler's keys,
// saved and synchronised, then an offline start with the server gone; the
// single-instance hand-over between two running programs; a record folder
// that cannot be written, damaged local lists, the rows' labels and a quit
// during the login.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QUrlQuery>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "app/offline/startup/tests/started_process.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/tests/reader_test_home.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_render_oracle.h"
#include "tests/support/vl_sanitizer_report.h"

namespace {

const QString kUser = QStringLiteral("site01");
const QString kPassword = QStringLiteral("pa ss&word");
// The server's subject S01: a patient's data that no log may hold.
const QByteArray kIdCard = "110105194912310021";
const QByteArray kName = "Zhaoyunfei";
const QByteArray kPhone = "13900001111";
// Starting the whole program under the sanitizers takes a while.
constexpr int kProcessMs = 180000;

QString Md5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray Ok(const QByteArray& members = QByteArray()) {
  return "{\"status\":\"success\"" + (members.isEmpty() ? QByteArray() : "," + members) + "}";
}


// A form as a form library writes it: one text field "name", a field
// dictionary with one kid widget that carries an (empty) appearance.
QByteArray OneFieldForm() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R] >>",
      "<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >>",
      "<< /FT /Tx /T (name) /Kids [6 0 R] /DA (/Helv 12 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [20 150 280 180] /F 4 /AP << /N 8 0 R >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 260 30] /Length 0 >>\nstream\n\nendstream",
  };
  return QByteArray::fromStdString(vl_oracle::classic_pdf(objects, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"));
}

// The same form whose field shows a script alert when it takes the focus.
QByteArray AlertingForm() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R] >>",
      "<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >>",
      "<< /FT /Tx /T (name) /Kids [6 0 R] /DA (/Helv 12 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [20 150 280 180] /F 4 /AP << /N 8 0 R >>"
      " /AA << /Fo 9 0 R >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 260 30] /Length 0 >>\nstream\n\nendstream",
      "<< /S /JavaScript /JS (app.alert\\({cMsg: \"Check the visit date\", cTitle: \"Form check\"}\\);) >>",
  };
  return QByteArray::fromStdString(vl_oracle::classic_pdf(objects, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"));
}

// The record form of the layer checks: a text field "name" first in tab
// order, then a field "check" whose focus action opens an address of a
// scheme the reader never hands on, so the core warns "Open Url Failed".
QByteArray LayerCheckForm() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [5 0 R 6 0 R] >>",
      "<< /Fields [5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /P 3 0 R /Rect [20 150 280 180] /F 4"
      " /DA (/Helv 12 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (check) /P 3 0 R /Rect [20 100 280 130] /F 4"
      " /DA (/Helv 12 Tf 0 g) /AA << /Fo << /S /URI /URI (vellum-nowhere:record) >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  return QByteArray::fromStdString(vl_oracle::classic_pdf(objects, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"));
}

// A record form of one empty signature field over most of a letter page,
// so that the view's centre lies on it.
QByteArray SignatureForm() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< /Fields [5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (approval) /P 3 0 R /Rect [36 36 576 756] /F 4 >>",
  };
  return QByteArray::fromStdString(vl_oracle::classic_pdf(objects, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"));
}

QString QueryItem(const QByteArray& target, const QString& name) {
  const int mark = target.indexOf('?');
  if (mark < 0) return QString();
  return QUrlQuery(QString::fromLatin1(target.mid(mark + 1))).queryItemValue(name, QUrl::FullyDecoded);
}

QByteArray PathOf(const QByteArray& target) {
  const int mark = target.indexOf('?');
  return mark < 0 ? target : target.left(mark);
}

// The trial server of one site user with one project p1 (centre c1, no
// groups), one subject S01 and one record form "Vitals" (a case report form
// that goes with a subject), answering the offline API by "METHOD path"
// (and "|file_type" for the shared file paths).
class TrialServer {
 public:
  explicit TrialServer(const QByteArray& recordForm = OneFieldForm()) {
    form = recordForm;
    const QByteArray project =
        R"({"project_id":"p1","STUDNAME":"Study One","trial_group":"",)"
        R"("centers":[{"tc_id":"c1","CENTID":"01","CENTNAME":"North"}]})";
    const QByteArray user = R"("user":{"uid":"site01","real_name":"Site User"})";
    answers["GET /qix/api/v1/token"] = Ok(R"("token":"tok",)" + user);
    answers["POST /qix/api/v1/token"] = answers["GET /qix/api/v1/token"];
    answers["DELETE /qix/api/v1/token"] = Ok();
    answers["GET /qix/api/v1/time_service"] = QByteArray();  // the time of the request
    answers["POST /qix/api/v1/gcp_system_log"] = Ok();
    answers["GET /qix/api/v1/gcp_system_log"] = Ok();
    answers["GET /qix/api/v1/user"] = Ok(user);
    answers["GET /qix/ds/data/simple_ca/cacert.pem"] = "CA";
    answers["GET /orb/api/v1/project_file|cert_cer"] = "CERT";
    answers["GET /orb/api/v1/project_file|cert_pfx"] = "PFX";
    answers["GET /orb/api/v1/record_project"] = Ok("\"project_list\":[" + project + "]");
    answers["GET /orb/api/v1/record_project_file|project_js"] = "var loaded = 1;";
    answers["GET /orb/api/v1/record_project_file|certified_form"] = form;
    answers["GET /orb/api/v1/record_data_spec"] = Ok(R"("items":[])");
    answers["GET /orb/api/v1/record_general_dictionary"] = Ok(R"("dictionary_list":[])");
    answers["GET /orb/api/v1/record_form"] =
        Ok(R"("form_list":[{"afid":"a1","name":"Vitals","certified_name":"vitals.pdf","certified_file_md5":")" +
           Md5(form).toLatin1() +
           R"(","gcp_form_type":8,"form_flags":2,"version":"1","RZBH":"F1","is_centralized_sampling":0}])");
    answers["GET /orb/api/v1/record_trial_content"] = Ok(R"("trial_contents":[{"VISITNUM":"1","VISITNAME":"Screening","period":1,"period_name":"Base",)"
           R"("trial_group":"","RZBH":"F0","name":"Screening form","gcp_form_type":2}])");
    answers["GET /orb/api/v1/record_subject"] =
        Ok(R"("ps_list":[{"dm_id":"d0000000000000000000000000000001","ps_id":"p1s1","AD":"S01","NAME":")" + kName +
           R"(","id_card":")" + kIdCard + R"(","phone":")" + kPhone + R"(","BRTHDAT":"1949-12-31",)"
           R"("tc_id":"c1","trial_group":"","STATUS":1}])");
    answers["POST /orb/api/v1/record_subject"] = Ok();
    answers["GET /orb/api/v1/trial_record"] = Ok(R"("trial_records":[],"wc_status_list":[])");
    answers["POST /orb/api/v1/record"] = Ok();
    for (const auto& answer : answers) {
      const QByteArray path = answer.first.mid(answer.first.indexOf(' ') + 1).split('|').first();
      server.SetHandler(path, [this](const TestRequest& request) { return Route(request); });
    }
  }

  QString Address() const { return server.Url(QString()).toString(); }
  // The answer to "METHOD path" (and "|file_type"), in place of the default.
  void SetAnswer(const QByteArray& key, const QByteArray& body) { answers[key] = body; }
  // "METHOD path" of every request, in order.
  QList<QByteArray> Order() const {
    QList<QByteArray> out;
    for (const TestRequest& request : server.Requests()) out << request.method + ' ' + PathOf(request.target);
    return out;
  }
  // Requests whose "METHOD path" is the key, in order.
  QList<TestRequest> Sent(const QByteArray& key) const {
    QList<TestRequest> out;
    for (const TestRequest& request : server.Requests())
      if (request.method + ' ' + PathOf(request.target) == key) out << request;
    return out;
  }

  QByteArray form;

 private:
  TestRoute Route(const TestRequest& request) {
    QByteArray key = request.method + ' ' + PathOf(request.target);
    const QString fileType = QueryItem(request.target, QStringLiteral("file_type"));
    if (!fileType.isEmpty()) key += '|' + fileType.toLatin1();
    TestRoute route;
    if (key == "GET /qix/api/v1/time_service") {
      route.body = Ok("\"date_time\":\"" +
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + "\"");
      return route;
    }
    if (key == "POST /orb/api/v1/record_subject") {
      // The server files an uploaded subject: later subject lists hold it,
      // without the client's own marks.
      QVariantMap subject = QJsonDocument::fromJson(QueryItem(request.target, QStringLiteral("subject_json")).toUtf8())
                                .toVariant()
                                .toMap();
      subject.remove(QStringLiteral("is_local"));
      subject.remove(QStringLiteral("is_modified"));
      QVariantMap list = QJsonDocument::fromJson(answers["GET /orb/api/v1/record_subject"]).toVariant().toMap();
      QVariantList subjects = list.value(QStringLiteral("ps_list")).toList();
      subjects.append(subject);
      list.insert(QStringLiteral("ps_list"), subjects);
      answers["GET /orb/api/v1/record_subject"] = QJsonDocument::fromVariant(list).toJson(QJsonDocument::Compact);
    }
    const auto found = answers.find(key);
    if (found == answers.end()) {
      std::fprintf(stderr, "trial server: no answer for %s\n", key.constData());
      route.status = 404;
      route.reason = "Not Found";
      route.body = "missing";
      return route;
    }
    route.body = found->second;
    return route;
  }

  std::map<QByteArray, QByteArray> answers;
  TestHttpServer server;
};

class QuillpadProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    // The instance guard's socket lives in XDG_RUNTIME_DIR, which the home
    // makes per test: the real key "mw_zor_client" meets only this test's
    // programs. The temporary folder is this test's too.
    ASSERT_TRUE(QDir().mkpath(home.Path(QStringLiteral("tmp"))));
    WriteSettings({});
  }
  // The program's settings file in the programs' configuration folder.
  void WriteSettings(const QStringList& extra) {
    ASSERT_TRUE(WriteQuillpadSettings(home.Path(QStringLiteral("xdg_config_home")),
                                      QStringList{QStringLiteral("disable_auto_update=1")} + extra));
  }
  // Starts the program with the script lines (none: no script).
  std::unique_ptr<StartedProcess> Start(const QStringList& script, const QStringList& arguments = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();  // the test's home
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("TMPDIR"), home.Path(QStringLiteral("tmp")));
    environment.remove(QStringLiteral("VL_TEST_SCRIPT"));
    if (!script.isEmpty()) {
      const QString path = home.Path(QStringLiteral("script%1.txt").arg(++scripts));
      QFile file(path);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(script.join(QLatin1Char('\n')).toUtf8());
      environment.insert(QStringLiteral("VL_TEST_SCRIPT"), path);
    }
    return std::make_unique<StartedProcess>(QStringLiteral(QUILLPAD_PROGRAM), environment, arguments);
  }
  static QString Quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
  }
  // The script lines of a login through the dialog's own fields.
  static QStringList Login(const QString& server) {
    return {QStringLiteral("wait @ZORSettingDialog"),
            QStringLiteral("set @ZORSettingDialog>#serverComboBox ") + Quoted(server),
            QStringLiteral("set @ZORSettingDialog>#userComboBox ") + kUser,
            QStringLiteral("type @ZORSettingDialog>#passwordLineEdit ") + Quoted(kPassword),
            QStringLiteral("click @ZORSettingDialog>#okButton"), QStringLiteral("wait @Quillpad"),
            QStringLiteral("print window-open")};
  }
  static QString Report(StartedProcess& process) {
    return (process.Lines().join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr\n") + process.Errors().right(4000));
  }
  // The private temporary folder every save of the program writes through
  // first.
  QString TemporaryFolder() { return home.Path(QStringLiteral("xdg_runtime_dir/corvid-%1").arg(::geteuid())); }
  // Puts a file in the temporary folder's place, which makes each save fail
  // (chmod would not stop root); call under ASSERT_NO_FATAL_FAILURE.
  void BlockTheTemporaryFolder() {
    ASSERT_TRUE(QDir(TemporaryFolder()).removeRecursively());
    {
      QFile blocker(TemporaryFolder());
      ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
  }
  // The file below the home with the name, empty when there is none.
  QString FindFile(const QString& name) const {
    QDirIterator it(home.Root(), {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
  }
  // Releases the program's script waiting at "message go" (a second start
  // hands it over) and waits for its end (exit code 0); its lines.
  QStringList ReleaseToTheEnd(StartedProcess& program) {
    auto signal = Start({}, {QStringLiteral("go")});
    EXPECT_EQ(signal->Finish(kProcessMs), 255);
    EXPECT_EQ(program.Finish(kProcessMs), 0) << Report(program).toStdString();
    return program.Lines();
  }
  // Releases the program's FailedSaveOfASecondRecord script at "message go"
  // (a second start hands it over) and waits for its end, which kept and
  // then discarded the change; its lines.
  QStringList ReleaseKeptAndDiscarded(StartedProcess& program) {
    const QStringList lines = ReleaseToTheEnd(program);
    EXPECT_TRUE(lines.contains(QStringLiteral("kept"))) << Report(program).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("discarded"))) << Report(program).toStdString();
    return lines;
  }
  static QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  RF_TestHome home;
  int scripts = 0;
};

// Runs a peer tool; its exit code and output.
std::pair<int, QByteArray> RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished(5000);
    return {-1, QByteArray()};
  }
  return {process.exitCode(), process.readAllStandardOutput() + process.readAllStandardError()};
}

// The value of the form's text field "name" in the PDF, as qpdf reads it
// (the file checked by qpdf first).
QString NameFieldValue(const QByteArray& pdf) {
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/field_XXXXXX.pdf"));
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) {
    ADD_FAILURE() << "no temporary file";
    return QString();
  }
  const auto check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), file.fileName()});
  EXPECT_EQ(check.first, 0) << check.second.toStdString();
  const auto json = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"),
                                                     file.fileName()});
  const QVariantList fields = QJsonDocument::fromJson(json.second).toVariant().toMap().value("acroform").toMap()
                                  .value("fields").toList();
  QString typed;
  for (const QVariant& field : fields)
    if (field.toMap().value("fullname") == QStringLiteral("name")) typed = field.toMap().value("value").toString();
  // The second version of qpdf's JSON marks a text string "u:".
  if (typed.startsWith(QLatin1String("u:"))) typed = typed.mid(2);
  return typed;
}

TEST_F(QuillpadProgramTest, OfflineRoadFromOnlineLoginToOfflineStart) {
  VL_REQUIRE_TOOL("qpdf");
  auto server = std::make_unique<TrialServer>();
  const QString address = server->Address();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(address);
  script += {
      // The first synchronisation brings the project's forms and subjects.
      "click #btnSyncSystem", "settle", "expect #btnSyncSystem enabled true", "print first-sync-done",
      // A new subject (the window keeps the button hidden; its slot is
      // the one the button runs), then made the current one.
      "press #btnAddSubject", "wait @ZORSubjectDialog", "type @ZORSubjectDialog>#patientNoLineEdit S02",
      "type @ZORSubjectDialog>#nameLineEdit Wang", "click @ZORSubjectDialog>#addPushButton", "settle",
      "click #btnSwitchSubject", "wait @ZORSelectSubjectDialog",
      "choose @ZORSelectSubjectDialog>#subjectListWidget [S02]Wang", "settle",
      "expect #btnSwitchSubject text [S02]Wang",
      // A record form: Tab focuses its field, the keys fill it, Tab leaves it.
      "press #recordActionMenu>=Add", "wait @ZORAddRecordDialog", "choose @ZORAddRecordDialog>#formComboBox Vitals",
      "click @ZORAddRecordDialog>#okButton", "settle", "key @VellumPDFView Tab", "type @VellumPDFView Alice",
      "key @VellumPDFView Tab", "press #btnSave", "settle",
      // Upload.
      "click #btnSyncSystem", "settle", "expect #btnSyncSystem enabled true", "print second-sync-done", "quit"};
  auto online = Start(script);
  EXPECT_EQ(online->Finish(kProcessMs), 0) << Report(*online).toStdString();
  ASSERT_TRUE(online->Lines().contains(QStringLiteral("second-sync-done"))) << Report(*online).toStdString();

  // The online login downloaded the project list, before the first
  // synchronisation did.
  EXPECT_FALSE(FindFile(QStringLiteral("projects.json")).isEmpty());
  const QList<QByteArray> order = server->Order();
  ASSERT_TRUE(order.contains("GET /qix/api/v1/time_service"));
  ASSERT_TRUE(order.contains("GET /orb/api/v1/record_project"));
  EXPECT_LT(order.indexOf("GET /orb/api/v1/record_project"), order.indexOf("GET /qix/api/v1/time_service"));

  // The subject arrived as the JSON of the subject list.
  QVariantMap uploadedSubject;
  for (const TestRequest& request : server->Sent("POST /orb/api/v1/record_subject")) {
    const QVariantMap subject =
        QJsonDocument::fromJson(QueryItem(request.target, QStringLiteral("subject_json")).toUtf8()).toVariant().toMap();
    if (subject.value(QStringLiteral("AD")) == QStringLiteral("S02")) uploadedSubject = subject;
  }
  ASSERT_FALSE(uploadedSubject.isEmpty());
  EXPECT_EQ(uploadedSubject.value(QStringLiteral("NAME")).toString(), QStringLiteral("Wang"));
  EXPECT_EQ(uploadedSubject.value(QStringLiteral("tc_id")).toString(), QStringLiteral("c1"));
  EXPECT_EQ(uploadedSubject.value(QStringLiteral("is_local")).toInt(), 1);
  const QString subjectId = uploadedSubject.value(QStringLiteral("dm_id")).toString();
  EXPECT_EQ(subjectId.size(), 32);

  // The record form: one multipart file, a whole PDF whose MD5 is the
  // "new_md5" sent with it, holding the typed value, of the new subject.
  const QList<TestRequest> records = server->Sent("POST /orb/api/v1/record");
  ASSERT_EQ(records.size(), 1);
  const QVariantMap sent =
      QJsonDocument::fromJson(QueryItem(records[0].target, QStringLiteral("record_json")).toUtf8()).toVariant().toMap();
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(records[0].headers.value("content-type"), records[0].body, parts));
  ASSERT_EQ(parts.size(), 1);
  const QByteArray pdf = parts[0].data;
  EXPECT_EQ(Md5(pdf), sent.value(QStringLiteral("new_md5")).toString());
  EXPECT_EQ(sent.value(QStringLiteral("dm_id")).toString(), subjectId);
  EXPECT_EQ(QString::fromUtf8(parts[0].filename), sent.value(QStringLiteral("taid")).toString() + ".pdf");
  EXPECT_EQ(NameFieldValue(pdf), QStringLiteral("Alice"));

  // Both entries are synchronised: no marks left, the record's file as sent.
  const QVariantList subjects = QJsonDocument::fromJson(Bytes(FindFile(QStringLiteral("subjects.json")))).toVariant().toList();
  ASSERT_FALSE(subjects.isEmpty());
  for (const QVariant& subject : subjects) EXPECT_EQ(subject.toMap().value("is_modified").toInt(), 0);
  const QVariantList index = QJsonDocument::fromJson(Bytes(FindFile(QStringLiteral("local_records.json")))).toVariant().toList();
  ASSERT_EQ(index.size(), 1);
  const QVariantMap entry = index[0].toMap();
  EXPECT_EQ(entry.value("is_modified").toInt(), 0);
  EXPECT_EQ(entry.value("att_file_md5").toString(), Md5(pdf));
  EXPECT_EQ(entry.value("new_md5").toString(), Md5(pdf));

  // The server is gone: the same password logs in offline, and the window
  // lists the record.
  server.reset();
  QStringList again = QStringList{QStringLiteral("timeout 90000")} + Login(address);
  again += {"settle", "rows #trialRecordListWidget record_name", "show #btnSwitchSubject text", "quit"};
  auto offline = Start(again);
  EXPECT_EQ(offline->Finish(kProcessMs), 0) << Report(*offline).toStdString();
  const QStringList lines = offline->Lines();
  EXPECT_TRUE(lines.contains(QStringLiteral("window-open"))) << Report(*offline).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("row ") + entry.value("record_name").toString()))
      << Report(*offline).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("text=[S02]Wang"))) << Report(*offline).toStdString();

  // The cached login holds no form of the password.
  const QString cached = FindFile(QStringLiteral("user.dat"));
  ASSERT_FALSE(cached.isEmpty());
  const QByteArray bytes = Bytes(cached);
  for (const QByteArray& form :
       {kPassword.toUtf8(), kPassword.toUtf8().toBase64(),
        QByteArray(reinterpret_cast<const char*>(kPassword.utf16()), kPassword.size() * 2),
        QByteArray::fromRawData(reinterpret_cast<const char*>(kPassword.utf16()), kPassword.size() * 2).toBase64()})
    EXPECT_FALSE(bytes.contains(form)) << form.toStdString();
  QByteArray bigEndian;
  for (QChar c : kPassword) bigEndian += char(c.unicode() >> 8), bigEndian += char(c.unicode() & 0xff);
  EXPECT_FALSE(bytes.contains(bigEndian));
}

TEST_F(QuillpadProgramTest, ASecondProgramHandsItsLastArgumentToTheRunningOne) {
  auto first = Start({"timeout 90000", "wait @ZORSettingDialog", "print first-ready", "message open-this",
                      "press @ZORSettingDialog>#cancelButton"});
  ASSERT_TRUE(first->WaitForLine(QStringLiteral("first-ready"), kProcessMs)) << Report(*first).toStdString();
  auto second = Start({"print second-started"}, {QStringLiteral("first-argument"), QStringLiteral("open-this")});
  EXPECT_EQ(second->Finish(kProcessMs), 255);  // -1
  EXPECT_FALSE(second->Lines().contains(QStringLiteral("second-started")));
  EXPECT_EQ(first->Finish(kProcessMs), 255) << Report(*first).toStdString();  // left through Exit
  EXPECT_TRUE(first->Lines().contains(QStringLiteral("message open-this")));
}

TEST_F(QuillpadProgramTest, WithMultipleInstancesASecondProgramStartsNormally) {
  auto first = Start({"timeout 90000", "wait @ZORSettingDialog", "print first-ready", "message bye",
                      "press @ZORSettingDialog>#cancelButton"});
  ASSERT_TRUE(first->WaitForLine(QStringLiteral("first-ready"), kProcessMs)) << Report(*first).toStdString();
  WriteSettings({QStringLiteral("multiple_instance=1")});
  auto second = Start({"timeout 90000", "wait @ZORSettingDialog", "print second-dialog",
                       "press @ZORSettingDialog>#cancelButton"},
                      {QStringLiteral("ignored")});
  EXPECT_EQ(second->Finish(kProcessMs), 255) << Report(*second).toStdString();
  EXPECT_TRUE(second->Lines().contains(QStringLiteral("second-dialog")));
  // With the guard back on, a third start reaches the first.
  WriteSettings({QStringLiteral("multiple_instance=0")});
  auto third = Start({}, {QStringLiteral("bye")});
  EXPECT_EQ(third->Finish(kProcessMs), 255);
  EXPECT_EQ(first->Finish(kProcessMs), 255) << Report(*first).toStdString();
  const QStringList lines = first->Lines();
  EXPECT_TRUE(lines.contains(QStringLiteral("message bye")));
  EXPECT_FALSE(lines.contains(QStringLiteral("message ignored")));
}

// The script lines after the login: the first synchronisation, which makes
// S01 (the only subject) the current one, and a new record form of it opened.
QStringList OpenRecordOfS01() {
  return {"click #btnSyncSystem", "settle", "expect #btnSyncSystem enabled true",
          "expect #btnSwitchSubject text [S01]" + QString::fromLatin1(kName), "press #recordActionMenu>=Add",
          "wait @ZORAddRecordDialog", "choose @ZORAddRecordDialog>#formComboBox Vitals",
          "click @ZORAddRecordDialog>#okButton", "settle", "print record-open"};
}

// The script lines after OpenRecordOfS01 of a save that fails: a second
// record form (the one typed into; the first is the row to change to)
// filled and saved; at "message go" the test breaks the writes; a change,
// then Synchronize (the save fails; keeping the record open gives the run's
// token back) and another row (the save fails again; the change is
// discarded), each box's text shown; then Exit.
QStringList FailedSaveOfASecondRecord() {
  return {"press #recordActionMenu>=Add", "wait @ZORAddRecordDialog", "choose @ZORAddRecordDialog>#formComboBox Vitals",
          "click @ZORAddRecordDialog>#okButton", "settle", "print second-open", "key @VellumPDFView Tab",
          "type @VellumPDFView Alice", "key @VellumPDFView Tab", "press #btnSave", "settle", "print saved",
          "message go", "key @VellumPDFView Tab", "type @VellumPDFView Bob", "key @VellumPDFView Tab",
          "click #btnSyncSystem", "wait @QMessageBox", "show @QMessageBox text", "click \"@QMessageBox>=Keep open\"",
          "settle", "expect #btnSyncSystem enabled true", "timeout 2000", "gone @QFileDialog", "timeout 90000",
          "print kept", "choose #trialRecordListWidget Vitals", "wait @QMessageBox", "show @QMessageBox text",
          "click \"@QMessageBox>=Discard change\"", "settle", "gone @QFileDialog", "print discarded", "press #btnExit"};
}

TEST_F(QuillpadProgramTest, AnOpenedRecordLeavesThePatientsDataOutOfLogsAndOutput) {
  auto server = std::make_unique<TrialServer>();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += OpenRecordOfS01();
  script += "quit";
  auto program = Start(script);
  EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();
  ASSERT_TRUE(program->Lines().contains(QStringLiteral("record-open"))) << Report(*program).toStdString();

  // The record's form has no script library: its hand-overs (the subject's
  // fields, the subject list) are one short line each.
  const QString log = FindFile(QStringLiteral("log.txt"));
  ASSERT_FALSE(log.isEmpty());
  const QString logText = QString::fromUtf8(Bytes(log));
  // Opening hands over the subject's fields, the subject list and the SAS data.
  const QRegularExpression handOver(QStringLiteral("no VIDODI library in [0-9a-f]+\\.pdf$"));
  int handOvers = 0;
  for (const QString& line : logText.split(QLatin1Char('\n')))
    if (handOver.match(line.trimmed()).hasMatch()) ++handOvers;
  EXPECT_EQ(handOvers, 3) << logText.right(4000).toStdString();
  EXPECT_FALSE(logText.contains(QStringLiteral("Javascript Error"))) << logText.right(4000).toStdString();

  // No file of the program holds the patient's data, but the project's
  // stores that are there to hold it (the subject list, the record indexes
  // whose entries file a record under its subject); nor does what it wrote
  // on its outputs. The test's own script files are not the program's.
  const QByteArray output = program->Lines().join(QLatin1Char('\n')).toUtf8() + program->Errors().toUtf8();
  QStringList checked;
  QDirIterator it(home.Root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = QFileInfo(path).fileName();
    if (name == QLatin1String("subjects.json")) {
      EXPECT_TRUE(Bytes(path).contains(kIdCard));  // the data did arrive
      continue;
    }
    if (name.startsWith(QLatin1String("script")) || name == QLatin1String("local_records.json")) continue;
    checked << path;
    const QByteArray bytes = Bytes(path);
    for (const QByteArray& datum : {kIdCard, kName, kPhone}) EXPECT_FALSE(bytes.contains(datum)) << path.toStdString();
  }
  EXPECT_TRUE(checked.contains(log));
  for (const QByteArray& datum : {kIdCard, kName, kPhone}) EXPECT_FALSE(output.contains(datum)) << datum.toStdString();
}

TEST_F(QuillpadProgramTest, AfterAFailedSaveTheUserDiscardsTheChangeAndExits) {
  auto server = std::make_unique<TrialServer>();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += OpenRecordOfS01() + FailedSaveOfASecondRecord();
  auto program = Start(script);
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("saved"), kProcessMs)) << Report(*program).toStdString();

  // The two record files as the good save left them.
  const QVariantList index = QJsonDocument::fromJson(Bytes(FindFile(QStringLiteral("local_records.json")))).toVariant().toList();
  ASSERT_EQ(index.size(), 2);
  auto digests = [&] {
    QStringList out;
    for (const QVariant& entry : index) {
      const QString record = FindFile(entry.toMap().value("taid").toString() + QStringLiteral(".pdf"));
      out << record + QLatin1Char(' ') +
                 QString::fromLatin1(QCryptographicHash::hash(Bytes(record), QCryptographicHash::Sha256).toHex());
    }
    return out;
  };
  const QStringList before = digests();
  for (const QString& digest : before) ASSERT_FALSE(digest.startsWith(QLatin1Char(' ')));
  // Every save writes through the private temporary folder first: a file
  // in its place makes each write fail.
  ASSERT_TRUE(QFileInfo(TemporaryFolder()).isDir());
  ASSERT_NO_FATAL_FAILURE(BlockTheTemporaryFolder());
  const int released = server->Sent("DELETE /qix/api/v1/token").size();
  const int fetched = server->Sent("GET /qix/api/v1/token").size() + server->Sent("POST /qix/api/v1/token").size();
  ReleaseKeptAndDiscarded(*program);
  // The file is as the good save left it; the second run's token went back.
  EXPECT_EQ(digests(), before);
  EXPECT_EQ(server->Sent("GET /qix/api/v1/token").size() + server->Sent("POST /qix/api/v1/token").size(), fetched + 1);
  const QList<TestRequest> logouts = server->Sent("DELETE /qix/api/v1/token");
  ASSERT_EQ(logouts.size(), released + 1);
  EXPECT_EQ(QueryItem(logouts.last().target, QStringLiteral("token")), QStringLiteral("tok"));
}

TEST_F(QuillpadProgramTest, ARecordIsNotClosedUnderItsOwnScriptAlert) {
  auto server = std::make_unique<TrialServer>(AlertingForm());
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += OpenRecordOfS01();
  script += {// The field's focus script shows its alert and waits in it.
             "key @VellumPDFView Tab", "wait \"=Form check\"", "print alert-open",
             // Exit would close the record under the running script: refused.
             "press #btnExit", "wait =Tips", "print refused", "key =Tips Return", "gone =Tips",
             "expect @Quillpad visible true",
             // Once the alert is answered, Exit leaves.
             "key \"=Form check\" Return", "gone \"=Form check\"", "settle", "print alert-closed", "press #btnExit"};
  auto program = Start(script);
  EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();
  const QStringList lines = program->Lines();
  EXPECT_TRUE(lines.contains(QStringLiteral("refused"))) << Report(*program).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("alert-closed"))) << Report(*program).toStdString();
  EXPECT_FALSE(program->Errors().contains(QStringLiteral("Fatal error"))) << Report(*program).toStdString();
  // The record's scripts ran, and the script engine's teardown at exit is
  // clean under the sanitizers too.
  EXPECT_FALSE(vl_test::has_sanitizer_report(program->Errors())) << Report(*program).toStdString();
}

// The shared reader layers in the record's reader window: Ctrl+C in a
// filled text field puts its text on the clipboard, and a warning the core
// raises (a focus action's refused address) shows in a message box.
TEST_F(QuillpadProgramTest, TheRecordsReaderCopiesAFilledFieldAndShowsTheCoresWarning) {
  auto server = std::make_unique<TrialServer>(LayerCheckForm());
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += OpenRecordOfS01();
  script += {"wait @VellumPDFView", "sleep 300", "key @VellumPDFView Tab", "type @VellumPDFView Anna",
             "key @VellumPDFView Ctrl+A", "key @VellumPDFView Ctrl+C", "clipboard",
             // Into the second field: its focus action warns. Closed, the
             // box gives the focus back to the field: that is no new visit,
             // so the focus action does not run again.
             "key @VellumPDFView Tab", "wait \"@QMessageBox>=Open Url Failed\"", "print warning-box",
             "key @QMessageBox Return", "gone @QMessageBox", "sleep 1500", "timeout 3000", "gone @QMessageBox",
             "print one-box"};
  auto program = Start(script);
  // Ended by the test: quitting would ask whether to keep the typed change.
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("one-box"), kProcessMs)) << Report(*program).toStdString();
  const QStringList lines = program->Lines();
  EXPECT_TRUE(lines.contains(QStringLiteral("clipboard \"Anna\""))) << Report(*program).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("warning-box"))) << Report(*program).toStdString();
  program.reset();
}

// The signature layer in the record's reader window: with the user's seal
// that the synchronisation brought (the server's certificate of the user),
// a click on an empty signature field opens the sign dialog.
TEST_F(QuillpadProgramTest, AClickOnAnEmptySignatureFieldOpensTheSignDialog) {
  const TestCertificates& pki = GetTestCertificates();
  ASSERT_TRUE(pki.ok) << pki.error.toStdString();
  auto server = std::make_unique<TrialServer>(SignatureForm());
  server->SetAnswer("GET /orb/api/v1/project_file|cert_cer", pki.good.toPem());
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += OpenRecordOfS01();
  script += {"wait @VellumPDFView", "sleep 300", "click @VellumPDFView", "wait @SG_SignDocDlg", "print sign-dialog",
             "key @SG_SignDocDlg Escape", "gone @SG_SignDocDlg", "quit"};
  auto program = Start(script);
  EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();
  EXPECT_TRUE(program->Lines().contains(QStringLiteral("sign-dialog"))) << Report(*program).toStdString();
  EXPECT_FALSE(server->Sent("GET /orb/api/v1/project_file").isEmpty()) << "the user's seal was never fetched";
}

TEST_F(QuillpadProgramTest, TheEndOfRunBoxShowsItsStepsAsPlainText) {
  auto server = std::make_unique<TrialServer>();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += {"click #btnSyncSystem", "settle", "expect #btnSyncSystem enabled true", "print synced",
             // The test writes a trial-record index whose four records have no file.
             "message go", "click #btnSyncSystem", "wait @QMessageBox", "show @QMessageBox textFormat",
             "show @QMessageBox text", "print box-shown", "key @QMessageBox Return", "settle", "quit"};
  auto program = Start(script);
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("synced"), kProcessMs)) << Report(*program).toStdString();
  const QString records = FindFile(QStringLiteral("local_records.json"));
  const QString project = records.isEmpty() ? QFileInfo(FindFile(QStringLiteral("subjects.json"))).absolutePath()
                                            : QFileInfo(records).absolutePath();
  ASSERT_FALSE(project.isEmpty());
  QFile index(project + QStringLiteral("/local_trial_records.json"));
  ASSERT_TRUE(index.open(QIODevice::WriteOnly));
  index.write(R"([{"taid":"t1","name":"Screening form","record_action":0,"is_modified":1},)"
              R"({"taid":"t2","name":"Visit <b>2</b>","record_action":0,"is_modified":1},)"
              R"({"taid":"t3","name":"Visit 3","record_action":0,"is_modified":1},)"
              R"({"taid":"t4","name":"Visit 4","record_action":0,"is_modified":1}])");
  index.close();
  auto signal = Start({}, {QStringLiteral("go")});
  EXPECT_EQ(signal->Finish(kProcessMs), 255);
  EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();
  const QStringList lines = program->Lines();
  // Qt::PlainText; then the text, one line per shown step and one for the rest.
  const int shown = lines.indexOf(QStringLiteral("textFormat=0"));
  ASSERT_GE(shown, 0) << Report(*program).toStdString();
  EXPECT_EQ(lines.mid(shown + 1, 5),
            QStringList({"text=Uploading trial record: <<Screening form>>......failed!",
                         "Uploading trial record: <<Visit <b>2</b>>>......failed!",
                         "Uploading trial record: <<Visit 3>>......failed!", "......", "box-shown"}))
      << Report(*program).toStdString();
}

// ---- a record's save that fails, damaged local lists, row labels, quitting the login

// The folder of the mount namespace's own mounts: this test process (one
// per test) and the programs it starts see them, nobody else does, and they
// go with the process. Unmounted when the guard goes, before the home.
class PrivateMount {
 public:
  // False when the system refuses a namespace (no administrator rights).
  static bool Enter() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  PrivateMount() = default;
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;
  ~PrivateMount() {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
      ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
  }
  // The folder made read-only for everybody, root included.
  bool ReadOnly(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0) return false;
    folders << path;
    return ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  // The folder writable again below a read-only one: a mount of its own.
  bool Writable(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0) return false;
    folders << path;
    return ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND, nullptr) == 0;
  }
  // A small file system over the folder holding the folder's files, then
  // filled to the last byte.
  bool Full(const QString& path) {
    std::map<QString, QByteArray> files;
    for (const QFileInfo& file : QDir(path).entryInfoList(QDir::Files | QDir::Hidden)) {
      QFile input(file.absoluteFilePath());
      if (!input.open(QIODevice::ReadOnly)) return false;
      files[file.fileName()] = input.readAll();
    }
    const QByteArray native = QFile::encodeName(path);
    if (::mount("tmpfs", native.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) return false;
    folders << path;
    for (const auto& [name, bytes] : files) {
      QFile output(path + QLatin1Char('/') + name);
      if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size() || !output.flush()) return false;
    }
    const int fd = ::open(QFile::encodeName(path + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }

 private:
  QStringList folders;
};

// Every PDF file below the folder (the test's home) or directly in the
// working folder (where a plain Save dialog starts) but outside the data
// tree, with its SHA-256.
std::map<QString, QByteArray> PdfsOutside(const QString& root, const QString& dataTree) {
  std::map<QString, QByteArray> out;
  auto note = [&](const QString& path) {
    if (path.startsWith(dataTree + QLatin1Char('/'))) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("%PDF")) out[path] = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  };
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) note(it.next());
  for (const QFileInfo& file : QDir::current().entryInfoList(QDir::Files | QDir::Hidden)) note(file.absoluteFilePath());
  return out;
}

QByteArray Sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

enum class BrokenFolder { ReadOnly, Full };
void PrintTo(BrokenFolder kind, std::ostream* os) { *os << (kind == BrokenFolder::ReadOnly ? "read_only" : "full"); }

class FailedRecordWriteTest : public QuillpadProgramTest, public ::testing::WithParamInterface<BrokenFolder> {};

TEST_P(FailedRecordWriteTest, OffersKeepOrDiscardAndWritesNothingElsewhere) {
  if (!PrivateMount::Enter()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "no mount namespace: " << std::strerror(errno);
    GTEST_SKIP() << "no mount namespace (not root)";
  }
  auto server = std::make_unique<TrialServer>();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  // The test breaks the record folder at "message go".
  script += OpenRecordOfS01() + FailedSaveOfASecondRecord();
  auto program = Start(script);
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("saved"), kProcessMs)) << Report(*program).toStdString();

  const QString indexPath = FindFile(QStringLiteral("local_records.json"));
  const QVariantList index = QJsonDocument::fromJson(Bytes(indexPath)).toVariant().toList();
  ASSERT_EQ(index.size(), 2);
  const QString typedInto = FindFile(index[1].toMap().value("taid").toString() + QStringLiteral(".pdf"));
  ASSERT_FALSE(typedInto.isEmpty());
  const QString records = QFileInfo(typedInto).absolutePath();
  const QString dataTree = indexPath.left(indexPath.indexOf(QStringLiteral("/Quillpad/")) + 9);
  ASSERT_TRUE(dataTree.endsWith(QStringLiteral("/Quillpad"))) << indexPath.toStdString();
  const QByteArray indexDigest = Sha256(Bytes(indexPath));
  const QByteArray recordDigest = Sha256(Bytes(typedInto));
  const auto outsideBefore = PdfsOutside(home.Root(), dataTree);
  const int uploads = server->Sent("POST /orb/api/v1/record").size();

  PrivateMount broken;
  ASSERT_TRUE(GetParam() == BrokenFolder::ReadOnly ? broken.ReadOnly(records) : broken.Full(records))
      << std::strerror(errno);
  const QStringList lines = ReleaseKeptAndDiscarded(*program);
  // Both boxes are the choice, never the reader's offer of another name.
  // The box names the cause and the folder.
  const QString choice =
      QStringLiteral("text=The record could not be saved: the PDF file could not be written: ") +
      (GetParam() == BrokenFolder::ReadOnly
           ? QStringLiteral("the folder \"%1\" may be read-only or the file opened by another program. Keep the "
                            "record open and save again once the folder can be written.")
           : QStringLiteral("there is not enough free space in \"%1\". Free some space, then save again."))
          .arg(records);
  EXPECT_EQ(lines.count(choice), 2) << Report(*program).toStdString();
  for (const QString& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("different name"))) << line.toStdString();
  // The record and its index are as the good save left them; nothing went
  // up, and no PDF was written outside the data tree.
  EXPECT_EQ(Sha256(Bytes(typedInto)), recordDigest);
  EXPECT_EQ(Sha256(Bytes(indexPath)), indexDigest);
  EXPECT_EQ(server->Sent("POST /orb/api/v1/record").size(), uploads);
  EXPECT_EQ(PdfsOutside(home.Root(), dataTree), outsideBefore);
  for (const QVariant& entry : QJsonDocument::fromJson(Bytes(indexPath)).toVariant().toList())
    EXPECT_EQ(entry.toMap().value("is_modified").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Folder, FailedRecordWriteTest, ::testing::Values(BrokenFolder::ReadOnly, BrokenFolder::Full),
                         [](const auto& info) { return std::string(info.param == BrokenFolder::ReadOnly ? "read_only" : "full"); });

TEST_F(QuillpadProgramTest, ADamagedSubjectListIsKeptBackedUpAndTheRunFails) {
  auto server = std::make_unique<TrialServer>();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += {"click #btnSyncSystem", "settle", "expect #btnSyncSystem enabled true",
             // A subject made here, not yet uploaded.
             "press #btnAddSubject", "wait @ZORSubjectDialog", "type @ZORSubjectDialog>#patientNoLineEdit S02",
             "type @ZORSubjectDialog>#nameLineEdit Wang", "type @ZORSubjectDialog>#phoneLineEdit 13800002222",
             "click @ZORSubjectDialog>#addPushButton", "settle", "print added",
             // The test damages the list here.
             "message go", "click #btnSyncSystem", "wait @QMessageBox", "show @QMessageBox text",
             "key @QMessageBox Return", "settle", "expect #btnSyncSystem enabled true",
             // Add subject says so before anything is typed.
             "press #btnAddSubject", "wait @QMessageBox", "show @QMessageBox text", "key @QMessageBox Return",
             "settle", "timeout 2000", "gone @ZORSubjectDialog", "timeout 90000", "print add-refused", "quit"};
  auto program = Start(script);
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("added"), kProcessMs)) << Report(*program).toStdString();
  const QString path = FindFile(QStringLiteral("subjects.json"));
  ASSERT_FALSE(path.isEmpty());
  const QByteArray listed = Bytes(path);
  ASSERT_TRUE(listed.contains("\"S02\"") && listed.contains("13800002222")) << listed.toStdString();
  // Cut short before its last bracket, as a crash or a full disk leaves it.
  const QByteArray damaged = listed.left(listed.lastIndexOf(']'));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(damaged), damaged.size());
  }
  const int fetched = server->Sent("GET /orb/api/v1/record_subject").size();
  const QStringList lines = ReleaseToTheEnd(*program);

  const QString prefix = QStringLiteral("text=Loading local subject indexes......the index is damaged, a copy was kept as ");
  QString copy;
  for (const QString& line : lines)
    if (line.startsWith(prefix)) copy = line.mid(prefix.size()).section(QStringLiteral(". "), 0, 0);
  ASSERT_TRUE(QRegularExpression(QStringLiteral("^subjects_\\d{17}\\.json$")).match(copy).hasMatch())
      << Report(*program).toStdString();
  EXPECT_EQ(Bytes(FindFile(copy)), damaged);
  EXPECT_TRUE(lines.contains(QStringLiteral(
      "text=The subject list subjects.json is damaged: no subject can be added until it is repaired. Ask your "
      "administrator to repair it; the program leaves it as it is.")))
      << Report(*program).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("add-refused"))) << Report(*program).toStdString();
  // The list is left as it was, the subject's bytes in it; nothing was
  // uploaded and the server's list was not fetched over it.
  EXPECT_EQ(Bytes(path), damaged);
  EXPECT_TRUE(Bytes(path).contains("\"Wang\""));
  EXPECT_TRUE(server->Sent("POST /orb/api/v1/record_subject").isEmpty());
  EXPECT_EQ(server->Sent("GET /orb/api/v1/record_subject").size(), fetched);
}

TEST_F(QuillpadProgramTest, AddAppendAndRedoOnADamagedIndexSayWhatFailed) {
  auto server = std::make_unique<TrialServer>();
  // The visit's record is filled on the project's form, so that its row opens.
  server->SetAnswer("GET /orb/api/v1/record_trial_content",
                    Ok(R"("trial_contents":[{"VISITNUM":"1","VISITNAME":"Screening","period":1,"period_name":"Base",)"
                       R"("trial_group":"","RZBH":"F1","name":"Screening form","gcp_form_type":2}])"));
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += {"click #btnSyncSystem", "settle", "expect #btnSyncSystem enabled true", "print synced",
             // The test damages both record indexes here. The visit's row
             // does not open the blank form: a saved record of it may be
             // listed in the damaged index.
             "message go", "choose #visitComboBox V1~Screening", "wait @QMessageBox", "show @QMessageBox text",
             "key @QMessageBox Return", "gone @QMessageBox", "settle"};
  for (const char* action : {"Append", "Redo"})
    script += {"choose #trialRecordListWidget \"Screening form\"", "settle",
               QStringLiteral("press #recordActionMenu>=") + QLatin1String(action), "wait @QMessageBox",
               "show @QMessageBox text", "key @QMessageBox Return", "gone @QMessageBox", "settle"};
  script += {"press #recordActionMenu>=Add", "wait @ZORAddRecordDialog", "choose @ZORAddRecordDialog>#formComboBox Vitals",
             "click @ZORAddRecordDialog>#okButton", "wait @QMessageBox", "show @QMessageBox text",
             "key @QMessageBox Return", "gone @QMessageBox", "settle", "quit"};
  auto program = Start(script);
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("synced"), kProcessMs)) << Report(*program).toStdString();
  const QString project = QFileInfo(FindFile(QStringLiteral("subjects.json"))).absolutePath();
  ASSERT_FALSE(project.isEmpty());
  const QByteArray damaged = R"([{"taid":"t9","name":"Screening form","is_modif)";
  for (const char* name : {"local_records.json", "local_trial_records.json"}) {
    QFile file(project + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(damaged), damaged.size());
  }
  const QStringList lines = ReleaseToTheEnd(*program);

  const QString kept = QStringLiteral(" is damaged; it was left as it is and a copy of it was kept in the backup folder.");
  QStringList shown;
  for (const QString& line : lines)
    if (line.startsWith(QStringLiteral("text="))) shown << line;
  EXPECT_EQ(shown, QStringList({"text=The visit's record cannot be opened: the local record index "
                                "local_trial_records.json is damaged, and a saved record of this visit may be listed "
                                "in it. The index is left as it is; ask your administrator to repair it before this "
                                "visit is filled here.",
                                "text=The visit record could not be appended: the local record index "
                                "local_trial_records.json" + kept,
                                "text=The visit record could not be redone: the local record index "
                                "local_trial_records.json" + kept,
                                "text=The record form could not be added: the local record index local_records.json" +
                                    kept}))
      << Report(*program).toStdString();
  // The indexes are as damaged, and the copies are there.
  for (const char* name : {"local_records.json", "local_trial_records.json"})
    EXPECT_EQ(Bytes(project + QLatin1Char('/') + QLatin1String(name)), damaged) << name;
  QStringList backups;
  QDirIterator it(home.Root(), {QStringLiteral("local_*records.json.*")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString backup = it.next();
    EXPECT_EQ(Bytes(backup), damaged) << backup.toStdString();
    backups << QFileInfo(backup).fileName().section(QLatin1Char('.'), 0, 1);
  }
  EXPECT_TRUE(backups.contains(QStringLiteral("local_records.json"))) << backups.join(' ').toStdString();
  EXPECT_TRUE(backups.contains(QStringLiteral("local_trial_records.json"))) << backups.join(' ').toStdString();
}

// What a label shows as text, read as the label reads its text.
QString ShownText(const QString& text, int format) {
  if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

TEST_F(QuillpadProgramTest, ARowLabelShowsAServerNameAsItStands) {
  const QString name = QStringLiteral("<h1>BIG</h1><font color=red>R</font>&amp;");
  auto server = std::make_unique<TrialServer>();
  server->SetAnswer("GET /orb/api/v1/record_trial_content",
                    Ok(R"("trial_contents":[{"VISITNUM":"1","VISITNAME":"Screening","period":1,"period_name":"Base",)"
                       R"("trial_group":"","RZBH":"F0","name":")" +
                       name.toUtf8() + R"(","gcp_form_type":2}])"));
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += {"click #btnSyncSystem", "settle", "expect #btnSyncSystem enabled true",
             // The visit's rows: the trial contents' names.
             "choose #visitComboBox V1~Screening", "settle",
             "show #trialRecordListWidget>@QuillpadListWidgetItemWidget>@QLabel text",
             "show #trialRecordListWidget>@QuillpadListWidgetItemWidget>@QLabel textFormat", "print shown", "quit"};
  auto program = Start(script);
  EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();
  const QStringList lines = program->Lines();
  const int at = lines.indexOf(QStringLiteral("shown"));
  ASSERT_GE(at, 2) << Report(*program).toStdString();
  ASSERT_TRUE(lines[at - 2].startsWith(QStringLiteral("text="))) << Report(*program).toStdString();
  ASSERT_TRUE(lines[at - 1].startsWith(QStringLiteral("textFormat="))) << Report(*program).toStdString();
  QString shown = ShownText(lines[at - 2].mid(5), lines[at - 1].mid(11).toInt());
  if (shown.endsWith(QStringLiteral("[Not synchronized]"))) shown.chop(18);
  // The whole name, or its start cut to the row's width: its markup as
  // typed either way.
  if (shown != name) {
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_GT(shown.size(), 5) << shown.toStdString();
    EXPECT_TRUE(name.startsWith(shown.chopped(1))) << shown.toStdString();
  }
}

TEST_F(QuillpadProgramTest, AQuitWhileTheLoginDialogIsOpenEndsTheProgram) {
  auto program = Start({"timeout 90000", "wait @ZORSettingDialog", "print dialog-open", "quit"});
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("dialog-open"), kProcessMs)) << Report(*program).toStdString();
  // Ended as when the user closes the dialog, and soon.
  EXPECT_EQ(program->Finish(5000), 255) << Report(*program).toStdString();
}

// Pixels of the colour in the PNG.
int CountColour(const QString& path, QRgb colour) {
  const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++count;
  return count;
}

TEST_F(QuillpadProgramTest, TheLoginShowsThatItWaitsForASilentServer) {
  // A server that takes the connection and never answers.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  const QString address = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
  const QString idle = home.Path(QStringLiteral("tmp/idle.png"));
  const QString waiting = home.Path(QStringLiteral("tmp/waiting.png"));
  auto program = Start({"timeout 60000", "wait @ZORSettingDialog",
                        "set @ZORSettingDialog>#serverComboBox " + Quoted(address),
                        "set @ZORSettingDialog>#userComboBox " + kUser,
                        "type @ZORSettingDialog>#passwordLineEdit " + Quoted(kPassword),
                        "expect @ZORSettingDialog>#waitLabel visible false",
                        "grab @ZORSettingDialog>#okButton " + Quoted(idle),
                        "click @ZORSettingDialog>#okButton",
                        "expect @ZORSettingDialog>#okButton enabled false",
                        "expect @ZORSettingDialog>#cancelButton enabled false",
                        "wait @ZORSettingDialog>#waitLabel", "show @ZORSettingDialog>#waitLabel text",
                        "grab @ZORSettingDialog>#okButton " + Quoted(waiting), "print waiting"});
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("waiting"), kProcessMs)) << Report(*program).toStdString();
  EXPECT_TRUE(program->Lines().contains(QStringLiteral("text=Connecting to the server, please wait...")))
      << Report(*program).toStdString();
  // The button's own blue while it can be pressed; none while it waits.
  const QRgb blue = qRgb(0x33, 0x9a, 0xfe);
  EXPECT_GT(CountColour(idle, blue), 1000);
  EXPECT_EQ(CountColour(waiting, blue), 0);
  program.reset();
}

// A script that cannot run ends the program with exit code 3 and says why
// on the standard error, at once or when its wait runs out; nothing hangs.
struct BadScript {
  const char* name;
  QStringList script;
  const char* error;
};
void PrintTo(const BadScript& c, std::ostream* os) { *os << c.name; }

class BadScriptTest : public QuillpadProgramTest, public ::testing::WithParamInterface<BadScript> {};

TEST_P(BadScriptTest, EndsTheProgramWithTheReason) {
  const BadScript& c = GetParam();
  auto program = Start(c.script);
  EXPECT_EQ(program->Finish(kProcessMs), 3) << Report(*program).toStdString();
  EXPECT_TRUE(program->Errors().contains(QString::fromUtf8(c.error))) << Report(*program).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Script, BadScriptTest,
    ::testing::Values(
        BadScript{"unknown_command", {"# a comment", "", "frobnicate #x"}, "line 3: unknown command \"frobnicate\""},
        BadScript{"missing_argument", {"wait"}, "line 1: \"wait\" takes 1 argument(s), 0 given"},
        BadScript{"bad_selector", {"click okButton"}, "line 1: bad selector \"okButton\""},
        BadScript{"unclosed_quote", {"print \"no end"}, "line 1: unclosed quote"},
        BadScript{"unknown_key", {"key #passwordLineEdit Nokey"}, "line 1: unknown key \"Nokey\""},
        BadScript{"bad_timeout", {"timeout soon"}, "line 1: a time-out is 1 to 600000 ms"},
        BadScript{"wait_runs_out",
                  {"timeout 300", "wait @ZORSettingDialog", "wait #noSuchWidget"},
                  "line 3: wait #noSuchWidget: not done within 300 ms (open windows: ZORSettingDialog"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuillpadProgramTest, AnUnreadableScriptEndsTheProgram) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("TMPDIR"), home.Path(QStringLiteral("tmp")));
  environment.insert(QStringLiteral("VL_TEST_SCRIPT"), home.Path(QStringLiteral("missing.txt")));
  StartedProcess program(QStringLiteral(QUILLPAD_PROGRAM), environment, {});
  EXPECT_EQ(program.Finish(kProcessMs), 3);
  EXPECT_TRUE(program.Errors().contains(QStringLiteral("quillpad test script: cannot read ") +
                                        home.Path(QStringLiteral("missing.txt"))));
}

// ---- one door for a record: the reader's save key, the window's close, navigation after Keep open

// The second subject of the visit tests, whose name holds an "&".
const QByteArray kSecondName = "Li &Wang";
const QString kFirstSubject = QStringLiteral("d0000000000000000000000000000001");
const QString kSecondSubject = QStringLiteral("d0000000000000000000000000000007");

// The server of the visit tests: the visit V1 filled on the project's form
// "vitals.pdf" (the form given), and two subjects, S01 and S07.
std::unique_ptr<TrialServer> VisitServer(const QByteArray& form = OneFieldForm()) {
  auto server = std::make_unique<TrialServer>(form);
  server->SetAnswer("GET /orb/api/v1/record_trial_content",
                    Ok(R"("trial_contents":[{"VISITNUM":"1","VISITNAME":"Screening","period":1,"period_name":"Base",)"
                       R"("trial_group":"","RZBH":"F1","form_version":"1","name":"Screening form","gcp_form_type":2}])"));
  auto subject = [](const QString& id, const char* number, const QByteArray& name) {
    return "{\"dm_id\":\"" + id.toLatin1() + "\",\"ps_id\":\"p" + number + "\",\"AD\":\"" + number + "\",\"NAME\":\"" +
           name + R"(","BRTHDAT":"1949-12-31","tc_id":"c1","trial_group":"","STATUS":1})";
  };
  server->SetAnswer("GET /orb/api/v1/record_subject",
                    Ok("\"ps_list\":[" + subject(kFirstSubject, "S01", kName) + "," +
                       subject(kSecondSubject, "S07", kSecondName) + "]"));
  server->SetAnswer("POST /orb/api/v1/trial_record", Ok());
  return server;
}

// After the login: the first synchronisation, then S01's visit V1 opened
// and "Alice" typed into its field.
QStringList TypeIntoTheVisitOfS01() {
  return {"click #btnSyncSystem", "settle", "expect #btnSyncSystem enabled true",
          "expect #btnSwitchSubject text [S01]" + QString::fromLatin1(kName), "choose #visitComboBox V1~Screening",
          "settle", "choose #trialRecordListWidget \"Screening form\"", "settle", "wait @VellumPDFView", "sleep 300",
          "key @VellumPDFView Tab", "type @VellumPDFView Alice", "key @VellumPDFView Tab"};
}

// The entries of the visit index, and the file of the one entry of the subject.
QVariantList TrialEntries(const QString& indexPath) {
  QFile file(indexPath);
  return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).toVariant().toList() : QVariantList();
}

enum class SaveWay { SaveKey, WindowClose, Quit };
void PrintTo(SaveWay way, std::ostream* os) {
  *os << (way == SaveWay::SaveKey ? "save_key" : way == SaveWay::WindowClose ? "window_close" : "quit");
}

class FreshVisitSaveTest : public QuillpadProgramTest, public ::testing::WithParamInterface<SaveWay> {};

// The reader's Ctrl+S, the window's close and the application's end on a
// visit without a record yet: each makes the visit's record (its own file
// and its index entry), the project's blank form stays as it came, and the
// other subject's visit opens empty.
TEST_P(FreshVisitSaveTest, MakesTheRecordAndLeavesTheBlankFormAsItCame) {
  VL_REQUIRE_TOOL("qpdf");
  auto server = VisitServer();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += TypeIntoTheVisitOfS01();
  if (GetParam() == SaveWay::SaveKey) {
    script += {// Save As is not offered for a record.
               "key @VellumPDFView Ctrl+Shift+S", "wait @QMessageBox", "show @QMessageBox text",
               "key @QMessageBox Return", "gone @QMessageBox", "timeout 2000", "gone @QFileDialog", "timeout 90000",
               "key @VellumPDFView Ctrl+S", "settle", "print saved",
               // The other subject's fresh visit: its field is empty.
               "click #btnSwitchSubject", "wait @ZORSelectSubjectDialog",
               "choose @ZORSelectSubjectDialog>#subjectListWidget [S07]", "settle", "show #btnSwitchSubject text",
               "choose #trialRecordListWidget \"Screening form\"", "settle", "wait @VellumPDFView", "sleep 300",
               "key @VellumPDFView Tab", "key @VellumPDFView Ctrl+A", "key @VellumPDFView Ctrl+C", "clipboard",
               "print checked", "quit"};
  } else if (GetParam() == SaveWay::WindowClose) {
    script << QStringLiteral("close @Quillpad");
  } else {
    script << QStringLiteral("quit");
  }
  auto program = Start(script);
  EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();
  const QStringList lines = program->Lines();

  const QString blank = FindFile(QStringLiteral("vitals.pdf"));
  ASSERT_FALSE(blank.isEmpty());
  EXPECT_EQ(Sha256(Bytes(blank)), Sha256(server->form)) << "the blank form was written";
  const QString indexPath = FindFile(QStringLiteral("local_trial_records.json"));
  ASSERT_FALSE(indexPath.isEmpty()) << Report(*program).toStdString();
  const QVariantList entries = TrialEntries(indexPath);
  ASSERT_EQ(entries.size(), 1);
  const QVariantMap entry = entries[0].toMap();
  EXPECT_EQ(entry.value("dm_id").toString(), kFirstSubject);
  EXPECT_EQ(entry.value("is_modified").toInt(), 1);
  const QByteArray record = Bytes(FindFile(entry.value("taid").toString() + QStringLiteral(".pdf")));
  EXPECT_EQ(NameFieldValue(record), QStringLiteral("Alice"));
  EXPECT_EQ(entry.value("new_md5").toString(), Md5(record));
  if (GetParam() == SaveWay::SaveKey) {
    ASSERT_TRUE(lines.contains(QStringLiteral("checked"))) << Report(*program).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("clipboard \"\""))) << Report(*program).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "text=Records are kept by the program in its own data folder, under their index: a record is not saved "
        "under another name. Save keeps it (Ctrl+S).")))
        << Report(*program).toStdString();
    // The server's name as it stands: the "&" doubled, as a button shows one.
    EXPECT_TRUE(lines.contains(QStringLiteral("text=[S07]Li &&Wang"))) << Report(*program).toStdString();
  }
  // No working copy of the blank form is left behind.
  int copies = 0;
  QDirIterator it(home.Path(QStringLiteral("tmp")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (Sha256(Bytes(it.next())) == Sha256(server->form)) ++copies;
  EXPECT_EQ(copies, 0);
}

INSTANTIATE_TEST_SUITE_P(Way, FreshVisitSaveTest,
                         ::testing::Values(SaveWay::SaveKey, SaveWay::WindowClose, SaveWay::Quit),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// Ctrl+S on a synchronised record marks its entry, and the next
// synchronisation uploads the new bytes.
TEST_F(QuillpadProgramTest, TheSaveKeyOnASynchronisedRecordMarksItForTheNextUpload) {
  VL_REQUIRE_TOOL("qpdf");
  auto server = VisitServer();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += TypeIntoTheVisitOfS01();
  script += {"key @VellumPDFView Ctrl+S", "settle", "click #btnSyncSystem", "settle",
             "expect #btnSyncSystem enabled true", "print first-upload",
             // The synchronised record, open again: Bob over Alice.
             "choose #trialRecordListWidget \"Screening form\"", "settle", "wait @VellumPDFView", "sleep 300",
             "key @VellumPDFView Tab", "key @VellumPDFView Ctrl+A", "type @VellumPDFView Bob", "key @VellumPDFView Tab",
             "key @VellumPDFView Ctrl+S", "settle", "click #btnSyncSystem", "settle",
             "expect #btnSyncSystem enabled true", "print second-upload", "quit"};
  auto program = Start(script);
  EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();
  ASSERT_TRUE(program->Lines().contains(QStringLiteral("second-upload"))) << Report(*program).toStdString();
  const QList<TestRequest> uploads = server->Sent("POST /orb/api/v1/trial_record");
  ASSERT_EQ(uploads.size(), 2) << Report(*program).toStdString();
  QStringList values;
  for (const TestRequest& upload : uploads) {
    QList<TestMultipartPart> parts;
    ASSERT_TRUE(ParseTestMultipart(upload.headers.value("content-type"), upload.body, parts));
    ASSERT_EQ(parts.size(), 1);
    const QVariantMap sent =
        QJsonDocument::fromJson(QueryItem(upload.target, QStringLiteral("trial_record_json")).toUtf8()).toVariant().toMap();
    EXPECT_EQ(Md5(parts[0].data), sent.value(QStringLiteral("new_md5")).toString());
    values << NameFieldValue(parts[0].data);
  }
  EXPECT_EQ(values, QStringList({"Alice", "Bob"}));
}

// The record's file is written but its index entry is not (the project
// folder read-only over a writable record folder): leaving asks, Keep open
// keeps the record changed so that the next leave asks again, and Discard
// puts the file back as the last whole save left it.
TEST_F(QuillpadProgramTest, AFileWrittenWithoutItsIndexEntryStaysChangedAndADiscardPutsItBack) {
  if (!PrivateMount::Enter()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "no mount namespace: " << std::strerror(errno);
    GTEST_SKIP() << "no mount namespace (not root)";
  }
  auto server = VisitServer();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += TypeIntoTheVisitOfS01();
  script += {"key @VellumPDFView Ctrl+S", "settle", "print saved", "message go", "key @VellumPDFView Tab",
             "key @VellumPDFView Ctrl+A", "type @VellumPDFView Bob", "key @VellumPDFView Tab",
             "choose \"#visitComboBox\" \"Special event\"", "wait @QMessageBox", "show @QMessageBox text",
             "click \"@QMessageBox>=Keep open\"", "settle", "show #visitComboBox currentText",
             "choose \"#visitComboBox\" \"Special event\"", "wait @QMessageBox", "show @QMessageBox text",
             "click \"@QMessageBox>=Discard change\"", "settle", "print discarded", "quit"};
  auto program = Start(script);
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("saved"), kProcessMs)) << Report(*program).toStdString();
  const QString indexPath = FindFile(QStringLiteral("local_trial_records.json"));
  ASSERT_FALSE(indexPath.isEmpty()) << Report(*program).toStdString();
  const QVariantList entries = TrialEntries(indexPath);
  ASSERT_EQ(entries.size(), 1);
  const QString recordPath = FindFile(entries[0].toMap().value("taid").toString() + QStringLiteral(".pdf"));
  ASSERT_FALSE(recordPath.isEmpty());
  const QByteArray saved = Sha256(Bytes(recordPath));
  const QByteArray index = Bytes(indexPath);

  PrivateMount mounts;
  ASSERT_TRUE(mounts.ReadOnly(QFileInfo(indexPath).absolutePath())) << std::strerror(errno);
  ASSERT_TRUE(mounts.Writable(QFileInfo(recordPath).absolutePath())) << std::strerror(errno);
  const QStringList lines = ReleaseToTheEnd(*program);
  ASSERT_TRUE(lines.contains(QStringLiteral("discarded"))) << Report(*program).toStdString();
  const QString asked = QStringLiteral(
      "text=The record could not be saved: the record's file was written, but the record index "
      "local_trial_records.json could not be updated; keep the record open and save again once the project folder "
      "can be written.");
  EXPECT_EQ(lines.count(asked), 2) << Report(*program).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("currentText=V1~Screening"))) << Report(*program).toStdString();
  EXPECT_EQ(Sha256(Bytes(recordPath)), saved);
  EXPECT_EQ(Bytes(indexPath), index);
}

// A record that cannot be saved and is kept open stays the one every part
// of the window names: after a subject switch and after Ops > Add.
TEST_F(QuillpadProgramTest, AfterKeepOpenTheWindowGoesOnNamingTheOpenRecord) {
  auto server = VisitServer();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += TypeIntoTheVisitOfS01();
  script += {"key @VellumPDFView Ctrl+S", "settle", "print saved", "message go", "key @VellumPDFView Tab",
             "key @VellumPDFView Ctrl+A", "type @VellumPDFView Bob", "key @VellumPDFView Tab",
             // Another subject: the save fails, the record is kept open.
             "click #btnSwitchSubject", "wait @ZORSelectSubjectDialog",
             "choose @ZORSelectSubjectDialog>#subjectListWidget [S07]", "wait @QMessageBox",
             "click \"@QMessageBox>=Keep open\"", "settle", "show #btnSwitchSubject text",
             "show #btnSwitchSubject subject", "rows #trialRecordListWidget", "show #visitComboBox currentText",
             "print after-switch",
             // A new record form: the same.
             "press #recordActionMenu>=Add", "wait @ZORAddRecordDialog",
             "choose @ZORAddRecordDialog>#formComboBox Vitals", "click @ZORAddRecordDialog>#okButton",
             "wait @QMessageBox", "click \"@QMessageBox>=Keep open\"", "settle", "rows #trialRecordListWidget",
             "show #visitComboBox currentText", "print after-add",
             // The window's close and Escape ask too, and Keep open keeps the window.
             "close @Quillpad", "wait @QMessageBox", "click \"@QMessageBox>=Keep open\"", "settle",
             "expect @Quillpad visible true", "key @Quillpad Escape", "wait @QMessageBox",
             "click \"@QMessageBox>=Keep open\"", "settle", "expect @Quillpad visible true", "print still-open",
             // The form still holds the kept change.
             "key @VellumPDFView Tab", "key @VellumPDFView Ctrl+A", "key @VellumPDFView Ctrl+C", "clipboard",
             "press #btnExit", "wait @QMessageBox", "click \"@QMessageBox>=Discard change\""};
  auto program = Start(script);
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("saved"), kProcessMs)) << Report(*program).toStdString();
  // Every save writes through the private temporary folder first: a file
  // in its place makes each write fail.
  ASSERT_NO_FATAL_FAILURE(BlockTheTemporaryFolder());
  const QStringList lines = ReleaseToTheEnd(*program);
  const QString first = QStringLiteral("text=[S01]") + QString::fromLatin1(kName);
  const int switched = lines.indexOf(QStringLiteral("after-switch"));
  ASSERT_GE(switched, 4) << Report(*program).toStdString();
  EXPECT_EQ(lines.mid(switched - 4, 4).join(QLatin1Char('\n')),
            QStringList({first, lines[switched - 3], "row Screening form", "currentText=V1~Screening"})
                .join(QLatin1Char('\n')))
      << Report(*program).toStdString();
  EXPECT_TRUE(lines[switched - 3].startsWith(QStringLiteral("subject=")) && lines[switched - 3].contains(kFirstSubject))
      << lines[switched - 3].toStdString();
  const int added = lines.indexOf(QStringLiteral("after-add"));
  ASSERT_GE(added, 3) << Report(*program).toStdString();
  EXPECT_EQ(lines.mid(added - 2, 2).join(QLatin1Char('\n')), QStringLiteral("row Screening form\ncurrentText=V1~Screening"))
      << Report(*program).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("still-open"))) << Report(*program).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("clipboard \"Bob\""))) << Report(*program).toStdString();
  // No record form was added, and the stored subject is still S01.
  EXPECT_TRUE(FindFile(QStringLiteral("local_records.json")).isEmpty());
  QSettings settings(home.Path(QStringLiteral("xdg_config_home/MORROW/Quillpad.conf")), QSettings::IniFormat);
  EXPECT_EQ(settings.value(QStringLiteral("dm_id")).toString(), kFirstSubject);
}

// The application ends with the window still open and the record's save
// fails: the record cannot stay open, so the box offers another try in place
// of "Keep open", and once the cause is mended the change is saved.
TEST_F(QuillpadProgramTest, AtTheApplicationsEndAFailedSaveIsTriedAgainUntilItGoesThrough) {
  VL_REQUIRE_TOOL("qpdf");
  auto server = VisitServer();
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += TypeIntoTheVisitOfS01();
  script += {"key @VellumPDFView Ctrl+S", "settle", "print saved", "message go", "key @VellumPDFView Tab",
             "key @VellumPDFView Ctrl+A", "type @VellumPDFView Bob", "key @VellumPDFView Tab",
             // The application's end, not the window's close.
             "quit", "wait @QMessageBox", "show @QMessageBox text", "click \"@QMessageBox>=Save again\"",
             "wait @QMessageBox", "show @QMessageBox text", "print asked-again", "message mended",
             "click \"@QMessageBox>=Save again\""};
  auto program = Start(script);
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("saved"), kProcessMs)) << Report(*program).toStdString();
  // Every save writes through the private temporary folder first: a file
  // in its place makes each write fail.
  ASSERT_NO_FATAL_FAILURE(BlockTheTemporaryFolder());
  auto go = Start({}, {QStringLiteral("go")});
  EXPECT_EQ(go->Finish(kProcessMs), 255);
  ASSERT_TRUE(program->WaitForLine(QStringLiteral("asked-again"), kProcessMs)) << Report(*program).toStdString();
  // The cause mended: the folder can be made again.
  ASSERT_TRUE(QFile::remove(TemporaryFolder()));
  auto mended = Start({}, {QStringLiteral("mended")});
  EXPECT_EQ(mended->Finish(kProcessMs), 255);
  EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();

  const QString indexPath = FindFile(QStringLiteral("local_trial_records.json"));
  const QVariantList entries = TrialEntries(indexPath);
  ASSERT_EQ(entries.size(), 1);
  const QVariantMap entry = entries[0].toMap();
  const QString recordPath = FindFile(entry.value("taid").toString() + QStringLiteral(".pdf"));
  ASSERT_FALSE(recordPath.isEmpty());
  const QByteArray record = Bytes(recordPath);
  EXPECT_EQ(NameFieldValue(record), QStringLiteral("Bob"));
  EXPECT_EQ(entry.value("new_md5").toString(), Md5(record));
  // Both boxes: the cause with the next try as its advice, then the choice
  // (the box's text shown line by line).
  const QStringList lines = program->Lines();
  const QString cause =
      QStringLiteral("text=The record could not be saved: the PDF file could not be written: the folder \"%1\" may be "
                     "read-only or the file opened by another program. Save again once the folder can be written.")
          .arg(QFileInfo(recordPath).absolutePath());
  const QString asked = QStringLiteral(
      "The program is ending and cannot keep the record open. Save it again (once the cause is mended), or discard "
      "the unsaved change?");
  int boxes = 0;
  for (int i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == cause && lines[i + 1] == asked) ++boxes;
  EXPECT_EQ(boxes, 2) << Report(*program).toStdString();
  EXPECT_EQ(entry.value("is_modified").toInt(), 1);
}

// A cut user.dat with two cached logins: after one account's online login
// both accounts log in offline, and the damaged list is in the backup folder.
TEST_F(QuillpadProgramTest, ACutLoginListKeepsBothAccountsAndItsCopy) {
  auto server = std::make_unique<TrialServer>();
  const QString address = server->Address();
  auto login = [&](const QString& user, const QStringList& before) {
    QStringList script = {QStringLiteral("timeout 90000"), QStringLiteral("wait @ZORSettingDialog"),
                          QStringLiteral("set @ZORSettingDialog>#serverComboBox ") + Quoted(address),
                          QStringLiteral("set @ZORSettingDialog>#userComboBox ") + user,
                          QStringLiteral("type @ZORSettingDialog>#passwordLineEdit ") + Quoted(kPassword),
                          QStringLiteral("click @ZORSettingDialog>#okButton")};
    script += before;
    script += {QStringLiteral("wait @Quillpad"), QStringLiteral("print window-open"), QStringLiteral("quit")};
    auto program = Start(script);
    EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();
    EXPECT_TRUE(program->Lines().contains(QStringLiteral("window-open"))) << user.toStdString();
    return program->Lines();
  };
  // Two nurses log in online, one after the other.
  login(QStringLiteral("nurse1"), {});
  login(QStringLiteral("nurse2"), {});
  const QString path = FindFile(QStringLiteral("user.dat"));
  ASSERT_FALSE(path.isEmpty());
  const QByteArray whole = Bytes(path);
  ASSERT_TRUE(whole.contains("|nurse1\"") && whole.contains("|nurse2\"")) << whole.toStdString();
  const QByteArray damaged = whole.left(whole.size() - 10);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(damaged), damaged.size());
  }
  // The second nurse's login, cut, is made anew online; the box says where
  // the damaged list went.
  const QStringList lines = login(QStringLiteral("nurse2"), {QStringLiteral("wait @QMessageBox"),
                                                             QStringLiteral("show @QMessageBox text"),
                                                             QStringLiteral("key @QMessageBox Return")});
  const QString prefix = QStringLiteral(
      "text=The list of offline logins (user.dat) was damaged: the logins that could still be read are kept, and a "
      "copy of the damaged list was kept in the backup folder as ");
  QString copy;
  for (const QString& line : lines)
    if (line.startsWith(prefix)) copy = line.mid(prefix.size()).section(QLatin1Char('.'), 0, 2);
  ASSERT_TRUE(QRegularExpression(QStringLiteral("^user\\.dat\\.\\d{17}$")).match(copy).hasMatch())
      << lines.join(QLatin1Char('\n')).toStdString();
  const QString kept = FindFile(copy);
  ASSERT_TRUE(kept.contains(QStringLiteral("/backup/"))) << kept.toStdString();
  EXPECT_EQ(Bytes(kept), damaged);

  // The server is gone: both log in offline.
  server.reset();
  login(QStringLiteral("nurse1"), {});
  login(QStringLiteral("nurse2"), {});
}

// ---- signing a record

// A record form of a text field "name" (a field dictionary with one kid
// widget, at the page's top) and an empty signature field "approval" over
// the rest of a letter page, so that the view's centre lies on it.
QByteArray SignableForm() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 9 0 R] >>",
      "<< /Fields [5 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >>",
      "<< /FT /Tx /T (name) /Kids [6 0 R] /DA (/Helv 12 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [36 740 576 770] /F 4 /AP << /N 8 0 R >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 540 30] /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (approval) /P 3 0 R /Rect [36 36 576 700] /F 4 >>",
  };
  return QByteArray::fromStdString(vl_oracle::classic_pdf(objects, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"));
}

// The user's certificate and its PKCS#12 key file, made by openssl in the
// folder, as the server hands them out; empty when openssl failed.
struct UserSigner {
  QByteArray certificate, keyFile;
};
const char kSealPassword[] = "s3al-pass";
UserSigner MakeUserSigner(const QString& folder) {
  const auto made = RunTool(QStringLiteral("openssl"),
                            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", folder + "/user.key", "-out",
                             folder + "/user.pem", "-days", "30", "-subj", "/CN=Site User"});
  if (made.first != 0) return {};
  const auto exported = RunTool(QStringLiteral("openssl"),
                                {"pkcs12", "-export", "-in", folder + "/user.pem", "-inkey", folder + "/user.key",
                                 "-passout", QStringLiteral("pass:") + kSealPassword, "-out", folder + "/user.pfx"});
  if (exported.first != 0) return {};
  QFile certificate(folder + "/user.pem"), keyFile(folder + "/user.pfx");
  if (!certificate.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return {};
  return {certificate.readAll(), keyFile.readAll()};
}

// After the record opened: "Alice" typed into its field, the signature
// field clicked, and the signing dialog's seal (the user's own) unlocked
// with its password.
QStringList FillAndSign() {
  return {"wait @VellumPDFView", "sleep 300", "key @VellumPDFView Tab", "type @VellumPDFView Alice",
          "click @VellumPDFView", "wait @SG_SignDocDlg", "click @SG_SignDocDlg>#reasonTextEdit",
          "type @SG_SignDocDlg>#reasonTextEdit Approved", "click @SG_SignDocDlg>#signButton", "wait #signaturemenu",
          "sleep 200", QStringLiteral("type #signaturemenu>@QLineEdit ") + kSealPassword,
          "key #signaturemenu>@QLineEdit Return", "gone #signaturemenu", "gone @SG_SignDocDlg", "settle", "sleep 500",
          "print signed"};
}

// The ways a record comes to be signed: a record form Ops > Add made, and
// a visit's record Ops > Append made.
enum class SignedRecord { Added, Appended };
void PrintTo(SignedRecord way, std::ostream* os) { *os << (way == SignedRecord::Added ? "added" : "appended"); }

class SignedRecordTest : public QuillpadProgramTest, public ::testing::WithParamInterface<SignedRecord> {};

// The signing's end saves the record: its own file holds the signed form
// (pdfsig finds the signature valid, qpdf the typed value), its index entry
// names those bytes for the next upload, and no box refuses the save.
TEST_P(SignedRecordTest, TheSignedRecordIsSavedInItsOwnFileUnderItsEntry) {
  VL_REQUIRE_TOOL("openssl");
  VL_REQUIRE_TOOL("pdfsig");
  VL_REQUIRE_TOOL("qpdf");
  const UserSigner signer = MakeUserSigner(home.Path(QStringLiteral("tmp")));
  ASSERT_FALSE(signer.keyFile.isEmpty()) << "openssl could not make the user's key file";
  const bool added = GetParam() == SignedRecord::Added;
  auto server = VisitServer(SignableForm());
  server->SetAnswer("GET /orb/api/v1/project_file|cert_cer", signer.certificate);
  server->SetAnswer("GET /orb/api/v1/project_file|cert_pfx", signer.keyFile);
  QStringList script = QStringList{QStringLiteral("timeout 90000")} + Login(server->Address());
  script += {"click #btnSyncSystem", "settle", "expect #btnSyncSystem enabled true",
             "expect #btnSwitchSubject text [S01]" + QString::fromLatin1(kName)};
  if (added)
    script += {"press #recordActionMenu>=Add", "wait @ZORAddRecordDialog",
               "choose @ZORAddRecordDialog>#formComboBox Vitals", "click @ZORAddRecordDialog>#okButton", "settle"};
  else
    script += {"choose #visitComboBox V1~Screening", "settle", "choose #trialRecordListWidget \"Screening form\"",
               "settle", "press #recordActionMenu>=Append", "settle"};
  script += FillAndSign();
  // The save after the signing asked nothing and refused nothing.
  script += {"timeout 3000", "gone @QMessageBox", "timeout 90000", "print saved", "quit"};
  auto program = Start(script);
  EXPECT_EQ(program->Finish(kProcessMs), 0) << Report(*program).toStdString();
  ASSERT_TRUE(program->Lines().contains(QStringLiteral("saved"))) << Report(*program).toStdString();

  const QString indexPath = FindFile(QLatin1String(added ? "local_records.json" : "local_trial_records.json"));
  ASSERT_FALSE(indexPath.isEmpty()) << Report(*program).toStdString();
  const QVariantList entries = TrialEntries(indexPath);
  ASSERT_EQ(entries.size(), 1) << Bytes(indexPath).toStdString();
  const QVariantMap entry = entries[0].toMap();
  if (!added) {
    EXPECT_EQ(entry.value("record_action").toInt(), 1);
  }
  const QString recordPath = FindFile(entry.value("taid").toString() + QStringLiteral(".pdf"));
  ASSERT_FALSE(recordPath.isEmpty());
  EXPECT_TRUE(recordPath.contains(QLatin1String(added ? "/records/" : "/trial_records/"))) << recordPath.toStdString();
  const QByteArray record = Bytes(recordPath);
  const auto verified = RunTool(QStringLiteral("pdfsig"), {recordPath});
  EXPECT_TRUE(verified.second.contains("Signature is Valid")) << verified.second.toStdString();
  EXPECT_TRUE(verified.second.contains("approval")) << verified.second.toStdString();
  EXPECT_EQ(NameFieldValue(record), QStringLiteral("Alice"));
  EXPECT_EQ(entry.value("new_md5").toString(), Md5(record));
  EXPECT_NE(entry.value("att_file_md5").toString(), Md5(record));
  EXPECT_EQ(entry.value("is_modified").toInt(), 1);
  EXPECT_EQ(entry.value("fill_flag").toInt(), 1);
  // The signed version's working file went with the save: no signed form
  // is left in the temporary folders.
  for (const QString& folder : {home.Path(QStringLiteral("tmp")), home.Path(QStringLiteral("xdg_runtime_dir"))}) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      EXPECT_FALSE(Bytes(path).contains("/ByteRange")) << path.toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Record, SignedRecordTest, ::testing::Values(SignedRecord::Added, SignedRecord::Appended),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
