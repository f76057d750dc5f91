// The navigation lists filled from a fixture project and the settings, and
// the hand-over of a project and of an opened record to the real reader.
#include <openssl/x509.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTreeWidget>

#include "app/offline/window/tests/record_test_support.h"
#include "app/offline/window/zor_dict_widget.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_seal.h"

namespace {

// Each test writes its fixture files and settings first, then makes the window and calls the load
// method under test, and finally compares the lists with the settings that were stored back.
class NavigationTest : public OfflineWindowTest {
 protected:
  void SetUp() override {
    OfflineWindowTest::SetUp();
    // A fixed screen is put in place before any window is made, so that the results do not hang on
    // the display of the machine running the tests.
    TestScreen::screen = QuillpadScreen{QSizeF(300, 200), QRect(0, 0, 1200, 700)};
    QuillpadSetScreenSource(&TestScreen::Get);
    RF_InstallSecurityLayer();
  }
  // The window goes first, because its reader holds certificates and seals that belong to the
  // security layer. The layer is removed only after that, and the base fixture last.
  void TearDown() override {
    window.reset();
    RF_RemoveSecurityLayer();
    OfflineWindowTest::TearDown();
  }
  // A window made after the fixture is in place; its lists filled again
  // by the test under `building`.
  Quillpad* Make() {
    // The fixture keeps ownership. The returned pointer is good until the next Make or the end of
    // the test.
    window = std::make_unique<Quillpad>();
    return window.get();
  }
  template <typename F>
  void Building(F f) {
    // The function runs at once between the two assignments, so a lambda may capture the test's
    // locals by reference. The flag is down again before the test checks anything.
    window->building = true;
    f();
    window->building = false;
  }
  // Collects the labels in display order, so that one comparison covers their number, wording and
  // order together.
  QStringList Texts(QComboBox* box) const {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  }
  std::unique_ptr<Quillpad> window;
};

TEST_F(NavigationTest, LaterProjectOfTheStoredIdIsCurrent) {
  FixtureProject::SignIn();
  // The id p1 stands at positions 0 and 2. A search that stops at the first match would select 0;
  // the test expects 2.
  FixtureProject::WriteUserFile("projects.json",
                                R"([{"project_id":"p1","STUDNAME":"First"},{"project_id":"p2","STUDNAME":"Second"},)"
                                R"({"project_id":"p1","STUDNAME":"Third"}])");
  Quillpad* w = Make();
  Building([&] { w->loadProjects(); });
  EXPECT_EQ(Texts(w->projectComboBox), (QStringList{"First", "Second", "Third"}));
  EXPECT_EQ(w->projectComboBox->currentIndex(), 2);
  EXPECT_EQ(FixtureProject::Get("project_id"), QStringLiteral("p1"));
  // No stored project: the first, and its id stored.
  FixtureProject::Set("project_id", QString());
  Building([&] { w->loadProjects(); });
  // With nothing stored there is no match to prefer, so position 0 is taken although the same id
  // appears again later. The setting is filled in as a side effect of loading.
  EXPECT_EQ(w->projectComboBox->currentIndex(), 0);
  EXPECT_EQ(FixtureProject::Get("project_id"), QStringLiteral("p1"));
  // Signed out: nothing.
  FixtureProject::Set("user", QString());
  Building([&] { w->loadProjects(); });
  // The file with three projects is still there, so the empty list comes from the missing user
  // alone, and the earlier items have been cleared.
  EXPECT_EQ(w->projectComboBox->count(), 0);
}

TEST_F(NavigationTest, CentresAreLabelledAndStoreTheirTcId) {
  FixtureProject::SignIn();
  FixtureProject::WriteProjectsAndSubjects();
  // The second centre is stored so that a match can be told from the fallback, which would select
  // the first.
  FixtureProject::Set("center_id", QStringLiteral("c2"));
  Quillpad* w = Make();
  Building([&] { w->loadCenters(); });
  EXPECT_EQ(Texts(w->centerComboBox), (QStringList{"01:North", "02:South"}));
  EXPECT_EQ(w->centerComboBox->currentIndex(), 1);
  EXPECT_EQ(FixtureProject::Get("center_id"), QStringLiteral("c2"));
  // An id that matches no centre selects the first one and overwrites the setting with c1, so the
  // box and the stored value agree again.
  FixtureProject::Set("center_id", QStringLiteral("gone"));
  Building([&] { w->loadCenters(); });
  EXPECT_EQ(w->centerComboBox->currentIndex(), 0);
  EXPECT_EQ(FixtureProject::Get("center_id"), QStringLiteral("c1"));
}

// One row describes a whole run: the signed-in user and the stored group going in, and the list,
// the selection and the setting expected afterwards.
struct GroupCase {
  // Handed to SignIn. The value 1 is the trial subject, whose groups are narrowed to its own; the
  // rows with 0 see all groups of the project.
  int userType;
  const char* stored;
  const char* projectGroups;  // the project's "trial_group"
  QStringList texts;
  int current;
  // Empty when the stored group is not among those offered, because loading then replaces the
  // setting.
  const char* storedAfter;
};

class GroupTest : public NavigationTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupTest, GroupsStartWithUngrouped) {
  // With "A;B" the items are Ungrouped at 0, A at 1 and B at 2, so a stored B selects 2. X is not
  // offered and falls back to 0. The trial subject sees only its own group A, so for it a stored B
  // is unknown as well and also ends at 0.
  const GroupCase c = GetParam();
  FixtureProject::SignIn(c.userType);
  FixtureProject::WriteProjectsAndSubjects();
  // Written after the standard fixture so that it replaces the project list and leaves the
  // subjects file as it was. In the other order the row's own groups would be lost.
  FixtureProject::WriteUserFile("projects.json", QByteArray(R"([{"project_id":"p1","trial_group":")") +
                                                     c.projectGroups + R"(","centers":[]}])");
  FixtureProject::Set("trial_group", QString::fromLatin1(c.stored));
  Quillpad* w = Make();
  Building([&] { w->loadGroups(); });
  EXPECT_EQ(Texts(w->groupComboBox), c.texts);
  EXPECT_EQ(w->groupComboBox->currentIndex(), c.current);
  // The label "Ungrouped" is only for display. The value behind it is an empty string, the same as
  // the setting stored for it.
  EXPECT_EQ(w->groupComboBox->itemData(0).toString(), QString());
  EXPECT_EQ(FixtureProject::Get("trial_group"), QString::fromLatin1(c.storedAfter));
}

