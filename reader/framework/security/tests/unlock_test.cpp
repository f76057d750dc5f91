// Unlocking seals: PKCS#12 files of old and new tools, the caching rules, the
// prompt sequence, token PIN handling (SoftHSM2 and the double), the host
// event, and the geometry of the default prompts.
#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "seal_test_support.h"
#include "security_test_support.h"

using namespace sec_test;

namespace {

// Returns a raw pointer, and the callers differ in what they do with it: the PKCS#12 test wraps it
// in a unique_ptr, the caching test hands it to the reader's store. The default name is the one
// the caching test expects in its event.
CRF_Seal* local_seal(const QString& pfx_path, const QString& name = "valid") {
  auto* seal = new CRF_Seal(wide(name), RF_SEAL_LOCAL);
  const QByteArray bytes = read_file(pfx_path);
  seal->key_file_bytes.append_bytes(bytes.constData(), static_cast<uint32_t>(bytes.size()));
  return seal;
}

// Global because a Qt message handler is a plain function without a context argument. It keeps its
// lines between uses, so a test clears it before installing capture.
QStringList debug_lines;
void capture(QtMsgType, const QMessageLogContext&, const QString& text) { debug_lines << text; }

}  // namespace

class Unlock : public pki_test {
 public:
  void SetUp() override {
    pki_test::SetUp();
    // A fatal failure or skip in the base SetUp returns from that function alone, so it has to be
    // checked here before pki and data are used.
    if (HasFatalFailure() || IsSkipped()) return;
    pfx = data->path() + "/valid.pfx";
    ASSERT_TRUE(make_pfx(*pki, "valid", "right", false, pfx));
  }
  // Path of a key file made anew for each test in the current, non-legacy format; its password is
  // "right".
  QString pfx;
};

TEST_F(Unlock, Pkcs12FromLegacyAndCurrentTools) {
  for (bool legacy : {true, false}) {
    const QString path = data->path() + (legacy ? "/legacy.pfx" : "/aes.pfx");
    // The non-ASCII letter is deliberate. PKCS#12's own key derivation works on a UTF-16 form of
    // the password, so a wrong conversion would fail here while a plain ASCII password would hide
    // it.
    ASSERT_TRUE(make_pfx(*pki, "seal", "pässwort", legacy, path));
    std::unique_ptr<CRF_Seal> seal(local_seal(path, "seal"));
    // The wrong password comes first on the same object: it must leave no key behind and must not
    // spoil the correct attempt that follows.
    EXPECT_FALSE(seal->OpenPfx("wrong")) << legacy;
    EXPECT_EQ(seal->private_key, nullptr);
    EXPECT_TRUE(seal->OpenPfx("pässwort")) << legacy;
    ASSERT_TRUE(seal->private_key && seal->certificate);
    // Having both parts is not enough; this proves that the certificate belongs to the key.
    EXPECT_EQ(X509_check_private_key(seal->certificate, seal->private_key), 1);
    EXPECT_TRUE(seal->VerifyPassword("pässwort"));
  }
  // A seal without key file bytes cannot be opened by any password, so Unlock gives false without
  // troubling the user with a prompt.
  std::unique_ptr<CRF_Seal> empty(new CRF_Seal(wide("none"), RF_SEAL_LOCAL));
  EXPECT_FALSE(empty->VerifyPassword("x"));
  fake_seal_reader reader;
  EXPECT_FALSE(empty->Unlock(&reader, nullptr));
  EXPECT_TRUE(reader.prompts.prompts.isEmpty());
}

