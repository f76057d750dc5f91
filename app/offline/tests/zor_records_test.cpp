// The local record indexes and the record operations over a small project
// folder the test writes as the synchronisation leaves it: a form list, one
// certified PDF and the server's trial records. Expected bytes, keys and
// formats come from the index format, computed by hand here.
#include "app/offline/zor_records.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/offline/tests/offline_test_support.h"
#include "app/offline/zor_project_data.h"
#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_environment.h"

namespace {

// Stands for an unfilled certified form. Tests append text such as "filled\n" to it to get a file
// with another MD5, so a check can tell which bytes a stored MD5 was taken from.
const QByteArray kPdf = "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// Reads with JsonCpp rather than through QVariant, so a test can tell the number 1 from the text
// "1" and a null from "". Text that can't be parsed gives a null value, which a document holding
// just null gives too; pass ok where the two must be told apart.
Json::Value Parse(const QByteArray& bytes, bool* ok = nullptr) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  // newCharReader() hands ownership to the caller, hence the unique_ptr.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const bool parsed = reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors);
  if (ok) *ok = parsed;
  return parsed ? root : Json::Value();
}

// Gives 32 lower-case hex digits, the form in which the indexes and their .md5 side files hold a
// checksum.
QString Md5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Makes the parent folders as needed, which other tests use to put a folder where a file is
// expected. An ASSERT in here leaves only this helper: the calling test goes on, though it is
// marked as failed. The file is closed on return, so the bytes can be read at once.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray Read(const QString& path) { return RF_ReadFile(path); }

