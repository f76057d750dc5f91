// The project data files read into Qt lists and maps, and the record header
// and field mapping a form receives, over a project folder the test writes
// as the synchronisation leaves it.
#include "app/offline/zor_project_data.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

Json::Value ParseJson(const QByteArray& bytes) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors)) return Json::Value();
  return root;
}

std::string Text(const QVariant& value) { return value.toString().toStdString(); }

// ---- truth and text tables

TEST(ProjectData, IsModifiedTruthTable) {
  struct Row {
    const char* json;  // the member's value, or null for an absent member
    bool set;
  };
  const Row rows[] = {
      {"1", true},        {"-4", true},         {"3.7", true},       {"-1.2", true},     {"true", true},
      {"\"1\"", true},    {"\" +2x\"", true},   {"\"\\t-7\"", true}, {"\"007\"", true},  {"4000000000", true},
      {"0", false},       {"0.5", false},       {"-0.9", false},     {"false", false},   {"null", false},
      {"\"0\"", false},   {"\"0abc\"", false},  {"\"abc\"", false},  {"\"\"", false},    {"\" \"", false},
      {"[1]", false},     {"{\"a\":1}", false}, {nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json ? row.json : "absent");
    const QByteArray element = row.json ? QByteArray("{\"dm_id\":\"s\",\"is_modified\":") + row.json + "}"
                                        : QByteArray("{\"dm_id\":\"s\"}");
    const QByteArray bytes = "[" + element + "]";
    EXPECT_EQ(ZOR_ParseRecordList(bytes, true).size(), row.set ? 1 : 0);
    EXPECT_EQ(ZOR_ParseSubjectList(bytes, true, false, QString(), QString()).size(), row.set ? 1 : 0);
    EXPECT_EQ(ZOR_ParseRecordList(bytes, false).size(), 1);
  }
}

TEST(ProjectData, ListsSkipWhatIsNotAnObjectAndGiveNothingForBadBytes) {
  const QList<QVariantMap> list = ZOR_ParseMapList("[{\"a\":1},2,null,\"x\",[],{\"b\":\"y\"}]\n");
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.at(0).value("a"), QVariant(1));
  EXPECT_EQ(list.at(1).value("b"), QVariant(QStringLiteral("y")));
  for (const QByteArray& bad : {QByteArray(), QByteArray("{\"a\":1}"), QByteArray("[{\"a\":1}"),
                                QByteArray("[1] [2]"), QByteArray(300, '[')}) {
    EXPECT_TRUE(ZOR_ParseMapList(bad).isEmpty());
    EXPECT_TRUE(ZOR_ParseFormList(bad).isEmpty());
    EXPECT_TRUE(ZOR_SetSubjectsVisit(bad, QVariantMap()).isEmpty());
  }
}