TEST_F(Unlock, CachingRulesAndPrompts) {
  // Outside client mode the cache is read and written even with both flags off. In client mode
  // cache_own governs the user's own seals and cache_others the rest; where the flag is off, a
  // stored "right" is not used and is gone afterwards. The event goes out after a prompted
  // password worked, not after one from the cache.
  struct row {
    const char* name;
    bool client;
    bool own;
    bool cache_own;
    bool cache_others;
    // Password put into the store before Unlock; an empty string stands for none.
    const char* cached;
    std::vector<const char*> answers;  // nullptr cancels
    bool opened;
    // Three wrong answers end the attempt. A cancel ends it at once, so the row {nullptr, "right"}
    // counts 1 prompt and its second answer stays unused.
    int prompts;
    const char* cached_after;
    bool event;
  } rows[] = {
      {"outside client mode: the cache first", false, false, false, false, "right", {}, true, 0, "right", false},
      {"outside client mode: a prompt is cached", false, false, false, false, "", {"right"}, true, 1, "right", true},
      {"client, flags off: always prompts", true, true, false, false, "right", {"right"}, true, 1, "", true},
      {"client, own seal cached", true, true, true, false, "right", {}, true, 0, "right", false},
      {"client, other's seal not cached", true, false, true, false, "right", {"right"}, true, 1, "", true},
      {"client, other's seal cached", true, false, false, true, "", {"wrong", "right"}, true, 2, "right", true},
      {"three wrong", false, true, true, true, "", {"a", "b", "c"}, false, 3, "", false},
      {"cancelled", false, true, true, true, "", {nullptr, "right"}, false, 1, "", false},
  };
  for (const row& r : rows) {
    host.client_mode = r.client;
    fake_seal_reader reader;
    reader.user = "u1";
    reader.cache_own = r.cache_own;
    reader.cache_others = r.cache_others;
    CRF_Seal* seal = local_seal(pfx);
    // Ownership is decided by comparing this with reader.user, which is "u1" in each row.
    seal->owner = wide(r.own ? "u1" : "u2");
    reader.store.Add(seal);
    // The cache is keyed by the seal's name, so the name must be the same here and in the lookup
    // after Unlock.
    reader.store.SetCachedPassword(seal->name, r.cached);
    for (const char* answer : r.answers) reader.prompts.answer(answer);

    EXPECT_EQ(seal->Unlock(&reader, nullptr), r.opened) << r.name;
    EXPECT_EQ(reader.prompts.prompts.size(), r.prompts) << r.name;
    EXPECT_EQ(reader.store.GetCachedPassword(seal->name), r.cached_after) << r.name;
    // An ASSERT, since the next lines read the first event.
    ASSERT_EQ(reader.events.size(), r.event ? 1u : 0u) << r.name;
    if (r.event) {
      EXPECT_EQ(reader.events[0].first, "certPassVerified");
      // The event carries the seal's name and the password that opened it. In the row with two
      // answers that is the second one, not the first one typed.
      EXPECT_EQ(reader.events[0].second, QStringList({"valid", "right"})) << r.name;
    }
    // The wording changes from the second prompt on, which is how the user learns that the
    // previous answer failed.
    for (int i = 0; i < r.prompts; ++i) {
      EXPECT_EQ(reader.prompts.prompts[i], i == 0 ? "Please input your password" : "Please input your password again")
          << r.name;
    }
    // Failure and cancelling stay quiet: neither brings up a message besides the prompts.
    EXPECT_TRUE(reader.prompts.messages.isEmpty()) << r.name;
  }
  host.client_mode = false;
}

TEST_F(Unlock, TokenPinsWithSoftHsm) {
  SEC_REQUIRE_SOFTHSM();
  softhsm_token token;
  ASSERT_TRUE(token.init(data->path() + "/hsm", "Unlock Token", "246810"));
  // The key has to be on the token before store.Load() below, which lists what it finds there.
  ASSERT_TRUE(token.write_identity(*pki, "seal", "05"));
  // The module list is set in the host before RF_GetSecurityProvider is called, so that the
  // provider starts with SoftHSM2.
  host.children.insert("app.signature.pkcs11", {softhsm_token::module});
  ASSERT_TRUE(RF_GetSecurityProvider());
  fake_seal_reader reader;
  // Limits the store to token seals, so the one name expected below must be the identity just
  // written.
  reader.sources = RF_SEAL_SOURCE_TOKEN;
  reader.store.Load();
  ASSERT_EQ(reader.store.GetNames().size(), 1u);
  CRF_Seal* seal = reader.store.Find(reader.store.GetNames()[0]);

  debug_lines.clear();
  QtMessageHandler previous = qInstallMessageHandler(capture);
  // An empty answer is never sent to the token; a wrong one is, once.
  reader.prompts.answer("");
  // An empty answer uses up one of the three prompts although it costs no login, so the right PIN
  // has to come third.
  reader.prompts.answer("111111");
  reader.prompts.answer("246810");
  const bool opened = seal->Unlock(&reader, nullptr);
  // The result is kept in a variable and the old handler put back before any check, because an
  // ASSERT that left early would keep capture installed for later tests.
  qInstallMessageHandler(previous);
  EXPECT_TRUE(opened);
  ASSERT_EQ(reader.prompts.prompts.size(), 3);
  // SoftHSM2 reports the earlier wrong PIN through its count-low flag.
  EXPECT_TRUE(reader.prompts.prompts[2].contains("few tries are left")) << reader.prompts.prompts[2].toStdString();
  // PINs are cached under the token's serial number, unlike the passwords of local seals, which go
  // by name.
  EXPECT_EQ(reader.store.GetCachedPin(seal->token_serial), "246810");
  ASSERT_EQ(reader.events.size(), 1u);
  EXPECT_EQ(reader.events[0].second[1], "246810");
  // Looks through both channels, Qt's debug output and the host's log. The PIN may go to the event
  // above but must not appear in either of them.
  for (const QString& line : debug_lines + host.log_lines()) EXPECT_FALSE(line.contains("246810")) << line.toStdString();

  // The cached PIN opens it again without a prompt.
  EXPECT_TRUE(seal->Unlock(&reader, nullptr));
  // Still the three prompts of the first unlock.
  EXPECT_EQ(reader.prompts.prompts.size(), 3);
  EXPECT_EQ(seal->LoginToken("246810"), RF_LOGIN_OK);
  CK_RV rv = CKR_OK;
  // The empty PIN is refused with an argument error, not CKR_PIN_INCORRECT, which fits the rule
  // that it is not tried on the token.
  EXPECT_EQ(seal->LoginToken("", &rv), RF_LOGIN_REFUSED);
  EXPECT_EQ(rv, static_cast<CK_RV>(CKR_ARGUMENTS_BAD));
  // The token was opened successfully just before, so this shows that an earlier login does not
  // make a later wrong PIN pass.
  EXPECT_EQ(seal->LoginToken("000000", &rv), RF_LOGIN_REFUSED);
  EXPECT_EQ(rv, static_cast<CK_RV>(CKR_PIN_INCORRECT));
  // Done while token is still in scope, so the provider lets go of the module before the token is
  // torn down.
  RF_ReleaseSecurityProvider();
}

