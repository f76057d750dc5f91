/*
 * Checks the single rules an update rests on, without a server or a window: how versions compare,
 * which paths and digests are accepted, how a description is read, and how files are written and
 * signatures verified. The table tests take their cases from row structs, so a new case is one
 * more row in the matching instantiation. The others build their input in place, in a temporary
 * folder where files are needed. No test depends on another or on the order they run in.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "app/browser/update/zor_update.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_planted_link.h"

// The expected value is 1 if a is the higher version, -1 if b is, and 0 if they are equal. The
// test compares for exactly these numbers, not just for the sign.
struct VersionRow {
  const char* a;
  const char* b;
  int expected;
};

class CompareVersionTable : public ::testing::TestWithParam<VersionRow> {};

// Every row is also compared with its sides swapped and must give the negated result, so a case
// needs to be listed in one direction only.
TEST_P(CompareVersionTable, ComparesPartByPartAsNumbers) {
  EXPECT_EQ(CompareVersionText(QString::fromLatin1(GetParam().a), QString::fromLatin1(GetParam().b)),
            GetParam().expected);
  EXPECT_EQ(CompareVersionText(QString::fromLatin1(GetParam().b), QString::fromLatin1(GetParam().a)),
            -GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CompareVersionTable,
                         ::testing::Values(VersionRow{"1.0.0.10", "1.0.0.9", 1}, VersionRow{"1.0", "1.0.0.0", 0},
                                           VersionRow{"2", "1.9.9.9", 1}, VersionRow{"1.x.3", "1.0.3", 0},
                                           VersionRow{"1.0.0.1", "1.0.0.1b", 1},
                                           // Unequal lengths: the missing parts count as 0.
                                           VersionRow{"1.2", "1.2.1", -1}, VersionRow{"1.2.0", "1.2", 0},
                                           VersionRow{"1.2.0.1", "1.2", 1},
                                           // Leading zeros, empty parts and an empty text.
                                           VersionRow{"01.002", "1.2", 0}, VersionRow{"1.10", "1.9", 1},
                                           VersionRow{"1..2", "1.0.2", 0}, VersionRow{"1.2.", "1.2", 0},
                                           VersionRow{"", "0.0", 0}, VersionRow{"", "0.1", -1}));

struct PathRow {
  const char* path;
  bool accepted;
};

class UpdatePathTable : public ::testing::TestWithParam<PathRow> {};

// An accepted path comes back unchanged behind the folder and a slash. A refused one gives an
// empty result together with a reason, which the caller can show.
TEST_P(UpdatePathTable, StaysBelowTheUpdateFolder) {
  const QString folder = QStringLiteral("/home/u/.local/share/MORROW/Corvid/update");
  QString reason;
  const QString local = ResolveUpdatePath(folder, QString::fromLatin1(GetParam().path), &reason);
  if (GetParam().accepted) {
    EXPECT_EQ(local, folder + QLatin1Char('/') + QString::fromLatin1(GetParam().path));
  } else {
    EXPECT_TRUE(local.isEmpty()) << local.toStdString();
    EXPECT_FALSE(reason.isEmpty());
  }
}

// "a/../../x" goes down one level and up two, so it ends outside the folder although it starts
// with a harmless name. "./a" and "a/" would stay inside and are refused all the same: a dot part
// or an empty part is not accepted anywhere in a path.
INSTANTIATE_TEST_SUITE_P(Rows, UpdatePathTable,
                         ::testing::Values(PathRow{"update", true}, PathRow{"plugins/libnp.so", true},
                                           PathRow{"../x", false}, PathRow{"/abs", false}, PathRow{"a\\b", false},
                                           PathRow{"c:x", false}, PathRow{"a//b", false}, PathRow{"", false},
                                           PathRow{"a/../../x", false}, PathRow{"./a", false},
                                           PathRow{"a/", false}));

// Blanks around the version are trimmed and unknown elements are passed over, also between the
// file records. Digests keep the case in which they were written, so comparing them has to ignore
// it.
TEST(UpdateDescription, ReadsVersionAndFileRecordsAndRefusesNonXml) {
  UpdateDescription description;
  ASSERT_TRUE(description.Parse(
      "<?xml version=\"1.0\"?><update><app><version> 1.2.0.3 </version></app><other/>"
      "<files><file path=\"update\" version=\"20261219120000\" size=\"12\" md5=\"AB\" sha256=\"cd\"/>"
      "<skip/><file path=\"b/c\"/></files></update>"));
  EXPECT_EQ(description.appVersion(), QStringLiteral("1.2.0.3"));
  ASSERT_EQ(description.files().size(), 2);
  EXPECT_EQ(description.files()[0].path, QStringLiteral("update"));
  EXPECT_EQ(description.files()[0].size, 12);
  EXPECT_EQ(description.files()[0].md5, QStringLiteral("AB"));
  EXPECT_EQ(description.files()[0].sha256, QStringLiteral("cd"));
  // The second record has only a path; a missing size reads as 0 and does not make the parse fail.
  EXPECT_EQ(description.files()[1].size, 0);
  EXPECT_FALSE(description.Parse("not xml at all"));
  EXPECT_FALSE(description.Parse(""));
  ASSERT_TRUE(description.Parse("<update><files/></update>"));
  EXPECT_TRUE(description.appVersion().isEmpty());
}

TEST(UpdateDigests, Sha256DecidesAndAnUpperCaseMd5Matches) {
  const QByteArray bytes = "the updater";
  UpdateFileRecord record;
  record.path = QStringLiteral("update");
  // The sha256 is given in upper case and the md5 is still unset: the first match shows that case
  // does not matter and that an md5 is not required.
  record.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
  EXPECT_TRUE(UpdateBytesMatch(record, bytes));
  record.md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
  EXPECT_TRUE(UpdateBytesMatch(record, bytes));
  EXPECT_FALSE(UpdateBytesMatch(record, bytes + "!"));
  // An md5 that is listed has to fit as well; a wrong one fails the match even though the sha256
  // is right.
  record.md5 = QStringLiteral("00000000000000000000000000000000");
  EXPECT_FALSE(UpdateBytesMatch(record, bytes));
  record.md5.clear();
  // Without a sha256 there is nothing to decide by, so the record is malformed and even the right
  // bytes do not match.
  record.sha256.clear();
  QString reason;
  EXPECT_FALSE(UpdateRecordDigestsWellFormed(record, &reason));
  EXPECT_FALSE(UpdateBytesMatch(record, bytes));
}

TEST(WriteUpdateFile, ReplacesThroughARenameAndSetsTheStamp) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/sub/folder/file.bin");
  // The folders "sub" and "folder" do not exist yet, so the first write has to create them. The
  // second write finds the file in place and must replace it.
  ASSERT_TRUE(WriteUpdateFile(path, "first", QString()));
  ASSERT_TRUE(WriteUpdateFile(path, "second", QStringLiteral("20240102030405")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "second");
  EXPECT_EQ(QFileInfo(path).lastModified(), QDateTime::fromString(QStringLiteral("20240102030405"),
                                                                   QStringLiteral("yyyyMMddHHmmss")));
  // No temporary file may stay behind after the rename. Hidden files are listed too, since a
  // leftover with a leading dot would otherwise go unnoticed.
  EXPECT_EQ(QDir(dir.path() + QStringLiteral("/sub/folder")).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("file.bin")});
}

// The stamp is the listed version, "yyyyMMddHHmmss": fourteen digits of a
// real moment. Anything else (shorter, longer, empty, out of range, with
// separators) leaves the file the time of its writing.
struct StampRow {
  const char* stamp;
  const char* time;  // the file's time as "yyyy-MM-dd HH:mm:ss", empty for the time of writing
};
// GoogleTest finds this by its name and uses it to show the stamp of a failing row; without it the
// row would be printed as raw bytes.
void PrintTo(const StampRow& row, std::ostream* os) { *os << '"' << row.stamp << '"'; }

class UpdateFileStamp : public testing::TestWithParam<StampRow> {};

TEST_P(UpdateFileStamp, SetsTheFilesTimeOnlyFromAWholeStamp) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("file.bin"));
  // Five seconds of slack allow for file systems that store times coarsely. A refused stamp that
  // was applied after all would give a date years back and fail the comparison.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
  ASSERT_TRUE(WriteUpdateFile(path, "bytes", QString::fromLatin1(GetParam().stamp)));
  const QDateTime written = QFileInfo(path).lastModified();
  if (*GetParam().time)
    EXPECT_EQ(written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(), std::string(GetParam().time));
  else
    EXPECT_GE(written, before) << written.toString(Qt::ISODate).toStdString();
  EXPECT_EQ(VL_FileBytes(path), "bytes");
}

// The refused stamps have 13 and 15 digits, month 13, day 32, separators, and a letter in place of
// the first digit.
INSTANTIATE_TEST_SUITE_P(Rows, UpdateFileStamp,
                         testing::Values(StampRow{"20240102030405", "2024-01-02 03:04:05"},
                                         StampRow{"19991231235959", "1999-12-31 23:59:59"},
                                         StampRow{"", ""}, StampRow{"2024010203040", ""},
                                         StampRow{"202401020304050", ""}, StampRow{"20241302030405", ""},
                                         StampRow{"20240132030405", ""}, StampRow{"2024-01-02 03:04", ""},
                                         StampRow{"x0240102030405", ""}));

// A link planted at the name of a file the update writes (its folder is in
// the data folder) is replaced: its target keeps its bytes.
class WriteUpdateFileOverALink : public testing::TestWithParam<VL_LinkKind> {};

// Writing through the link would change the victim, while a rename replaces only the name. For a
// hard link the victim's bytes are the telling check, because isSymLink does not recognise one.
TEST_P(WriteUpdateFileOverALink, ReplacesTheLinkAndLeavesItsTargetAlone) {
  QTemporaryDir dir;
  const QString victim = dir.filePath(QStringLiteral("victim.txt"));
  const QString path = dir.filePath(QStringLiteral("update.xml"));
  ASSERT_TRUE(VL_PlantLink(GetParam(), victim, path, "the victim's own bytes"));
  ASSERT_TRUE(WriteUpdateFile(path, "new", QStringLiteral("20240102030405")));
  EXPECT_EQ(VL_FileBytes(victim), "the victim's own bytes");
  EXPECT_FALSE(QFileInfo(path).isSymLink());
  EXPECT_EQ(VL_FileBytes(path), "new");
  // The time must not reach the victim either. Both names of a hard link share one time, so
  // setting it before the link is replaced would show here.
  EXPECT_NE(QFileInfo(victim).lastModified(),
            QDateTime::fromString(QStringLiteral("20240102030405"), QStringLiteral("yyyyMMddHHmmss")));
}

INSTANTIATE_TEST_SUITE_P(Links, WriteUpdateFileOverALink, testing::Values(VL_LinkKind::symbolic, VL_LinkKind::hard));

TEST(UpdateSignature, VerifiesAnOpensslSignatureOverTheDescriptionOnly) {
  VL_REQUIRE_TOOL("openssl");
  QTemporaryDir dir;
  auto run = [&](const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
  };
  const QByteArray xml = "<update><app><version>2</version></app></update>";
  QFile data(dir.path() + QStringLiteral("/update.xml"));
  ASSERT_TRUE(data.open(QIODevice::WriteOnly));
  data.write(xml);
  data.close();
  // Each round overwrites the key and signature files of the one before, so the files are opened
  // anew inside the loop. The signed data stays the same for both kinds of key.
  for (const char* kind : {"rsa", "ec"}) {
    const QStringList keygen = QString::fromLatin1(kind) == QLatin1String("rsa")
                                   ? QStringList{"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                                                 "-out", "key.pem"}
                                   : QStringList{"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                                                 "-out", "key.pem"};
    ASSERT_TRUE(run(keygen));
    ASSERT_TRUE(run({"pkey", "-in", "key.pem", "-pubout", "-out", "pub.pem"}));
    ASSERT_TRUE(run({"dgst", "-sha256", "-sign", "key.pem", "-out", "update.xml.sig", "update.xml"}));
    QFile pub(dir.path() + QStringLiteral("/pub.pem")), sig(dir.path() + QStringLiteral("/update.xml.sig"));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly) && sig.open(QIODevice::ReadOnly));
    const QByteArray key = pub.readAll(), signature = sig.readAll();
    EXPECT_TRUE(VerifyUpdateSignature(xml, signature, key)) << kind;
    // One added blank is enough to break the signature. A missing signature and a key that cannot
    // be read must also give false, so a caller needs no separate check for them.
    EXPECT_FALSE(VerifyUpdateSignature(xml + " ", signature, key)) << kind;
    EXPECT_FALSE(VerifyUpdateSignature(xml, QByteArray(), key)) << kind;
    EXPECT_FALSE(VerifyUpdateSignature(xml, signature, "not a key")) << kind;
  }
}