TEST(ProjectData, ProjectsAreFoundByTheTextOfTheirId) {
  const QByteArray projects =
      "[5,{\"project_id\":7,\"STUDNAME\":\"int\",\"trial_group\":\"A;;B\","
      "\"centers\":[{\"CENTID\":\"c1\"},3,{\"CENTID\":\"c2\"}]},"
      "{\"project_id\":2.5,\"STUDNAME\":\"real\",\"trial_group\":\"\"},"
      "{\"project_id\":\"x\",\"STUDNAME\":\"first x\"},{\"project_id\":\"x\",\"STUDNAME\":\"second x\"},"
      "{\"project_id\":4000000000,\"STUDNAME\":\"unsigned\"}]\n";
  struct Row {
    const char* id;
    const char* name;  // null: not found
  };
  const Row rows[] = {{"7", "int"},       {"7.000000", nullptr},  {"2.500000", "real"}, {"2.5", nullptr},
                      {"x", "first x"},   {"4000000000", "unsigned"}, {"", nullptr},    {"X", nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const QVariantMap project = ZOR_FindProject(projects, QString::fromLatin1(row.id));
    EXPECT_EQ(Text(project.value("STUDNAME")), row.name ? row.name : "");
    EXPECT_EQ(project.isEmpty(), row.name == nullptr);
  }
  const QList<QVariantMap> centres = ZOR_GetProjectCenters(projects, QStringLiteral("7"));
  ASSERT_EQ(centres.size(), 2);
  EXPECT_EQ(Text(centres.at(1).value("CENTID")), "c2");
  EXPECT_TRUE(ZOR_GetProjectCenters(projects, QStringLiteral("2.500000")).isEmpty());  // no "centers"
  EXPECT_TRUE(ZOR_GetProjectCenters(projects, QStringLiteral("9")).isEmpty());
  EXPECT_EQ(ZOR_GetProjectTrialGroups(projects, QStringLiteral("7")), (QStringList{"A", "", "B"}));
  EXPECT_TRUE(ZOR_GetProjectTrialGroups(projects, QStringLiteral("2.500000")).isEmpty());
  EXPECT_TRUE(ZOR_GetProjectTrialGroups(projects, QStringLiteral("9")).isEmpty());
}

TEST(ProjectData, FormMapsCarryScriptTexts) {
  const QByteArray forms =
      "[{\"afid\":1,\"RZBH\":\"F1\",\"init_script\":{\"script\":\"init();\"},"
      "\"control_script\":{\"script\":5},\"verify_scripts\":[{\"script\":\"v()\",\"dvp_no\":2.0}]},"
      "{\"RZBH\":\"F2\",\"init_script\":\"plain\",\"control_script\":{\"script\":\"c();\"},\"verify_scripts\":{}}]";
  const QList<QVariantMap> list = ZOR_ParseFormList(forms);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(Text(list.at(0).value("init_script")), "init();");
  EXPECT_EQ(Text(list.at(0).value("control_script")), "");
  EXPECT_EQ(Text(list.at(0).value("verify_scripts")), "[{\"dvp_no\":2.0,\"script\":\"v()\"}]\n");
  EXPECT_EQ(list.at(0).value("afid"), QVariant(1));
  EXPECT_EQ(Text(list.at(1).value("init_script")), "");
  EXPECT_EQ(Text(list.at(1).value("control_script")), "c();");
  EXPECT_EQ(Text(list.at(1).value("verify_scripts")), "");
}

TEST(ProjectData, VerifyScriptsKeepStringScriptsWithTheirNumberAsText) {
  const QList<QVariantMap> list = ZOR_ParseVerifyScripts(
      "[{\"script\":\"a\",\"dvp_no\":2.0},{\"script\":\"b\",\"dvp_no\":true},{\"script\":\"c\",\"dvp_no\":12},"
      "{\"script\":\"d\",\"dvp_no\":\"D-4\"},{\"script\":\"e\",\"dvp_no\":0.5},{\"script\":\"f\",\"dvp_no\":1234567.0},"
      "{\"script\":\"g\"},{\"script\":\"h\",\"dvp_no\":null},{\"script\":\"i\",\"dvp_no\":[1]},"
      "{\"script\":7,\"dvp_no\":1},{\"dvp_no\":1},{\"script\":null},\"j\"]\n");
  const std::pair<const char*, const char*> expected[] = {{"a", "2"},  {"b", ""},    {"c", "12"},
                                                          {"d", "D-4"}, {"e", "0.5"}, {"f", "1.23457e+06"},
                                                          {"g", ""},   {"h", ""},    {"i", ""}};
  ASSERT_EQ(list.size(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(list.at(i).keys(), (QStringList{"dvp_no", "script"}));
    EXPECT_EQ(Text(list.at(i).value("script")), expected[i].first);
    EXPECT_EQ(Text(list.at(i).value("dvp_no")), expected[i].second);
  }
}

TEST(ProjectData, SerializedListsAndMaps) {
  EXPECT_EQ(ZOR_SerializeMap(QVariantMap()), QByteArray("null\n"));
  EXPECT_EQ(ZOR_SerializeMapList({}), QByteArray("[]\n"));
  EXPECT_EQ(ZOR_SerializeMapList({QVariantMap{{"b", 1}, {"a", QStringLiteral("x")}}, QVariantMap()}),
            QByteArray("[{\"a\":\"x\",\"b\":1},null]\n"));
  EXPECT_EQ(ZOR_SerializeMap(QVariantMap{{"n", qlonglong(5000000000LL)}, {"s", QString()}}),
            QByteArray("{\"n\":5000000000,\"s\":\"\"}\n"));
}

// ---- the project folder

class ProjectFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    ASSERT_NE(RF_GetApp(), nullptr);
    folder = ZOR_GetProjectDataDir(server, user, QStringLiteral("7"), true);
    ASSERT_FALSE(folder.isEmpty());
    const QString userFolder = ZOR_GetUserDataDir(server, user, false);
    Write(userFolder + QStringLiteral("/projects.json"), projects);
    Write(folder + QStringLiteral("/forms.json"),
          "[{\"RZBH\":\"AE\",\"version\":1,\"name\":\"first\",\"init_script\":{\"script\":\"i\"}},"
          "{\"RZBH\":\"AE\",\"version\":2.5,\"name\":\"real\"},{\"RZBH\":\"AE\",\"version\":\"1\",\"name\":\"second\"},"
          "{\"RZBH\":\"VS\",\"version\":\"3\",\"name\":\"vital\"}]\n");
    Write(folder + QStringLiteral("/subjects.json"), subjects);
    Write(folder + QStringLiteral("/trial_contents.json"),
          "[{\"VISITNUM\":\"V1\",\"items\":[{\"taid\":\"t1\"}]},{\"VISITNUM\":\"V2\",\"items\":[]}]\n");
  }

  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  RF_TestHome home;
  const QString server = QStringLiteral("https://edc.example.org:8443");
  const QString user = QStringLiteral("anna");
  QString folder;
  const QByteArray projects =
      "[{\"project_id\":7,\"STUDNAME\":\"Study Seven\",\"STUDYID\":\"S-7\",\"PLANID\":\"PL-1\",\"SITEID\":\"SITE-9\","
      "\"SPONSOR\":\"Sponsor AG\",\"PLANVER\":\"2.1\",\"PLANVERDAT\":\"2026-01-05\",\"INVID\":\"INV-3\","
      "\"agreement_version\":\"AV-4\",\"trial_group\":\"G1;G2\","
      "\"centers\":[{\"CENTID\":\"C-1\",\"CENTNAME\":\"Centre One\",\"tc_id\":11}]}]\n";
  const QByteArray subjects =
      "[{\"dm_id\":\"d1\",\"tc_id\":11,\"trial_group\":\"G1\",\"is_modified\":1,\"NAME\":\"Ann\"},"
      "{\"dm_id\":\"d2\",\"tc_id\":11,\"trial_group\":\"G2\",\"is_modified\":\"0\"},"
      "{\"dm_id\":\"d3\",\"tc_id\":\"11\",\"trial_group\":\"G1\",\"is_modified\":true},"
      "{\"dm_id\":4,\"tc_id\":12,\"trial_group\":\"G1\"},7]\n";
};

