// The program itself, end to end: the built Quillpad started as a process
// (offscreen) against a loopback trial server and driven by its test
// script. An online login, the first synchronisation bringing the project,
// a new subject and a record form filled through the form filler's keys,
// saved and synchronised, then an offline start with the server gone; and
// the single-instance hand-over between two running programs.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <QUrlQuery>

#include <cstdio>
#include <map>
#include <memory>

#include "app/offline/startup/tests/started_process.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/tests/reader_test_home.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_render_oracle.h"

namespace {

const QString kUser = QStringLiteral("site01");
const QString kPassword = QStringLiteral("pa ss&word");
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
  TrialServer() {
    form = OneFieldForm();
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
        Ok(R"("ps_list":[{"dm_id":"d0000000000000000000000000000001","ps_id":"p1s1","AD":"S01","NAME":"Li",)"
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
  // The file below the home with the name, empty when there is none.
  QString FindFile(const QString& name) const {
    QDirIterator it(home.Root(), {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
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
  QTemporaryFile uploaded(home.Path(QStringLiteral("tmp/uploaded_XXXXXX.pdf")));
  ASSERT_TRUE(uploaded.open());
  uploaded.write(pdf);
  uploaded.flush();
  const auto check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), uploaded.fileName()});
  EXPECT_EQ(check.first, 0) << check.second.toStdString();
  const auto json = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"),
                                                     uploaded.fileName()});
  const QVariantList fields = QJsonDocument::fromJson(json.second).toVariant().toMap().value("acroform").toMap()
                                  .value("fields").toList();
  QString typed;
  for (const QVariant& field : fields)
    if (field.toMap().value("fullname") == QStringLiteral("name")) typed = field.toMap().value("value").toString();
  // The second version of qpdf's JSON marks a text string "u:".
  if (typed.startsWith(QLatin1String("u:"))) typed = typed.mid(2);
  EXPECT_EQ(typed, QStringLiteral("Alice")) << json.second.left(2000).toStdString();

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

}  // namespace