// The trial subject is "site01": subject s2 by "id_card", in group A.
INSTANTIATE_TEST_SUITE_P(Groups, GroupTest,
                         ::testing::Values(GroupCase{0, "B", "A;B", {"Ungrouped", "A", "B"}, 2, "B"},
                                           GroupCase{0, "X", "A;B", {"Ungrouped", "A", "B"}, 0, ""},
                                           GroupCase{0, "A", "", {"Ungrouped"}, 0, ""},
                                           GroupCase{1, "B", "A;B", {"Ungrouped", "A"}, 0, ""}));

TEST_F(NavigationTest, SubjectButtonShowsTheStoredOrFirstSubject) {
  FixtureProject::SignIn();
  FixtureProject::WriteProjectsAndSubjects();
  FixtureProject::Set("dm_id", QStringLiteral("s2"));
  Quillpad* w = Make();
  // The stored s2 is not the first subject, so showing Bob proves that the setting was followed.
  Building([&] { w->loadCurrentSubject(); });
  EXPECT_EQ(w->btnSwitchSubject->text(), QStringLiteral("[002]Bob"));
  // The button carries the whole subject as a property, so other code can read its id without
  // taking the label apart.
  EXPECT_EQ(w->btnSwitchSubject->property("subject").toMap().value("dm_id").toString(), QStringLiteral("s2"));
  // A subject of another centre is not offered: the first of this one.
  FixtureProject::Set("dm_id", QStringLiteral("s3"));
  Building([&] { w->loadCurrentSubject(); });
  EXPECT_EQ(w->btnSwitchSubject->text(), QStringLiteral("[001]Ann"));
  // Falling back also rewrites the setting. Otherwise s3 would stay stored while the button shows
  // s1.
  EXPECT_EQ(FixtureProject::Get("dm_id"), QStringLiteral("s1"));
  // No subject in the group.
  FixtureProject::Set("trial_group", QStringLiteral("Z"));
  Building([&] { w->loadCurrentSubject(); });
  // With no subject to offer, the label, the property and the stored id are emptied together, so
  // nothing of the former subject remains.
  EXPECT_TRUE(w->btnSwitchSubject->text().isEmpty());
  EXPECT_TRUE(w->btnSwitchSubject->property("subject").toMap().isEmpty());
  EXPECT_EQ(FixtureProject::Get("dm_id"), QString());
}