// Every file below a folder, relative, sorted.
QStringList FilesBelow(const QString& folder) {
  // Hidden files are included so that a leftover with a leading dot shows up too. Folders are not
  // listed: an empty folder and a folder that doesn't exist both give an empty list.
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

// With a repeated key the later value replaces the earlier one, as insert() overwrites.
QVariantMap Map(std::initializer_list<std::pair<const char*, QVariant>> members) {
  QVariantMap map;
  for (const auto& m : members) map.insert(QString::fromLatin1(m.first), m.second);
  return map;
}

// Gives each test a fresh project folder in "dir", and input maps that agree with the form list
// written there. The maps are const: a test that needs a variant copies one and changes the copy.
// The lack of shared writes also lets two threads call AddRecord() at once.
class RecordsTest : public OfflineTest {
 protected:
  // A failed ASSERT here, also one inside Write(), keeps GoogleTest from running the test body, so
  // no test works on a half-built project.
  void SetUp() override {
    OfflineTest::SetUp();
    srv = Server();
    dir = ZOR_GetProjectDataDir(srv, user, project, true);
    ASSERT_FALSE(dir.isEmpty());
    // Form AE has its PDF on disk, while VS is listed without one. This separates two failures: a
    // form that is not in the list, and a listed form whose PDF can't be copied.
    Write(dir + "/forms.json",
          "[{\"RZBH\":\"AE\",\"version\":\"1\",\"name\":\"Adverse\",\"afid\":\"f1\",\"certified_name\":\"ae.pdf\","
          "\"form_flags\":2,\"gcp_form_type\":3},"
          "{\"RZBH\":\"VS\",\"version\":\"2\",\"name\":\"Vital\",\"afid\":\"f2\",\"certified_name\":\"vs.pdf\"}]\n");
    Write(dir + "/forms/ae.pdf", kPdf);  // "vs.pdf" was not downloaded
  }

  QString Index(const char* name) const { return dir + "/" + name; }
  // Goes through the same parser as the record operations and yields QVariants. Use it to compare
  // an entry with a returned map, and Parse() where the JSON type itself matters.
  QList<QVariantMap> Entries(const char* name) const { return ZOR_ParseMapList(Read(Index(name))); }

  // Adds one AE record for the subject; an empty map means the record was not added. "c9" comes
  // back as "tc_id" in the entry, and the visit members are copied into it.
  QVariantMap AddRecord() {
    return addLocalRecord(srv, user, project, "c9", form, Map({{"VISITNUM", 2}, {"VISITNAME", "Week 2"},
                                                              {"period", 1}, {"period_name", "P1"}}),
                          subject);
  }

  QString srv;
  const QString user = QStringLiteral("anna");
  const QString project = QStringLiteral("7");
  QString dir;
  // Mirrors the AE element of forms.json. addLocalRecord() takes this map directly, whereas the
  // trial-record operations find the form through "RZBH" and "form_version".
  const QVariantMap form = Map({{"RZBH", "AE"}, {"version", "1"}, {"name", "Adverse"}, {"afid", "f1"},
                                {"certified_name", "ae.pdf"}, {"form_flags", 2}, {"gcp_form_type", 3}});
  // Of these members "dm_id" ties a trial record to a subject; without it no trial record is
  // found.
  const QVariantMap subject = Map({{"dm_id", "d1"}, {"ps_id", "p1"}, {"PATIENTNO", "001"}, {"HXID", "h"},
                                   {"AD", "AB"}, {"NAME", "Lin"}});
  // A trial record in the shape the server sends. "extra" is a member the record operations have
  // no use for; tests look for it in the local entry to see that unknown members are carried over.
  const QVariantMap trial = Map({{"name", "Adverse"}, {"record_name", "Adverse_1"}, {"record_action", 0},
                                 {"period", 1}, {"VISITNUM", 3}, {"VISITNAME", "Week 3"}, {"period_name", "P1"},
                                 {"sequence", 0}, {"RZBH", "AE"}, {"form_version", "1"}, {"gcp_form_type", 3},
                                 {"taid", "srv-t1"}, {"extra", "kept"}});
};

// ---- index format

TEST_F(RecordsTest, IndexIsOneCompactLineWithItsMd5) {
  const QVariantMap entry = AddRecord();
  ASSERT_FALSE(entry.isEmpty());
  const QByteArray bytes = Read(Index("local_records.json"));
  // One line break in all, together with the "}]\n" ending checked next, means that the whole
  // array stands on a single line.
  EXPECT_EQ(bytes.count('\n'), 1);
  EXPECT_TRUE(bytes.startsWith("[{") && bytes.endsWith("}]\n")) << bytes.constData();
  // A space by itself is fine, since values such as "Week 2" contain one. Only the pair ": " would
  // show that the writer puts spaces between keys and values.
  EXPECT_FALSE(bytes.contains(' ') && bytes.contains(": "));
  // The side file holds just the 32 digits, without a line break, and they cover the index bytes
  // including the closing "\n".
  EXPECT_EQ(Read(Index("local_records.json") + ".md5"), Md5(bytes).toLatin1());
  const Json::Value root = Parse(bytes);
  ASSERT_TRUE(root.isArray());
  ASSERT_EQ(root.size(), 1u);
  const Json::Value& e = root[0];
  EXPECT_EQ(e["taid"].asString(), entry.value("taid").toString().toStdString());
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(e["taid"].asString())).hasMatch());
  // Both MD5s start out equal because the record's file is still an untouched copy of the
  // certified PDF. Saving a filled file changes "new_md5" only.
  EXPECT_EQ(e["att_file_md5"].asString(), Md5(kPdf).toStdString());
  EXPECT_EQ(e["new_md5"].asString(), Md5(kPdf).toStdString());
  // A new record counts as modified although its two MD5s agree, as it has not been uploaded yet.
  // isInt() comes first in each of these checks so that a number stored as text fails the test
  // instead of being converted.
  EXPECT_TRUE(e["is_modified"].isInt() && e["is_modified"].asInt() == 1);
  EXPECT_TRUE(e["fill_flag"].isInt() && e["fill_flag"].asInt() == 0);
  EXPECT_TRUE(e["form_flags"].isInt() && e["form_flags"].asInt() == 2);
  EXPECT_TRUE(e["VISITNUM"].isInt() && e["VISITNUM"].asInt() == 2);
  EXPECT_EQ(e["form_version"].asString(), "1");
  EXPECT_EQ(e["dm_id"].asString(), "d1");
  EXPECT_EQ(e["tc_id"].asString(), "c9");
  EXPECT_EQ(e["create_date"], e["modify_date"]);
  // The 17 digits are a time down to milliseconds: 8 for the date, 6 for the time of day and 3 for
  // the milliseconds.
  EXPECT_TRUE(QRegularExpression("^Adverse_\\d{17}$")
                  .match(QString::fromStdString(e["record_name"].asString())).hasMatch());
  const QString file = ZOR_GetRecordFilePath(srv, user, project, entry.value("taid").toString(), false);
  EXPECT_EQ(Read(file), kPdf);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RecordsTest, NewProjectFindsNothingAndWritesNothing) {
  const QString other = QStringLiteral("8");
  const QString otherDir = ZOR_GetProjectDataDir(srv, user, other, false);
  // Carries both "taid" and "ea_id", so the same map would serve for a record and for a picture.
  const QVariantMap entry = Map({{"taid", "t1"}, {"ea_id", "e1"}, {"save_name", "e1.jpg"}});
  // Each call returns true when the operation answered "nothing there". The remove functions have
  // no result to check, so they return true by themselves and count only for the folder check at
  // the end.
  const std::function<bool()> calls[] = {
      [&] { return markLocalRecordUploaded(srv, user, other, entry).isEmpty(); },
      [&] { return markLocalTrialRecordUploaded(srv, user, other, entry).isEmpty(); },
      [&] { return saveLocalRecord(srv, user, other, entry, true).isEmpty(); },
      [&] { return saveLocalTrialRecord(srv, user, other, entry, false).isEmpty(); },
      [&] { return findLocalTrialRecord(srv, user, other, trial, subject).isEmpty(); },
      [&] { return !getServerFillFlag(srv, user, other, "d1", trial); },
      [&] { removeLocalRecord(srv, user, other, entry); return true; },
      [&] { removeLocalTrialRecord(srv, user, other, entry); return true; },
  };
  for (const auto& call : calls) EXPECT_TRUE(call());
  // Checked once after all the calls: a folder made by any one of them would still be there.
  EXPECT_FALSE(QFileInfo::exists(otherDir));
}

TEST_F(RecordsTest, NonObjectElementsAreSkippedAndDroppedByTheNextChange) {
  // Four of the six elements are not objects. Marking "a" makes the index be written again, which
  // leaves "a" and "b". The null and the 2.5 in "b" show that an entry which was not the target
  // survives the rewrite unaltered.
  Write(Index("local_records.json"), "[1,\"x\",{\"taid\":\"a\",\"is_modified\":1},null,[],{\"taid\":\"b\",\"x\":null,\"r\":2.5}]\n");
  const QVariantMap marked = markLocalRecordUploaded(srv, user, project, Map({{"taid", "a"}}));
  ASSERT_FALSE(marked.isEmpty());
  const Json::Value root = Parse(Read(Index("local_records.json")));
  ASSERT_TRUE(root.isArray());
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0]["taid"].asString(), "a");
  EXPECT_EQ(root[1]["taid"].asString(), "b");
  EXPECT_TRUE(root[1]["x"].isNull());  // untouched entries keep their JSON types
  EXPECT_EQ(root[1]["r"].asDouble(), 2.5);
}