TEST_F(ProjectFolderTest, FormsAndSubjectsAreFoundInTheProjectFolder) {
  EXPECT_EQ(Text(ZOR_FindForm(server, user, "7", "AE", "1").value("name")), "first");
  EXPECT_EQ(Text(ZOR_FindForm(server, user, "7", "AE", "1").value("init_script")), "i");
  EXPECT_EQ(Text(ZOR_FindForm(server, user, "7", "AE", "2.5").value("name")), "real");
  EXPECT_EQ(Text(ZOR_FindForm(server, user, "7", "VS", "3").value("name")), "vital");
  EXPECT_TRUE(ZOR_FindForm(server, user, "7", "VS", "4").isEmpty());
  EXPECT_TRUE(ZOR_FindForm(server, user, "8", "AE", "1").isEmpty());
  EXPECT_TRUE(ZOR_FindForm(server, user, "..", "AE", "1").isEmpty());
  EXPECT_FALSE(QFileInfo::exists(ZOR_GetUserDataDir(server, user, false) + QStringLiteral("/8")));

  EXPECT_EQ(Text(ZOR_FindSubject(server, user, "7", "d1").value("NAME")), "Ann");
  EXPECT_EQ(ZOR_FindSubject(server, user, "7", "4").value("tc_id"), QVariant(12));
  EXPECT_TRUE(ZOR_FindSubject(server, user, "7", "").isEmpty());
  EXPECT_TRUE(ZOR_FindSubject(server, user, "7", "d9").isEmpty());

  const QByteArray bytes = RF_ReadFile(folder + QStringLiteral("/subjects.json"));
  auto ids = [](const QList<QVariantMap>& list) {
    QStringList out;
    for (const QVariantMap& map : list) out.append(map.value("dm_id").toString());
    return out;
  };
  EXPECT_EQ(ids(ZOR_ParseSubjectList(bytes, false, false, "", "")), (QStringList{"d1", "d2", "d3", "4"}));
  EXPECT_EQ(ids(ZOR_ParseSubjectList(bytes, true, false, "", "")), (QStringList{"d1", "d3"}));
  EXPECT_EQ(ids(ZOR_ParseSubjectList(bytes, false, true, "11", "G1")), (QStringList{"d1", "d3"}));
  EXPECT_EQ(ids(ZOR_ParseSubjectList(bytes, true, true, "11", "G2")), QStringList());
  EXPECT_EQ(ZOR_ParseMapList(RF_ReadFile(folder + QStringLiteral("/trial_contents.json"))).size(), 2);
}