TEST_F(NavigationTest, TrialSubjectIsFoundByIdCardOrGetsTheFirst) {
  FixtureProject::SignIn(1);
  FixtureProject::WriteProjectsAndSubjects();
  Quillpad* w = Make();
  // The groups are loaded before the subject. For a trial subject both follow from the signed-in
  // user, and at the end the group box and the button have to agree.
  Building([&] {
    w->loadGroups();
    w->loadCurrentSubject();
  });
  // The signed-in name site01 equals the "id_card" of s2, so Bob is chosen although Ann is listed
  // before him.
  EXPECT_EQ(w->btnSwitchSubject->text(), QStringLiteral("[002]Bob"));
  EXPECT_EQ(w->groupComboBox->currentText(), QStringLiteral("A"));
  EXPECT_EQ(FixtureProject::Get("dm_id"), QStringLiteral("s2"));
  // Not listed by "id_card": still the first subject, of any centre.
  FixtureProject::WriteProjectFile("subjects.json",
                                   R"([{"dm_id":"s9","AD":"009","NAME":"Zed","tc_id":"c2","id_card":"other"}])");
  Building([&] { w->loadCurrentSubject(); });
  EXPECT_EQ(w->btnSwitchSubject->text(), QStringLiteral("[009]Zed"));
}

// The first three entries share one label but differ in their group: empty, A, and none given. The
// last one gives its number as a string where the others use a number, so both forms are read.
const QByteArray kContents =
    R"([{"wc_id":"w1","VISITNUM":1,"VISITNAME":"Screening","trial_group":""},)"
    R"({"wc_id":"w2","VISITNUM":1,"VISITNAME":"Screening","trial_group":"A"},)"
    R"({"wc_id":"w3","VISITNUM":1,"VISITNAME":"Screening"},)"
    R"({"wc_id":"w4","VISITNUM":2,"VISITNAME":"Baseline","trial_group":"B"},)"
    R"({"wc_id":"w5","VISITNUM":3,"VISITNAME":"Week 4"},)"
    R"({"wc_id":"w6","VISITNUM":1,"VISITNAME":"Screening"},)"
    R"({"wc_id":"w7","VISITNUM":"999","VISITNAME":"Last"}])";

TEST_F(NavigationTest, VisitsMergeAdjacentLabelsAndEndWithTheFixedKinds) {
  FixtureProject::SignIn();
  FixtureProject::WriteProjectsAndSubjects();
  FixtureProject::WriteProjectFile("trial_contents.json", kContents);
  // Stored as text although the contents file has the number 3, so the comparison has to work
  // across the two types.
  FixtureProject::Set("visit", QStringLiteral("3"));
  Quillpad* w = Make();
  Building([&] { w->loadVisits(); });
  // w4 is of group B; w6 repeats a label after another one.
  EXPECT_EQ(Texts(w->visitComboBox), (QStringList{"V1~Screening", "V3~Week 4", "V1~Screening", "VL~Last",
                                                  "Special event", "Flup form", "Record form", "Image record"}));
  // Entries w1 to w3 become one item at 0, w4 is left out, and w5 follows at 1, which is the
  // stored visit. w6 is not joined to the first item, because w5 stands between them.
  EXPECT_EQ(w->visitComboBox->currentIndex(), 1);
  EXPECT_EQ(w->visitComboBox->itemData(3).toString(), QStringLiteral("999"));
  const QStringList kinds = {"form_se", "form_flup", "form_record", "image_record"};
  // The fixed kinds follow the four visits, at positions 4 to 7. Their data are the identifiers
  // that are also stored as the current visit, independent of the visible label.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w->visitComboBox->itemData(4 + i).toString(), kinds[i]);
  EXPECT_EQ(FixtureProject::Get("visit"), QStringLiteral("3"));
}