TEST_F(RecordsTest, OnlyTheFirstOfTwoEntriesWithOneTaidChanges) {
  // Both entries share the taid and differ in "n", which tells them apart after each step.
  Write(Index("local_trial_records.json"),
        "[{\"taid\":\"a\",\"n\":1,\"is_modified\":1},{\"taid\":\"a\",\"n\":2,\"is_modified\":1}]\n");
  ASSERT_FALSE(markLocalTrialRecordUploaded(srv, user, project, Map({{"taid", "a"}})).isEmpty());
  removeLocalTrialRecord(srv, user, project, Map({{"taid", "zzz"}}));  // no match: nothing written
  const Json::Value root = Parse(Read(Index("local_trial_records.json")));
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0]["is_modified"].asInt(), 0);
  EXPECT_EQ(root[1]["is_modified"].asInt(), 1);
  // Takes out the first match only, so the entry with n = 2 stays although its taid is "a" as
  // well.
  removeLocalTrialRecord(srv, user, project, Map({{"taid", "a"}}));
  const Json::Value after = Parse(Read(Index("local_trial_records.json")));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["n"].asInt(), 2);
}

// ---- trial-record key and server fill flag

TEST_F(RecordsTest, TrialRecordKeyComparesIntegersAndExactTexts) {
  // Each row changes at most one member of an otherwise matching entry, so a wrong answer points
  // at that member. A null key leaves the entry as it is.
  struct Row {
    const char* tag;
    const char* key;
    QVariant entryValue;
    bool match;
  };
  // Visit and period are compared as integers, so the text "3" equals the number 3. Names are
  // compared exactly, so "adverse" does not match "Adverse".
  const Row rows[] = {
      {"same", nullptr, {}, true},
      {"visit as text", "VISITNUM", "3", true},
      {"period as text", "period", "1", true},
      {"name in other case", "name", "adverse", false},
      {"other visit", "VISITNUM", 4, false},
      {"other period", "period", 2, false},
      {"other sequence", "sequence", 1, false},
      {"other subject", "dm_id", "d2", false},
      {"other action", "record_action", 1, false},
      {"other record name", "record_name", "Adverse_2", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    QVariantMap entry = trial;
    entry["dm_id"] = "d1";
    entry["taid"] = "local";
    if (row.key) entry[row.key] = row.entryValue;
    // An entry that doesn't match stands first, so the search has to go past it.
    const QList<QVariantMap> list{Map({{"taid", "x"}, {"name", "Other"}}), entry};
    // The same row is checked twice: here on the list in memory, then through the index file,
    // where the values have been written as JSON and read back.
    EXPECT_EQ(findTrialRecordInList(list, trial, "d1").value("taid").toString(), row.match ? "local" : "");
    Write(Index("local_trial_records.json"), ZOR_SerializeMapList(list));
    EXPECT_EQ(findLocalTrialRecord(srv, user, project, trial, subject).value("taid").toString(),
              row.match ? "local" : "");
  }
  // Neither side has a "dm_id" here. Two missing subjects must not count as equal, or a record
  // without a subject would be taken for somebody's.
  EXPECT_TRUE(findTrialRecordInList({trial}, trial, QString()).isEmpty());
  EXPECT_TRUE(findLocalTrialRecord(srv, user, project, trial, QVariantMap()).isEmpty());
}

TEST_F(RecordsTest, ServerFillFlagTakesTheFirstMatchingElement) {
  struct Row {
    const char* tag;
    QByteArray json;
    bool filled;
  };
  // The first row holds two matching elements: the search stops at the first, and its fill_flag of
  // 0 decides. In the second row 7 is skipped, " 1x" reads as 1, 3.9 as 3 and false as 0, which
  // equals the trial's period 1, visit 3 and sequence 0; the flag "2" is not zero and so means
  // filled. These elements have no "record_name" or "record_action", so unlike the local search
  // this one must not ask for them.
  const Row rows[] = {
      {"first not filled, later filled",
       "[{\"name\":\"Adverse\",\"dm_id\":\"d1\",\"period\":1,\"VISITNUM\":3,\"sequence\":0,\"fill_flag\":0},"
       "{\"name\":\"Adverse\",\"dm_id\":\"d1\",\"period\":1,\"VISITNUM\":3,\"sequence\":0,\"fill_flag\":1}]", false},
      {"texts and reals read as integers",
       "[7,{\"name\":\"Adverse\",\"dm_id\":\"d1\",\"period\":\" 1x\",\"VISITNUM\":3.9,\"sequence\":false,"
       "\"fill_flag\":\"2\"}]",
       true},
      {"name differs in case",
       "[{\"name\":\"ADVERSE\",\"dm_id\":\"d1\",\"period\":1,\"VISITNUM\":3,\"sequence\":0,\"fill_flag\":1}]", false},
      {"other subject",
       "[{\"name\":\"Adverse\",\"dm_id\":\"d2\",\"period\":1,\"VISITNUM\":3,\"sequence\":0,\"fill_flag\":1}]", false},
      {"not an array", "{\"name\":\"Adverse\"}", false},
      {"damaged", "[{", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    // Written as raw text, since building the list from maps could not produce the damaged and
    // non-array cases.
    Write(Index("trial_records.json"), row.json);
    EXPECT_EQ(getServerFillFlag(srv, user, project, "d1", trial), row.filled);
  }
}

// Works on index bytes alone, so it needs no project folder and no fixture.
TEST(RecordsFilter, EntriesPassBySubjectReferenceAndModifiedMark) {
  // The three entries differ so that each filter drops a different set: "b" has no modified mark,
  // and "c" belongs to another subject and has its reference name in other case. The leading 1 is
  // not an object and must be passed over.
  const QByteArray index =
      "[1,{\"ea_id\":\"a\",\"dm_id\":\"d1\",\"is_modified\":1,\"ref_name\":\"Adverse\",\"ref_record_name\":\"r\","
      "\"ref_record_action\":\"1\",\"VISITNUM\":3},"
      "{\"ea_id\":\"b\",\"dm_id\":\"d1\",\"ref_name\":\"Adverse\",\"ref_record_name\":\"r\","
      "\"ref_record_action\":1,\"VISITNUM\":3},"
      "{\"ea_id\":\"c\",\"dm_id\":\"d2\",\"is_modified\":1,\"ref_name\":\"adverse\",\"ref_record_name\":\"r\","
      "\"ref_record_action\":1,\"VISITNUM\":3}]";
  const QVariantMap d1 = Map({{"dm_id", "d1"}});
  // The reference is a trial record: its "name", "record_name" and "record_action" are compared
  // with the entry's "ref_" members, and "VISITNUM" with the member of the same name. The visit is
  // a text here and a number in the index, so the integer comparison is covered from both sides.
  const QVariantMap ref = Map({{"name", "Adverse"}, {"record_name", "r"}, {"record_action", 1}, {"VISITNUM", "3"}});
  struct Row {
    const char* tag;
    QVariantMap subject, reference;
    bool modified;
    QStringList ids;
  };
  // An empty subject or reference map switches that filter off. With all filters on, "b" fails on
  // the mark and "c" on the subject and the reference, which leaves "a".
  const Row rows[] = {
      {"all", {}, {}, false, {"a", "b", "c"}},
      {"modified only", {}, {}, true, {"a", "c"}},
      {"subject", d1, {}, false, {"a", "b"}},
      {"reference", {}, ref, false, {"a", "b"}},
      {"all filters", d1, ref, true, {"a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    QStringList ids;
    for (const QVariantMap& e : filterIndexEntries(index, row.subject, row.reference, row.modified))
      ids << e.value("ea_id").toString();
    EXPECT_EQ(ids, row.ids);
  }
  EXPECT_TRUE(filterIndexEntries("{}", {}, {}, false).isEmpty());
  const QList<QVariantMap> forms{Map({{"RZBH", "VS"}}), Map({{"RZBH", "AE"}, {"n", 1}}), Map({{"RZBH", "AE"}})};
  // Two forms have the code AE; the one with n = 1 comes first and is taken.
  EXPECT_EQ(findMapByRZBH(Map({{"RZBH", "AE"}}), forms).value("n").toInt(), 1);
  // An empty code finds nothing, even in a list whose form has an empty code too.
  EXPECT_TRUE(findMapByRZBH(Map({{"RZBH", ""}}), {Map({{"RZBH", ""}})}).isEmpty());
}

// ---- damaged index and failed writes

TEST_F(RecordsTest, DamagedIndexRefusesEveryChangeAndIsBackedUp) {
  Write(dir + "/photo.jpg", "JFIF");
  // Cut off inside the second element, after a complete entry "a". A reader that kept what it
  // could parse would find "a", change it and write the index back without the rest, which this
  // test rules out.
  const QByteArray damaged = "[{\"taid\":\"a\",\"is_modified\":1},{\"taid\":";
  struct Row {
    const char* tag;
    const char* file;
    std::function<QVariantMap()> change;
  };
  const QVariantMap a = Map({{"taid", "a"}, {"ea_id", "a"}});
  // Each row names the index its operation works on. The remove row returns an empty map by
  // itself, so for that row only the unchanged bytes and the backup count.
  const Row rows[] = {
      {"add", "local_records.json", [&] { return AddRecord(); }},
      {"save", "local_records.json", [&] { return saveLocalRecord(srv, user, project, a, true); }},
      {"mark", "local_records.json", [&] { return markLocalRecordUploaded(srv, user, project, a); }},
      {"remove", "local_records.json", [&] { removeLocalRecord(srv, user, project, a); return QVariantMap(); }},
      {"ensure", "local_trial_records.json",
       [&] { return ensureLocalTrialRecord(srv, user, project, "c9", trial, subject); }},
      {"append", "local_trial_records.json",
       [&] { return appendLocalTrialRecord(srv, user, project, "c9", trial, subject); }},
      {"save trial", "local_trial_records.json",
       [&] { return saveLocalTrialRecord(srv, user, project, a, false); }},
      {"photo", "local_images.json",
       [&] { return addLocalImageRecord(srv, user, project, "c9", subject, trial, dir + "/photo.jpg"); }},
      {"picture changed", "local_images.json",
       [&] { return markLocalImageRecordModified(srv, user, project, a); }},
      {"picture uploaded", "local_images.json",
       [&] { return markLocalImageRecordUploaded(srv, user, project, a); }},
      {"not an array", "local_images.json",
       [&] { return markLocalImageRecordUploaded(srv, user, project, a); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    // The tag is turned into a QByteArray because comparing two char pointers with == would
    // compare addresses, not text. The object in this row is valid JSON and even holds "ea_id" a,
    // yet it is no list of entries and must be refused like a damaged one.
    const QByteArray bytes = QByteArray(row.tag) == "not an array" ? QByteArray("{\"ea_id\":\"a\"}\n") : damaged;
    // Cleared for each row, so the single backup expected below comes from this row's call.
    QDir(ZOR_GetBackupDir()).removeRecursively();
    Write(Index(row.file), bytes);
    EXPECT_TRUE(row.change().isEmpty());
    EXPECT_EQ(Read(Index(row.file)), bytes);
    const QStringList backups = FilesBelow(ZOR_GetBackupDir());
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups[0].startsWith(QString::fromLatin1(row.file) + ".")) << backups[0].toStdString();
    EXPECT_EQ(Read(ZOR_GetBackupDir() + "/" + backups[0]), bytes);
    QFile::remove(Index(row.file));
  }
  // The photo row must not use up its source: the picture stays where it was when no entry could
  // be written for it.
  EXPECT_TRUE(QFileInfo::exists(dir + "/photo.jpg"));
  // No PDF or picture copy may remain without an index entry pointing to it.
  EXPECT_TRUE(FilesBelow(dir + "/records").isEmpty());
  EXPECT_TRUE(FilesBelow(dir + "/trial_records").isEmpty());
  EXPECT_TRUE(FilesBelow(dir + "/images").isEmpty());
}

TEST_F(RecordsTest, FailedWriteReturnsNothingAndLeavesNoCopy) {
  // A folder in place of the index or of its side file makes that write
  // fail even for root; a read-only project folder too, where it holds.
  enum Block { IndexBlocked, SideBlocked, ReadOnly };
  struct Row {
    const char* tag;
    const char* file;
    const char* folder;
    std::function<QVariantMap()> add;
  };
  const Row rows[] = {
      {"record", "local_records.json", "records", [&] { return AddRecord(); }},
      {"ensure", "local_trial_records.json", "trial_records",
       [&] { return ensureLocalTrialRecord(srv, user, project, "c9", trial, subject); }},
      {"redo", "local_trial_records.json", "trial_records",
       [&] { return redoLocalTrialRecord(srv, user, project, "c9", trial, subject); }},
      {"photo", "local_images.json", "images",
       [&] { return addLocalImageRecord(srv, user, project, "c9", subject, trial, dir + "/photo.JPG"); }},
  };
  // With IndexBlocked the index itself can't be written. With SideBlocked the index may already be
  // in place when its .md5 fails, so the operation has to take the new entry back.
  for (const Block block : {IndexBlocked, SideBlocked, ReadOnly}) {
    if (block == ReadOnly && ::geteuid() == 0) continue;  // root writes anyway
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.tag) + " block " + std::to_string(block));
      Write(dir + "/photo.JPG", "JFIF");
      // The folder for the copies exists beforehand. Taking write permission from the project
      // folder doesn't reach into it, so the copy can still succeed there, and the check below
      // sees whether it is cleaned up after the index write fails.
      QDir().mkpath(dir + "/" + row.folder);
      const QString blocker = Index(row.file) + (block == SideBlocked ? ".md5" : "");
      // Write() makes the parent folders, so this turns the blocker into a folder, and the file
      // "x" keeps it from being empty.
      if (block != ReadOnly) Write(blocker + "/x", "x");
      if (block == ReadOnly) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0500), 0);
      }
      const QVariantMap result = row.add();
      // Given back before the checks and the clean-up, which need to delete files in this folder
      // again.
      if (block == ReadOnly) ::chmod(QFile::encodeName(dir).constData(), 0700);
      EXPECT_TRUE(result.isEmpty());
      EXPECT_TRUE(FilesBelow(dir + "/" + row.folder).isEmpty());
      EXPECT_TRUE(QFileInfo::exists(dir + "/photo.JPG"));
      if (block == SideBlocked) {
        EXPECT_FALSE(QFileInfo(Index(row.file)).isFile());  // no entry left behind
      }
      QDir(blocker).removeRecursively();
      QFile::remove(Index(row.file));
    }
  }
}