TEST_F(Unlock, LockedPinStopsWithoutFurtherLogins) {
  // Loads the library the provider will load as well. A second dlopen of the same file shares the
  // first one's state, so settings made here reach the provider's module, and this handle keeps
  // the counters alive while providers come and go.
  void* handle = dlopen(RF_PKCS11_DOUBLE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle);
  auto configure = reinterpret_cast<void (*)(const char*, int, int)>(dlsym(handle, "double_configure"));
  auto counter = reinterpret_cast<int (*)(int)>(dlsym(handle, "double_counter"));
  struct row {
    const char* name;
    // Number of wrong PINs that lock the double. Rows with -1 never lock, and 0 marks the row that
    // is locked before Unlock begins.
    int failures_before_lock;
    std::vector<const char*> answers;
    bool opened;
    int prompts;
    // Logins that reached the module, counted apart from prompts: three empty answers give 3
    // prompts and 0 logins.
    int logins;
    bool message;
  } rows[] = {
      // Two tries: the second prompt warns of the last try, then the key is locked.
      {"locks after two", 2, {"1111", "2222", "4321"}, false, 2, 2, true},
      {"already locked", 0, {"4321"}, false, 0, 0, true},
      {"right after a wrong one", -1, {"1111", "4321"}, true, 2, 2, false},
      {"empty answers only", -1, {"", "", ""}, false, 3, 0, false},
  };
  for (const row& r : rows) {
    // "Already locked": one wrong login before the unlock starts locks it.
    configure("Double Maker", 0, r.failures_before_lock == 0 ? 1 : r.failures_before_lock);
    // Drops the provider of the previous row, so that the next call builds one on the double as it
    // has just been configured.
    RF_ReleaseSecurityProvider();
    host.children.insert("app.signature.pkcs11", {RF_PKCS11_DOUBLE});
    ASSERT_TRUE(RF_GetSecurityProvider());
    CRF_Pkcs11Module* module = RF_PeekSecurityProvider()->GetModules().at(0);
    // This row was configured to lock after 1 failure, and the login below uses that up. It calls
    // the module directly, so no seal or reader has seen the failure when Unlock starts.
    if (r.failures_before_lock == 0) {
      CK_SESSION_HANDLE session = 0;
      module->function_list->C_OpenSession(7, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
      module->function_list->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("0")), 1);
    }
    // Taken after that preparing login, so the difference further down contains the logins made by
    // Unlock alone.
    const int logins_before = counter(2);
    fake_seal_reader reader;
    auto* seal = new CRF_Seal(wide("double"), RF_SEAL_TOKEN);
    // The seal is built by hand instead of being loaded from a token, so it needs the module's
    // manufacturer ID and the slot to find its way to the double. Slot 7 is also the one used for
    // the preparing login.
    seal->module_key = module->GetManufacturerId();
    seal->slot = 7;
    // The explicit length makes the key ID the single byte 01.
    seal->key_id = vl_bytestring(vl_bytestring_view("\x01", 1));
    seal->token_serial = vl_bytestring(vl_bytestring_view("DBL0000000000001"));
    // A picture, so that a right PIN is enough.
    seal->SetImage(vl_new<vl_dib>(), 300, 300);
    (void)seal->image->create(2, 2, VL_DIB_ARGB);
    reader.store.Add(seal);
    for (const char* answer : r.answers) reader.prompts.answer(answer);
    EXPECT_EQ(seal->Unlock(&reader, nullptr), r.opened) << r.name;
    EXPECT_EQ(reader.prompts.prompts.size(), r.prompts) << r.name;
    // In "locks after two" the third answer, "4321", is never asked for: the lock stops the
    // sequence after 2 prompts and 2 logins.
    EXPECT_EQ(counter(2) - logins_before, r.logins) << r.name;
    EXPECT_EQ(reader.prompts.messages.size(), r.message ? 1 : 0) << r.name;
    if (r.failures_before_lock == 2) {
      // Guards the index on the next line, since the EXPECT on the prompt count does not stop the
      // test.
      ASSERT_GE(reader.prompts.prompts.size(), 2);
      EXPECT_TRUE(reader.prompts.prompts[1].contains("Last try")) << r.name;
    }
    if (r.message) {
      EXPECT_TRUE(reader.prompts.messages[0].contains("locked")) << r.name;
    }
    RF_ReleaseSecurityProvider();
  }
  // Comes after the last provider is released; from here on configure and counter point into a
  // library that may be unloaded.
  dlclose(handle);
}