TEST_F(ProjectFolderTest, SubjectsGetTheVisitAndLoseTheirMark) {
  const QVariantMap item{{"VISITNUM", 3}, {"VISITNAME", QStringLiteral("Week 3")}, {"period", 2},
                         {"period_name", QStringLiteral("P2")}};
  const QByteArray visited = ZOR_SetSubjectsVisit(subjects, item);
  ASSERT_TRUE(visited.endsWith("},7]\n"));
  EXPECT_EQ(visited.count('\n'), 1);
  const Json::Value root = ParseJson(visited);
  ASSERT_EQ(root.size(), 5u);
  for (Json::ArrayIndex i = 0; i < 4; ++i) {
    EXPECT_EQ(root[i]["dm_VISITNUM"], Json::Value("3"));
    EXPECT_EQ(root[i]["dm_VISITNAME"], Json::Value("Week 3"));
    EXPECT_EQ(root[i]["dm_DosingPeriod"], Json::Value("P2"));
    EXPECT_EQ(root[i]["dm_PeriodIndex"], Json::Value("2"));
  }
  EXPECT_EQ(root[0]["NAME"], Json::Value("Ann"));
  EXPECT_EQ(root[4], Json::Value(7));
  EXPECT_EQ(ParseJson(ZOR_SetSubjectsVisit("[{}]", QVariantMap()))[0]["dm_VISITNUM"], Json::Value(""));

  QList<QVariantMap> list = ZOR_ParseSubjectList(subjects, false, false, "", "");
  ZOR_ClearSubjectModified(list, QVariantMap{{"dm_id", QStringLiteral("d3")}});
  EXPECT_EQ(list.at(2).value("is_modified"), QVariant(0));
  EXPECT_EQ(list.at(0).value("is_modified"), QVariant(1));
  ZOR_ClearSubjectModified(list, QVariantMap{{"dm_id", 4}});  // an integer id matches its text
  EXPECT_EQ(list.at(3).value("is_modified"), QVariant(0));
  // A subject made on this device is the server's once uploaded; an entry
  // without the mark gets none.
  list[1].insert("is_local", 1);
  list[1].insert("is_modified", 1);
  list[0].insert("is_local", 1);
  ZOR_ClearSubjectModified(list, list.at(1));
  EXPECT_EQ(list.at(1).value("is_local"), QVariant(0));
  EXPECT_EQ(list.at(1).value("is_modified"), QVariant(0));
  EXPECT_EQ(list.at(0).value("is_local"), QVariant(1));
  EXPECT_FALSE(list.at(2).contains("is_local"));
  const QList<QVariantMap> before = list;
  ZOR_ClearSubjectModified(list, QVariantMap{{"dm_id", QStringLiteral("d9")}});
  EXPECT_EQ(list, before);

  // Written back and read again: only d1 is still waiting.
  const QByteArray rewritten = ZOR_SerializeMapList(list);
  EXPECT_EQ(ZOR_ParseRecordList(rewritten, true).size(), 1);
}