TEST_F(RecordsTest, MissingFormOrCertifiedPdf) {
  // The names at the top of the project folder. The three refused calls below must leave them as
  // they are, so not even a "records" folder may appear.
  const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  QVariantMap vital = form;
  vital["RZBH"] = "VS";
  vital["certified_name"] = "vs.pdf";
  EXPECT_TRUE(addLocalRecord(srv, user, project, "c9", vital, {}, subject).isEmpty());
  QVariantMap unsafe = form;
  // Seen from the forms folder this path leads to forms.json, which does exist. The refusal
  // therefore has to come from the name, not from a missing file.
  unsafe["certified_name"] = "../forms.json";
  EXPECT_TRUE(addLocalRecord(srv, user, project, "c9", unsafe, {}, subject).isEmpty());
  QVariantMap unnamed = form;
  unnamed["name"] = "";
  EXPECT_TRUE(addLocalRecord(srv, user, project, "c9", unnamed, {}, subject).isEmpty());
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

  QVariantMap noForm = trial;
  noForm["RZBH"] = "XX";
  EXPECT_TRUE(appendLocalTrialRecord(srv, user, project, "c9", noForm, subject).isEmpty());
  // Unlike addLocalRecord() above, a refused append may leave its empty folder behind; what counts
  // is that there is no file in it and no index.
  EXPECT_TRUE(QFileInfo(dir + "/trial_records").isDir());
  EXPECT_TRUE(FilesBelow(dir + "/trial_records").isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Index("local_trial_records.json")));
  // This form is in the list with version "2", so the lookup succeeds and the call fails at the
  // PDF that is not there.
  QVariantMap notDownloaded = trial;
  notDownloaded["RZBH"] = "VS";
  notDownloaded["form_version"] = "2";
  EXPECT_TRUE(ensureLocalTrialRecord(srv, user, project, "c9", notDownloaded, subject).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Index("local_trial_records.json")));

  // Without a subject the subject members are empty texts.
  const QVariantMap centreOnly = addLocalRecord(srv, user, project, "c9", form, {}, {});
  ASSERT_FALSE(centreOnly.isEmpty());
  // Compared with a JSON text "", which a null or a missing member would not equal.
  for (const char* key : {"dm_id", "ps_id", "PATIENTNO", "HXID", "AD", "NAME"})
    EXPECT_EQ(Parse(Read(Index("local_records.json")))[0][key], Json::Value("")) << key;
  // With an empty visit map the visit number is null or absent, in contrast to the subject
  // members, which are written as "".
  EXPECT_TRUE(Parse(Read(Index("local_records.json")))[0]["VISITNUM"].isNull());
}