TEST(PasswordPrompts, Geometry) {
  EXPECT_EQ(RF_PasswordDialogSize(96, 1.0f, 1.0f), QSize(218, 128));
  // The base size is 218 x 128 at 96 dpi. Here 144 / 96 = 1.5 gives a width of 218 * 1.5 = 327,
  // and the height takes the vertical scale as well: 128 * 1.5 * 1.5 = 288.
  EXPECT_EQ(RF_PasswordDialogSize(144, 1.0f, 1.5f), QSize(327, 288));
  EXPECT_EQ(RF_PasswordDialogSize(120, 1.25f, 1.0f), QSize(341, 160));  // 340.625 and 160
  // Anchored pop-up: stays at the anchor, or ends 8 px before the right edge.
  EXPECT_EQ(RF_PlaceSignatureMenu(QPoint(100, 50), QSize(200, 80), 1000), QPoint(100, 50));
  // 900 + 200 passes the edge at 1000, so x becomes 1000 - 200 - 8 = 792 while y stays. The next
  // line feeds that result back in and must get it unchanged.
  EXPECT_EQ(RF_PlaceSignatureMenu(QPoint(900, 50), QSize(200, 80), 1000), QPoint(792, 50));
  EXPECT_EQ(RF_PlaceSignatureMenu(QPoint(792, 50), QSize(200, 80), 1000), QPoint(792, 50));
}

TEST(PasswordPrompts, PopUpStaysOnTheScreen) {
  // QRect's right and bottom are the last pixels inside, so a pop-up 80 high fits down to y = 620
  // (620 + 80 - 1 = 699) and 621 moves it. On the right it ends flush with the edge at x = 800,
  // without the 8 px gap of RF_PlaceSignatureMenu.
  const QRect area(0, 0, 1000, 700);  // right 999, bottom 699
  struct Row {
    const char* name;
    QPoint at;
    QPoint expected;
  } rows[] = {
      {"inside", QPoint(100, 50), QPoint(100, 50)},
      {"ending on the bottom row", QPoint(100, 620), QPoint(100, 620)},
      {"one row below", QPoint(100, 621), QPoint(100, 620)},
      {"below the screen, as under a maximised window", QPoint(100, 700), QPoint(100, 620)},
      {"past the right edge", QPoint(900, 50), QPoint(800, 50)},
      {"left of the screen", QPoint(-30, 50), QPoint(0, 50)},
      {"above the screen", QPoint(100, -5), QPoint(100, 0)},
  };
  for (const Row& row : rows) EXPECT_EQ(RF_KeepPopupOnScreen(row.at, QSize(200, 80), area), row.expected) << row.name;
  // On a screen that does not start at the origin.
  EXPECT_EQ(RF_KeepPopupOnScreen(QPoint(1900, 1100), QSize(200, 80), QRect(1920, 0, 1280, 1024)), QPoint(1920, 944));
}