TEST_F(ProjectFolderTest, RecordHeaderAndFieldMappingOfAFixtureProject) {
  const QVariantMap project = ZOR_FindProject(RF_ReadFile(ZOR_GetUserDataDir(server, user, false) +
                                                          QStringLiteral("/projects.json")),
                                              QStringLiteral("7"));
  ASSERT_FALSE(project.isEmpty());
  const QList<QVariantMap> centres = ZOR_GetProjectCenters(RF_ReadFile(ZOR_GetUserDataDir(server, user, false) +
                                                                       QStringLiteral("/projects.json")),
                                                           QStringLiteral("7"));
  ASSERT_EQ(centres.size(), 1);
  const QVariantMap subject = ZOR_FindSubject(server, user, QStringLiteral("7"), QStringLiteral("d1"));
  ASSERT_FALSE(subject.isEmpty());
  // The rest of the subject as the server sends it.
  QVariantMap fullSubject = subject;
  const char* subjectKeys[] = {"FILTERID", "random_number", "SUBJID", "SUBJIN", "id_card", "BRTHDAT",
                               "AGE", "SEX", "ETHNIC", "phone", "address", "ETHNICOTH", "VOCATION", "MARRIAGE",
                               "BMI", "gcp_dosing_group_name", "gcp_dosing_type", "gcp_dosing_time",
                               "agreement_date", "agreement_time", "PATIENTNO", "HXID", "AD", "COMPSTUS",
                               "complete_date", "filter_abnormal"};
  for (const char* key : subjectKeys) fullSubject.insert(key, QStringLiteral("s.") + QLatin1String(key));
  fullSubject.insert("AGE", 42);
  const QVariantMap item{{"dm_id", QStringLiteral("d1")},
                         {"ps_id", QStringLiteral("ps-5")},
                         {"taid", 31},
                         {"VISITNUM", QStringLiteral("V1")},
                         {"VISITNAME", QStringLiteral("Screening")},
                         {"gcp_form_type", 1},
                         {"gcp_record_type", 2},
                         {"gcp_record_ext", QStringLiteral("ext")},
                         {"period", 3},
                         {"period_name", QStringLiteral("Period 3")},
                         {"sequence", 4},
                         {"sequence_name", QStringLiteral("Seq 4")},
                         {"centralized_sampling", 0},
                         {"batch_index", 6},
                         {"time_spot", 90},
                         {"time_window", 119}};

  // The record header, key by key from the table of its sources.
  const QMap<QString, QString> expectedHeader{
      {"project_id", "7"},      {"dm_id", "d1"},          {"ps_id", "ps-5"},
      {"taid", "31"},           {"STUDNAME", "Study Seven"}, {"STUDYID", "S-7"},
      {"PLANID", "PL-1"},       {"CENTID", "C-1"},        {"CENTNAME", "Centre One"},
      {"SITEID", "SITE-9"},     {"FILTERID", "s.FILTERID"}, {"random_number", "s.random_number"},
      {"SUBJID", "s.SUBJID"},   {"VISITNUM", "V1"},       {"VISITNAME", "Screening"},
      {"form_type", "1"},       {"record_type", "2"},     {"record_ext", "ext"},
      {"period", "3"},          {"period_name", "Period 3"}, {"sequence", "4"},
      {"sequence_name", "Seq 4"}, {"centralized_sampling", "0"}};
  ASSERT_EQ(expectedHeader.size(), 23);
  EXPECT_EQ(ZOR_BuildRecordHeader(centres.at(0), fullSubject, item, project), expectedHeader);
  // Absent sources give empty texts, never missing keys.
  const QMap<QString, QString> empty = ZOR_BuildRecordHeader({}, {}, {}, {});
  EXPECT_EQ(empty.keys(), expectedHeader.keys());
  for (const QString& value : empty) EXPECT_TRUE(value.isEmpty());

  const std::pair<const char*, const char*> expectedMapping[] = {
      {"prj_STUDYID", "S-7"},
      {"prj_STUDNAME", "Study Seven"},
      {"prj_CENTID", "C-1"},
      {"prj_CENTNAME", "Centre One"},
      {"prj_SPONSOR", "Sponsor AG"},
      {"prj_PLANID", "PL-1"},
      {"prj_PLANVER", "2.1"},
      {"prj_PLANVERDAT", "2026-01-05"},
      {"prj_SITEID", "SITE-9"},
      {"prj_INVID", "INV-3"},
      {"prj_AgreementVer", "AV-4"},
      {"dm_SUBJIN", "s.SUBJIN"},
      {"dm_SUBSCID", "s.FILTERID"},
      {"dm_SUBINI", "s.SUBJID"},
      {"dm_ID", "s.id_card"},
      {"dm_NAME", "Ann"},
      {"dm_BRTHDAT", "s.BRTHDAT"},
      {"dm_AGE", "42"},
      {"dm_SEX", "s.SEX"},
      {"dm_ETHNIC", "s.ETHNIC"},
      {"dm_PHONE", "s.phone"},
      {"dm_ADDRESS", "s.address"},
      {"dm_ETHNICOTH", "s.ETHNICOTH"},
      {"dm_VOCATION", "s.VOCATION"},
      {"dm_MARRIAGE", "s.MARRIAGE"},
      {"dm_BMI", "s.BMI"},
      {"dm_DosingPeriod", "Period 3"},
      {"dm_PeriodIndex", "3"},
      {"dm_DosingGroup", "s.gcp_dosing_group_name"},
      {"dm_DosingType", "s.gcp_dosing_type"},
      {"dm_DosingTime", "s.gcp_dosing_time"},
      {"dm_AgreementDate", "s.agreement_date"},
      {"dm_AgreementTime", "s.agreement_time"},
      {"dm_PATIENTNO", "s.PATIENTNO"},
      {"dm_HXID", "s.HXID"},
      {"dm_AD", "s.AD"},
      {"dm_COMPSTUS", "s.COMPSTUS"},
      {"dm_COMPDAT", "s.complete_date"},
      {"dm_FILTERSTUS", "s.filter_abnormal"},
      {"dm_VISITNUM", "V1"},
      {"dm_VISITNAME", "Screening"},
      {"dm_TrialGroup", "G1"},
      {"file_RecordType", "2"},
      {"file_RecordIndex", "2"},
      {"file_BatchIndex", "6"},
      {"file_VISITNUM", "V1"},
      {"file_VISITNAME", "Screening"},
      {"file_DosingPeriod", "Period 3"},
      {"file_PeriodIndex", "3"},
      {"file_DosingSequence", "Seq 4"},
      {"file_SequenceIndex", "4"},
      {"file_SequenceTime", "01:30"},
      {"file_TimeWindow", "1"},
  };
  ASSERT_EQ(std::size(expectedMapping), 53u);
  const QByteArray mapping =
      ZOR_BuildFieldMapping(project, centres.at(0), QStringLiteral("G1"), fullSubject, item);
  ASSERT_TRUE(mapping.endsWith("}\n"));
  EXPECT_FALSE(mapping.contains("\": ") || mapping.contains(", \""));
  EXPECT_EQ(mapping.count('\n'), 1);
  const Json::Value root = ParseJson(mapping);
  ASSERT_TRUE(root.isObject());
  EXPECT_EQ(root.size(), 53u);
  for (const auto& [member, value] : expectedMapping) {
    SCOPED_TRACE(member);
    ASSERT_TRUE(root[member].isString());
    EXPECT_EQ(root[member].asString(), value);
  }

  // Times read as integers: a missing one is zero, seconds as minutes.
  struct TimeRow {
    QVariant spot;
    QVariant window;
    const char* sequenceTime;
    const char* timeWindow;
  };
  const TimeRow times[] = {{90, 119, "01:30", "1"},   {QVariant(), QVariant(), "00:00", "0"},
                           {QStringLiteral("605"), 60, "10:05", "1"}, {7200, 59, "120:00", "0"}};
  for (const TimeRow& row : times) {
    SCOPED_TRACE(row.sequenceTime);
    const Json::Value times = ParseJson(ZOR_BuildFieldMapping(
        {}, {}, QString(), {}, QVariantMap{{"time_spot", row.spot}, {"time_window", row.window}}));
    EXPECT_EQ(times["file_SequenceTime"].asString(), row.sequenceTime);
    EXPECT_EQ(times["file_TimeWindow"].asString(), row.timeWindow);
    EXPECT_EQ(times.size(), 53u);
  }
}

}  // namespace