// ---- transitions

TEST_F(RecordsTest, SavesKeepTheFirstCompletionAndClearIt) {
  const QVariantMap record = AddRecord();
  ASSERT_FALSE(record.isEmpty());
  const QVariantMap server = ensureLocalTrialRecord(srv, user, project, "c9", trial, subject);
  ASSERT_FALSE(server.isEmpty());
  EXPECT_EQ(server.value("record_name").toString(), "Adverse_1");
  EXPECT_EQ(server.value("record_action").toInt(), 0);
  EXPECT_EQ(server.value("extra").toString(), "kept");
  // The second call finds the entry made by the first and returns it, so the taid is the same and
  // the index still has one entry.
  EXPECT_EQ(ensureLocalTrialRecord(srv, user, project, "c9", trial, subject).value("taid"), server.value("taid"));
  EXPECT_EQ(Entries("local_trial_records.json").size(), 1);

  // Lets one sequence of saves run over both kinds of record. They differ in the index, the file
  // and the format of "modify_date", which has milliseconds for a record form and whole seconds
  // for a trial record.
  struct Kind {
    const char* tag;
    const char* index;
    std::function<QVariantMap(const QVariantMap&, bool)> save;
    QString file;
    const char* modifyPattern;
  };
  const Kind kinds[] = {
      {"record form", "local_records.json",
       [&](const QVariantMap& e, bool c) { return saveLocalRecord(srv, user, project, e, c); },
       ZOR_GetRecordFilePath(srv, user, project, record.value("taid").toString(), false),
       "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"},
      {"trial record", "local_trial_records.json",
       [&](const QVariantMap& e, bool c) { return saveLocalTrialRecord(srv, user, project, e, c); },
       ZOR_GetTrialRecordFilePath(srv, user, project, server.value("taid").toString(), false),
       "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.tag);
    // Read once, before any save, and passed unchanged to all three saves below. It has no
    // completion in it, so whatever the later saves keep must come from the index file.
    const QVariantMap entry = Entries(kind.index).value(0);
    Write(kind.file, kPdf + "filled\n");
    const QVariantMap first = kind.save(entry, true);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.value("is_completed").toInt(), 1);
    EXPECT_EQ(first.value("complete_uid").toString(), user);
    EXPECT_EQ(first.value("fill_flag").toInt(), 1);
    EXPECT_EQ(first.value("is_modified").toInt(), 1);
    // The save takes "new_md5" from the file on disk. "att_file_md5" stays at the certified PDF,
    // and the difference shows that the file has been filled since.
    EXPECT_EQ(first.value("new_md5").toString(), Md5(kPdf + "filled\n"));
    EXPECT_EQ(first.value("att_file_md5").toString(), Md5(kPdf));
    EXPECT_TRUE(QRegularExpression(kind.modifyPattern).match(first.value("modify_date").toString()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(first.value("complete_date").toString()).hasMatch());
    // Put an earlier completion in the file: a second complete save keeps it.
    QList<QVariantMap> list = Entries(kind.index);
    list[0]["complete_date"] = "2001-02-03 04:05:06";
    list[0]["complete_uid"] = "earlier";
    // Replaces the index only, so the .md5 beside it no longer fits; the next save is expected to
    // go through all the same.
    Write(Index(kind.index), ZOR_SerializeMapList(list));
    const QVariantMap second = kind.save(entry, true);
    EXPECT_EQ(second.value("complete_date").toString(), "2001-02-03 04:05:06");
    EXPECT_EQ(second.value("complete_uid").toString(), "earlier");
    // Saving as not complete empties the date and the user. A later complete save would therefore
    // record a new completion rather than bring back the earlier one.
    const QVariantMap third = kind.save(entry, false);
    EXPECT_EQ(third.value("is_completed").toInt(), 0);
    EXPECT_EQ(third.value("complete_date").toString(), "");
    EXPECT_EQ(third.value("complete_uid").toString(), "");
    // The returned map must equal the stored entry member for member, so a caller can go on with
    // it without reading the index again.
    EXPECT_EQ(Entries(kind.index).value(0), third);
    EXPECT_TRUE(kind.save(Map({{"taid", "missing"}}), true).isEmpty());
  }
}

TEST_F(RecordsTest, AppendAndRedoMakeNewEntriesEachTime) {
  struct Row {
    const char* tag;
    std::function<QVariantMap()> make;
    int action;
  };
  // "record_action" tells the kinds apart: 0 for the server's own record, 1 for an appended and 2
  // for a redone one.
  const Row rows[] = {
      {"append", [&] { return appendLocalTrialRecord(srv, user, project, "c9", trial, subject); }, 1},
      {"redo", [&] { return redoLocalTrialRecord(srv, user, project, "c9", trial, subject); }, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    // Each kind starts without an index, so the two entries counted below are its own.
    QFile::remove(Index("local_trial_records.json"));
    const QVariantMap one = row.make();
    QThread::msleep(3);  // names carry milliseconds
    const QVariantMap two = row.make();
    ASSERT_FALSE(one.isEmpty());
    ASSERT_FALSE(two.isEmpty());
    EXPECT_NE(one.value("taid"), two.value("taid"));
    EXPECT_NE(one.value("record_name"), two.value("record_name"));
    for (const QVariantMap& e : {one, two}) {
      EXPECT_EQ(e.value("record_action").toInt(), row.action);
      const QString name = e.value("record_name").toString();
      EXPECT_TRUE(QRegularExpression("^Adverse_\\d{17}$").match(name).hasMatch()) << name.toStdString();
      // The same instant as the creation time.
      const QString created = e.value("create_date").toString();
      // "Adverse_" has 8 characters, so mid(8) leaves the digits. A creation time of 2001-02-03
      // 04:05:06.007 without its separators is 20010203040506007, and the name must carry just
      // that.
      EXPECT_EQ(name.mid(8), QString(created).remove(QRegularExpression("[- :.]")));
      EXPECT_EQ(e.value("extra").toString(), "kept");
      EXPECT_EQ(e.value("tc_id").toString(), "c9");
    }
    const QList<QVariantMap> entries = Entries("local_trial_records.json");
    ASSERT_EQ(entries.size(), 2);
    // New entries go to the end of the index, in the order they were made.
    EXPECT_EQ(entries[0], one);
    EXPECT_EQ(entries[1], two);
  }
}

// ---- photos

TEST_F(RecordsTest, PhotoNameSuffixAndDeletion) {
  struct Row {
    const char* tag;
    QString path;
    const char* suffix;  // what "save_name" ends with after the ea_id
  };
  // The suffix is put in lower case and kept only if it consists of letters and digits; otherwise
  // the name ends in a bare ".". It is taken from the file name alone, so the dot in the folder
  // "a.b" doesn't count.
  const Row rows[] = {
      {"upper case", dir + "/in/photo.JPG", ".jpg"},
      {"no suffix", dir + "/in/photo", "."},
      {"dot in the folder", dir + "/in/a.b/photo", "."},
      {"suffix not letters and digits", dir + "/in/photo.j-g", "."},
      {"digits", dir + "/in/shot.MP4", ".mp4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    // The content differs from row to row, so a picture or MD5 mixed up with that of another row
    // would be noticed.
    Write(row.path, "JFIF" + QByteArray(row.tag));
    const QVariantMap e = addLocalImageRecord(srv, user, project, "c9", subject, trial, row.path);
    ASSERT_FALSE(e.isEmpty());
    EXPECT_EQ(e.value("save_name").toString(), e.value("ea_id").toString() + row.suffix);
    // The photo is moved, not copied: on success the source is gone, while a failed call leaves it
    // in place.
    EXPECT_FALSE(QFileInfo::exists(row.path));
    const QString picture = ZOR_GetImageFilePath(srv, user, project, e.value("save_name").toString(), false);
    EXPECT_EQ(Read(picture), "JFIF" + QByteArray(row.tag));
    EXPECT_EQ(e.value("att_file_md5").toString(), Md5("JFIF" + QByteArray(row.tag)));
    // The trial record's "name" and "record_name" are stored with the prefix "ref_", the names
    // that filterIndexEntries() compares. "taid" is that of the trial record; the picture itself
    // goes by "ea_id".
    EXPECT_EQ(e.value("ref_name").toString(), "Adverse");
    EXPECT_EQ(e.value("ref_record_name").toString(), "Adverse_1");
    EXPECT_EQ(e.value("taid").toString(), "srv-t1");
    EXPECT_EQ(e.value("gcp_form_type").toInt(), 3);
  }
  EXPECT_EQ(Entries("local_images.json").size(), 5);
  EXPECT_TRUE(addLocalImageRecord(srv, user, project, "c9", subject, trial, dir + "/in/gone.jpg").isEmpty());
}

// ---- upload successes

TEST_F(RecordsTest, MarkUploadedTakesTheMd5OfTheBytesSent) {
  const QByteArray sent = kPdf + "sent\n";
  const QByteArray later = kPdf + "edited during the upload\n";
  struct Row {
    const char* tag;
    bool giveSent;
    const QByteArray* fileNow;  // null: the file was deleted
    int modified;
    QString att, fresh;
  };
  // After an upload "att_file_md5" is the MD5 of the bytes sent and "new_md5" that of the file as
  // it is now; if they differ, the record stays modified. In the second row the file was edited
  // meanwhile, so the flag is 1 and the edit will not be missed. Without a sent MD5 the present
  // file is taken for the uploaded one, giving 0. A vanished file empties both, even though the
  // sent MD5 was given.
  const Row rows[] = {
      {"unchanged", true, &sent, 0, Md5(sent), Md5(sent)},
      {"changed during the upload", true, &later, 1, Md5(sent), Md5(later)},
      {"without the sent MD5", false, &later, 0, Md5(later), Md5(later)},
      {"file vanished", true, nullptr, 0, "", ""},
  };
  const QVariantMap record = AddRecord();
  ASSERT_FALSE(record.isEmpty());
  const QString file = ZOR_GetRecordFilePath(srv, user, project, record.value("taid").toString(), false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    Write(file, sent);
    // Saved anew for each row, so that a row starts from the entry as a save leaves it and not as
    // the row before marked it.
    ASSERT_FALSE(saveLocalRecord(srv, user, project, record, false).isEmpty());
    if (row.fileNow) {
      Write(file, *row.fileNow);
    } else {
      QFile::remove(file);
    }
    QVariantMap uploaded = Map({{"taid", record.value("taid")}});
    if (row.giveSent) uploaded["uploaded_md5"] = Md5(sent);
    const QVariantMap e = markLocalRecordUploaded(srv, user, project, uploaded);
    EXPECT_EQ(e.value("is_modified").toInt(), row.modified);
    EXPECT_EQ(e.value("att_file_md5").toString(), row.att);
    EXPECT_EQ(e.value("new_md5").toString(), row.fresh);
    EXPECT_EQ(Entries("local_records.json").value(0), e);
  }

  // A picture whose folder was removed: the folder is made again, MD5s "".
  Write(dir + "/p.png", "PNG");
  const QVariantMap image = addLocalImageRecord(srv, user, project, "c9", subject, trial, dir + "/p.png");
  ASSERT_FALSE(image.isEmpty());
  // Makes sure the clock moves on by a millisecond or more, since "modify_date" is expected to
  // differ below.
  QThread::msleep(2);
  // The picture is changed in place first: marking it takes the new MD5 from the file on disk and
  // leaves "att_file_md5" at the MD5 of the picture as it was added.
  Write(ZOR_GetImageFilePath(srv, user, project, image.value("save_name").toString(), false), "PNG rotated");
  const QVariantMap changed = markLocalImageRecordModified(srv, user, project, image);
  EXPECT_EQ(changed.value("new_md5").toString(), Md5("PNG rotated"));
  EXPECT_EQ(changed.value("att_file_md5").toString(), Md5("PNG"));
  EXPECT_NE(changed.value("modify_date"), image.value("modify_date"));
  QDir(dir + "/images").removeRecursively();
  const QVariantMap marked = markLocalImageRecordUploaded(srv, user, project, image);
  EXPECT_TRUE(QFileInfo(dir + "/images").isDir());
  EXPECT_EQ(marked.value("att_file_md5").toString(), "");
  EXPECT_EQ(marked.value("new_md5").toString(), "");
  removeLocalImageRecord(srv, user, project, image);
  EXPECT_TRUE(Entries("local_images.json").isEmpty());
  // Removing the last entry leaves an index with an empty list; the file itself stays.
  EXPECT_EQ(Read(Index("local_images.json")), "[]\n");
}

// ---- two threads on one project

TEST_F(RecordsTest, ChangeCyclesOfTwoThreadsLoseNothing) {
  // Each thread adds a record, saves it and removes it: 1,000 changes each.
  // A lost change shows as a save that finds no entry or an entry left over.
  std::atomic<int> failures{0};
  std::atomic<int> unparsable{0};
  // Captures by reference, so the worker has to be joined before the counters go out of scope.
  // Both threads run it on the same fixture and the same index.
  auto cycles = [&] {
    for (int i = 0; i < 334; ++i) {
      const QVariantMap e = AddRecord();
      // The save looks up the entry that this thread has just added. If the other thread wrote
      // back an older list in between, the entry would be missing and the save would return an
      // empty map.
      if (e.isEmpty() || saveLocalRecord(srv, user, project, e, i % 2 == 0).isEmpty()) ++failures;
      removeLocalRecord(srv, user, project, e);
      bool ok = false;
      // This read takes no part in any locking and may fall in the middle of the other thread's
      // change, so the index must be a complete array at every moment. "ok" is tested after the
      // call that sets it, as || evaluates from left to right.
      if (!Parse(Read(Index("local_records.json")), &ok).isArray() || !ok) ++unparsable;
    }
  };
  std::thread worker(cycles);
  cycles();
  worker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(unparsable.load(), 0);
  // Each thread has removed what it added, so any entry still here was put back by an outdated
  // write.
  EXPECT_EQ(Read(Index("local_records.json")), "[]\n");
}

// ---- audit log

TEST_F(RecordsTest, AuditLogGoesByAccountKind) {
  struct Row {
    int userType;
    QByteArray target;
  };
  // Kinds 0 and 2 share one address and its parameter names. Kind 1 has its own, where the token
  // is "sv_token" and the user is "id_card".
  const Row rows[] = {
      {0, "/qix/api/v1/gcp_system_log?token=tk&uid=u1&project_id=7"},
      {2, "/qix/api/v1/gcp_system_log?token=tk&uid=u1&project_id=7"},
      {1, "/orb/api/v1/gcp_sv_system_log?sv_token=tk&id_card=u1&project_id=7"},
  };
  server.SetRoute("/qix/api/v1/gcp_system_log", Answer(R"({"status":"success"})"));
  server.SetRoute("/orb/api/v1/gcp_sv_system_log", Answer(R"({"status":"success"})"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.userType);
    // The server keeps the requests of earlier rows, so the count is taken first to see that this
    // call sent exactly one.
    const int before = server.Requests().size();
    EXPECT_EQ(addAuditLog(srv, "tk", "u1", project, row.userType, "synchronize_system", "Sync", "started"), 0);
    const QList<TestRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.last().target, row.target);
    // Only the start of the body is fixed here; the closing "&" shows that more fields follow.
    EXPECT_TRUE(requests.last().body.startsWith("action_key=synchronize_system&action=Sync&desc=started&"));
  }
  // Replaces the earlier answer for this address. A reply that arrives but carries the status
  // "fail" must still give a negative result.
  server.SetRoute("/qix/api/v1/gcp_system_log", Answer(R"({"status":"fail"})"));
  EXPECT_LT(addAuditLog(srv, "tk", "u1", project, 0, "synchronize_system", "Sync", "finished"), 0);
}

}  // namespace