// The parameter is the user type passed to SignIn, so the same expectation is checked on the long
// list and on the trial subject's short one.
class ImageVisitTest : public NavigationTest, public ::testing::WithParamInterface<int> {};

TEST_P(ImageVisitTest, StoredImageRecordSelectsTheLastItem) {
  FixtureProject::SignIn(GetParam());
  FixtureProject::WriteProjectsAndSubjects();
  FixtureProject::WriteProjectFile("trial_contents.json", kContents);
  FixtureProject::Set("visit", QStringLiteral("image_record"));
  Quillpad* w = Make();
  Building([&] { w->loadVisits(); });
  // Stops before count() - 1 is used on a list too short to mean anything.
  ASSERT_GE(w->visitComboBox->count(), 2);
  EXPECT_EQ(w->visitComboBox->currentIndex(), w->visitComboBox->count() - 1);
  EXPECT_EQ(w->visitComboBox->currentText(), QStringLiteral("Image record"));
  // The trial subject gets none of the visits from the contents file, only these two fixed kinds,
  // so its last item is at position 1.
  if (GetParam() == 1) {
    EXPECT_EQ(Texts(w->visitComboBox), (QStringList{"Flup form", "Image record"}));
  }
  EXPECT_EQ(FixtureProject::Get("visit"), QStringLiteral("image_record"));
}

INSTANTIATE_TEST_SUITE_P(Users, ImageVisitTest, ::testing::Values(0, 1));

// A missing store gives -1, which keeps it apart from an empty one with 0. The object list still
// belongs to the store and is not freed here.
int StoreSize(X509_STORE* store) { return store ? sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) : -1; }