TEST(PasswordPrompts, PopUpAtTheFootOfAWindowFillingTheScreenLiesOnIt) {
  fake_host host;
  // Declared after host, so it is destroyed first and the host outlives its registration.
  host_scope scope(&host);
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  QWidget main;
  main.setGeometry(area);
  main.show();
  // A local struct cannot use the test's local variables, so the widget is handed over through a
  // member once the reader exists.
  struct reader_with_main : fake_seal_reader {
    QWidget* main_widget = nullptr;
    QWidget* GetMainWidget() const override { return main_widget; }
  } reader;
  reader.main_widget = &main;
  std::unique_ptr<IRF_PasswordSource> source(RF_CreateDialogPasswordSource(&reader));
  QRect seen;
  // AskPassword does not return until the dialog closes, so whatever inspects and closes it must
  // be queued beforehand and run from the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    // Accepts either kind of window, so the test does not depend on whether the pop-up is shown as
    // a popup or as a modal dialog.
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) popup = QApplication::activeModalWidget();
    ASSERT_TRUE(popup);
    // Copied while the pop-up is still open; after AskPassword returns there may be no widget left
    // to measure.
    seen = popup->frameGeometry();
    popup->findChild<QLineEdit*>()->setText("5678");
    static_cast<QDialog*>(popup)->accept();
  });
  std::string password;
  // The signing anchors the pop-up at the main window itself.
  ASSERT_TRUE(source->AskPassword("Please input your password", &main, &password));
  EXPECT_EQ(password, "5678");
  EXPECT_TRUE(area.contains(seen)) << seen.x() << "," << seen.y() << " " << seen.width() << "x" << seen.height();
  // Below a window that fills the area there is no room, so the pop-up must be moved up just far
  // enough to rest on the last row. Being inside the area alone would also allow a place higher
  // up.
  EXPECT_EQ(seen.bottom(), area.bottom());
}

TEST(PasswordPrompts, DefaultDialogAndPopUp) {
  fake_host host;
  // Different factors for the two directions, so that mixing them up would change the expected
  // size.
  host.scale_x = 1.5f;
  host.scale_y = 1.0f;
  host_scope scope(&host);
  QWidget main;
  main.setGeometry(0, 0, 600, 400);
  main.show();
  struct reader_with_main : fake_seal_reader {
    QWidget* main_widget = nullptr;
    QWidget* GetMainWidget() const override { return main_widget; }
  } reader;
  reader.main_widget = &main;
  std::unique_ptr<IRF_PasswordSource> source(RF_CreateDialogPasswordSource(&reader));

  QSize seen_size;
  QString seen_title, seen_label;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_TRUE(dialog);
    seen_size = dialog->size();
    seen_title = dialog->windowTitle();
    seen_label = dialog->findChild<QLabel*>()->text();
    QLineEdit* edit = dialog->findChild<QLineEdit*>();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    edit->setText("1234");
    static_cast<QDialog*>(dialog)->accept();
  });
  std::string password;
  // A null anchor asks for the modal dialog; the second half of the test passes a widget and gets
  // the pop-up.
  ASSERT_TRUE(source->AskPassword("Please input your password", nullptr, &password));
  EXPECT_EQ(password, "1234");
  // Computed from the screen's real resolution, because a fixed size would hold at one dpi setting
  // only.
  EXPECT_EQ(seen_size, RF_PasswordDialogSize(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 1.5f, 1.0f));
  EXPECT_EQ(seen_title, "Prompt");
  EXPECT_EQ(seen_label, "Please input your password");

  // The pop-up at an anchor near the right edge of the main widget.
  QWidget* anchor = new QWidget(&main);
  // Starts 40 px from the right edge of a 600 px wide window, leaving too little room, so the
  // pop-up has to move left.
  anchor->setGeometry(560, 10, 30, 20);
  // A child created after its parent was shown stays hidden until it is shown itself.
  anchor->show();
  QPoint seen_position;
  QSize popup_size;
  QPoint corner;
  int right = 0;
  QTimer::singleShot(0, [&] {
    corner = anchor->mapToGlobal(anchor->rect().bottomLeft());
    // Maps the width, one past the last column, and so matches the later sum of position and
    // width. With the window at x = 0 the edge is 600 and the pop-up must end at 592.
    right = main.mapToGlobal(QPoint(main.width(), 0)).x();
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) popup = QApplication::activeModalWidget();
    ASSERT_TRUE(popup);
    seen_position = popup->pos();
    popup_size = popup->size();
    popup->findChild<QLineEdit*>()->setText("5678");
    static_cast<QDialog*>(popup)->accept();
  });
  ASSERT_TRUE(source->AskPassword("Please input your password", anchor, &password));
  EXPECT_EQ(password, "5678");
  // Just the horizontal position is corrected; the top stays level with the anchor's bottom row.
  EXPECT_EQ(seen_position.y(), corner.y());
  EXPECT_EQ(seen_position.x() + popup_size.width(), right - 8);

  // Cancelling gives false.
  QTimer::singleShot(0, [] { static_cast<QDialog*>(QApplication::activeModalWidget())->reject(); });
  EXPECT_FALSE(source->AskPassword("x", nullptr, &password));
}