TEST_F(NavigationTest, ProjectReachesTheReader) {
  FixtureProject::SignIn();
  FixtureProject::WriteProjectsAndSubjects();
  FixtureProject::WriteUserFile("user.json", R"({"real_name":"Dr. Site One"})");
  const QByteArray ca = TestCertificatePem("Trial CA");
  // Two certificates follow one another in the same file, so a reader that stops after the first
  // would leave a count of one below.
  FixtureProject::WriteUserFile("cacert.pem", ca + TestCertificatePem("Second CA"));
  const QByteArray mine = TestCertificatePem("Site One Seal");
  FixtureProject::WriteUserFile("site01.pem", mine);
  // The length is given because the fourth byte is zero, and a plain literal would end there. Four
  // bytes and the nine characters of text make 13, the size checked on the seal later. The content
  // is no real key file, so the seal is made without opening it.
  FixtureProject::WriteUserFile("site01.pfx", QByteArray("\x30\x82\x01\x00 key file", 13));
  FixtureProject::WriteProjectFile("data_spec.json",
                                   R"({"data_check_list":[],"initialize_script":{"script":"spec init"}})");
  FixtureProject::WriteProjectFile("dictionary.json",
                                   R"([{"name":"SEX","item":"Male"},{"name":"SEX","item":"Female"},)"
                                   R"({"name":"ROUTE","item":"Oral"}])");
  Quillpad* w = Make();
  VellumReader* reader = w->reader;
  // An older store and an older seal, both to go.
  X509_STORE* old = reader->GetX509Store();
  ASSERT_NE(old, nullptr);
  CRF_SealStore* seals = reader->GetCertificateStore();
  ASSERT_NE(seals, nullptr);
  // The old seal is there to be removed. If the project's seal were merely added, the list below
  // would hold two names. The 8 is the length of the text in characters.
  seals->Add(new CRF_Seal(vl_widestring::construct(u"Old seal", 8), RF_SEAL_DELIVERED));

  Building([&] { w->applyProjectToReader(); });
  // The reader is given the bare host name, without a scheme in front.
  EXPECT_EQ(QString::fromUtf16(reader->server.c_str(), reader->server.get_length()), QStringLiteral("trial.example.org"));
  EXPECT_EQ(QString::fromUtf16(reader->userId.c_str(), reader->userId.get_length()), QStringLiteral("site01"));
  EXPECT_EQ(QString::fromUtf16(reader->userName.c_str(), reader->userName.get_length()), QStringLiteral("Dr. Site One"));
  // A fresh store with the two certificates of the file.
  EXPECT_EQ(StoreSize(reader->GetX509Store()), 2);
  CRF_TrustStore trust(reader->GetX509Store());
  EXPECT_NE(trust.FindByCommonName(vl_widestring::construct(u"Trial CA", 8)), nullptr);
  // The user's seal alone, named by its certificate.
  const std::vector<vl_widestring> names = reader->GetCertificateStore()->GetNames();
  // An ASSERT, because the next line takes the first name and would read past the end of an empty
  // list.
  ASSERT_EQ(names.size(), 1u);
  CRF_Seal* seal = reader->GetCertificateStore()->Find(names[0]);
  ASSERT_NE(seal, nullptr);
  // Name and label both come from the certificate's common name, while the owner is the signed-in
  // user. The file name site01.pem does not appear in either.
  EXPECT_EQ(QString::fromUtf16(seal->name.c_str(), seal->name.get_length()), QStringLiteral("Site One Seal"));
  EXPECT_EQ(QString::fromUtf16(seal->label.c_str(), seal->label.get_length()), QStringLiteral("Site One Seal"));
  EXPECT_EQ(QString::fromUtf16(seal->owner.c_str(), seal->owner.get_length()), QStringLiteral("site01"));
  EXPECT_EQ(seal->kind, RF_SEAL_DELIVERED);
  EXPECT_EQ(seal->key_file_bytes.size, 13u);
  // Data specification and dictionaries.
  EXPECT_EQ(QString::fromUtf16(reader->dataSpec->initializeScript.c_str(), reader->dataSpec->initializeScript.get_length()),
            QStringLiteral("spec init"));
  // Checked before at(), which throws when the key is missing.
  ASSERT_EQ(reader->dataSpec->optionLists.count(u"SEX"), 1u);
  EXPECT_EQ(reader->dataSpec->optionLists.at(u"SEX").size(), 2u);
  // Three entries make two top-level items, since both SEX entries belong to one dictionary. The
  // same file thus fills the reader's option lists and the tree in the window.
  EXPECT_EQ(w->dictWidget->treeWidget()->topLevelItemCount(), 2);

  // Another dictionary set replaces the first everywhere.
  FixtureProject::WriteProjectFile("dictionary.json", R"([{"name":"UNIT","item":"mg"}])");
  Building([&] { w->applyProjectToReader(); });
  // Applying again on the same window has to start from empty lists. If the new entries were
  // merged in, SEX would remain here and the tree would show three items.
  EXPECT_EQ(reader->dataSpec->optionLists.count(u"SEX"), 0u);
  EXPECT_EQ(w->dictWidget->treeWidget()->topLevelItemCount(), 1);
  EXPECT_EQ(w->dictWidget->treeWidget()->topLevelItem(0)->text(0), QStringLiteral("UNIT"));
}

struct SealCase {
  // Without pem the certificate file is not written at all, while without pfx the key file is
  // written but empty. The third flag decides whether the certificate file holds a certificate or
  // plain text.
  bool pem, pfx, readable;
};

class UserSealTest : public NavigationTest, public ::testing::WithParamInterface<SealCase> {};

TEST_P(UserSealTest, SealOnlyWhenBothFilesHaveContent) {
  const SealCase c = GetParam();
  FixtureProject::SignIn();
  FixtureProject::WriteProjectsAndSubjects();
  if (c.pem) FixtureProject::WriteUserFile("site01.pem", c.readable ? TestCertificatePem("Mine") : "not a pem");
  // The file exists in all four cases, so finding it is not enough: its content has to be looked
  // at.
  FixtureProject::WriteUserFile("site01.pfx", c.pfx ? QByteArray("key") : QByteArray());
  Quillpad* w = Make();
  Building([&] { w->applyProjectToReader(); });
  // Only the first row meets all three conditions and gives one seal. The other rows leave out one
  // condition apiece and have to give none.
  EXPECT_EQ(w->reader->GetCertificateStore()->GetNames().size(), (c.pem && c.pfx && c.readable) ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, UserSealTest,
                         ::testing::Values(SealCase{true, true, true}, SealCase{true, false, true},
                                           SealCase{false, true, true}, SealCase{true, true, false}));

TEST_F(NavigationTest, RecordFieldMappingAndSubjectsReachTheReader) {
  FixtureProject::SignIn();
  FixtureProject::WriteProjectsAndSubjects();
  Quillpad* w = Make();
  const QVariantMap project = {{"project_id", "p1"}, {"STUDNAME", "Study One"}};
  const QVariantMap centre = {{"tc_id", "c1"}, {"CENTNAME", "North"}};
  const QVariantMap subject = {{"dm_id", "s1"}, {"NAME", "Ann"}};
  const QVariantMap item = {{"VISITNUM", "3"}, {"VISITNAME", "Week 4"}, {"period", "2"}, {"period_name", "Cycle 2"}};
  // The values are passed in directly, so the result does not depend on what the lists of the
  // window currently have selected.
  w->applyRecordFieldMapping(project, centre, QStringLiteral("A"), subject, item);
  const QJsonObject mapping = QJsonDocument::fromJson(w->reader->globalData.toUtf8()).object();
  EXPECT_EQ(mapping.size(), 53);
  const QJsonArray subjects = QJsonDocument::fromJson(w->reader->subjectList.toUtf8()).array();
  // All three subjects of the fixture are handed over, although the call names only s1 as the
  // current one.
  ASSERT_EQ(subjects.size(), 3);
  for (const QJsonValue& value : subjects) {
    const QJsonObject one = value.toObject();
    // The visit comes from the item and is copied into each subject. The two period values cross
    // over in name: "period_name" arrives as the dosing period and "period" as the index.
    EXPECT_EQ(one.value("dm_VISITNUM").toString(), QStringLiteral("3"));
    EXPECT_EQ(one.value("dm_VISITNAME").toString(), QStringLiteral("Week 4"));
    EXPECT_EQ(one.value("dm_DosingPeriod").toString(), QStringLiteral("Cycle 2"));
    EXPECT_EQ(one.value("dm_PeriodIndex").toString(), QStringLiteral("2"));
  }
}

}  // namespace

namespace {

TEST(TrustStorePem, AddsEveryCertificateAndNothingOfUnreadableBytes) {
  X509_STORE* store = X509_STORE_new();
  // The wrapper works on the store made above, so the certificates it adds can be counted there
  // directly.
  CRF_TrustStore trust(store);
  EXPECT_EQ(trust.AddPemData(QByteArray()), 0);
  // The frame is correct but the body cannot be decoded, which is a different way to fail from the
  // plain text below, where no frame is found. Both add nothing and return 0.
  EXPECT_EQ(trust.AddPemData("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n"), 0);
  EXPECT_EQ(trust.AddPemData("plain text"), 0);
  // The return value is the number added, here two, despite the extra line break between the
  // certificates.
  EXPECT_EQ(trust.AddPemData(TestCertificatePem("One") + "\n" + TestCertificatePem("Two")), 2);
  EXPECT_EQ(StoreSize(store), 2);
  // Without a store there is nowhere to add to, so even a good certificate gives 0.
  EXPECT_EQ(CRF_TrustStore(nullptr).AddPemData(TestCertificatePem("Three")), 0);
  X509_STORE_free(store);
}

}  // namespace