class UnlockPictures : public softhsm_test {};

TEST_F(UnlockPictures, PrivatePictureAtFirstLoginOrNoUnlockWithoutAny) {
  // "valid" has no seal mask; its picture is a private data object. "both"
  // has none anywhere.
  ASSERT_TRUE(token.write_identity(*pki, "valid", "11"));
  ASSERT_TRUE(token.write_identity(*pki, "both", "12"));
  // Written as a private object, which a token shows only after the user has logged in. It goes
  // onto the token before the store is loaded.
  write_picture("valid", true, 3, 2, 0xFF112233u);
  register_module();
  fake_seal_reader reader;
  reader.sources = RF_SEAL_SOURCE_TOKEN;
  reader.store.Load();
  CRF_Seal* valid = nullptr;
  CRF_Seal* bare = nullptr;
  for (const vl_widestring& name : reader.store.GetNames()) {
    // Seals are told apart by their token label, so the test does not assume what names the store
    // gives them.
    CRF_Seal* seal = reader.store.Find(name);
    (qt(seal->label) == "valid" ? valid : bare) = seal;
  }
  ASSERT_TRUE(valid && bare);
  // No login has taken place yet, so the private picture cannot be read. The same call succeeds
  // after Unlock, which shows that the login fetched it.
  EXPECT_FALSE(valid->GetImage());
  reader.prompts.answer("123456");
  EXPECT_TRUE(valid->Unlock(&reader, nullptr));
  ASSERT_TRUE(valid->GetImage());
  EXPECT_EQ(valid->GetImage()->get_pixel(0, 0), 0xFF112233u);

  // A right PIN but no picture: login result -3, reported, not unlocked.
  EXPECT_EQ(bare->LoginToken("123456"), RF_LOGIN_NO_PICTURE);
  reader.prompts.answer("123456");
  // The PIN is right, so another prompt could not help: one answer is queued, and the failure is
  // reported as a message.
  EXPECT_FALSE(bare->Unlock(&reader, nullptr));
  // Also shows that unlocking the other seal produced no message, since both went through the same
  // reader.
  ASSERT_EQ(reader.prompts.messages.size(), 1);
  EXPECT_TRUE(reader.prompts.messages[0].contains("picture"));
}

TEST(SealPictures, LoadedLazilyFromTheImagePath) {
  QTemporaryDir dir;
  QImage picture(4, 4, QImage::Format_ARGB32);
  picture.fill(0xFF0000FFu);
  write_file(dir.path() + "/seal.png", encode_image(picture, "PNG", 5906));  // 150 dpi
  CRF_Seal seal(wide("s"), RF_SEAL_DELIVERED);
  // With no path set there is nothing to load, and this null must not be remembered, or the path
  // set next would have no effect.
  EXPECT_EQ(seal.GetImage(), nullptr);
  seal.image_path = wide(dir.path() + "/seal.png");
  ASSERT_TRUE(seal.GetImage());
  EXPECT_EQ(seal.GetImage()->width, 4);
  // PNG stores whole pixels per metre, so 150 dpi cannot be exact: 5906 * 0.0254 is about 150.012,
  // well within the tolerance.
  EXPECT_NEAR(seal.dpi_x, 150.0f, 0.05);
  // Pointing at a file that does not exist shows that a loaded picture is neither dropped nor read
  // again when the path changes.
  seal.image_path = wide(dir.path() + "/missing.png");
  EXPECT_TRUE(seal.GetImage());  // kept once loaded
}
