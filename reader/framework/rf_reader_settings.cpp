// Reader settings and their defaults, the user identity, and the reader's
// shared resources (seal store, CA store, icons and tiles, progress bar).
#include <json/json.h>
#include <openssl/x509_vfy.h>

#include <QGuiApplication>
#include <QImage>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/form/export/rf_export_text.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"

namespace {

// The table is built on first use, so hooks can be installed from any start-up code without
// depending on static initialisation order. Users in this file test each pointer before calling
// it.
CRF_SealStoreHooks& SealHooks() {
  static CRF_SealStoreHooks hooks;
  return hooks;
}

// Null until RF_SetFormClassFetcher runs; GetFormClassList then leaves its list as it is.
RF_FormClassFetcher g_formClassFetcher = nullptr;

using rf_export::Utf8;

vl_widestring WideFromUtf8(const std::string& text) {
  return vl_widestring::from_utf8(text.data(), static_cast<int32_t>(text.size()));
}

// A 32-bit bitmap with alpha holding the image's pixels (ARGB words, the
// byte order both sides share).
vl_dib* BitmapFromImage(const QImage& source) {
  // After this each pixel takes four bytes whatever the source format was; a null source stays
  // null and is caught by the next test.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return nullptr;
  vl_dib* bitmap = vl_new<vl_dib>();
  if (!bitmap) return nullptr;
  if (!bitmap->create(image.width(), image.height(), VL_DIB_ARGB)) {
    vl_delete(bitmap);
    return nullptr;
  }
  // Copied row by row because the two sides may pad their rows differently. Only the pixels are
  // taken: a row 26 pixels wide copies 104 bytes.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bitmap->get_scanline(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
  return bitmap;
}

// Stretches the image to exactly width x height without keeping its proportions or smoothing it.
// The caller owns the new bitmap; null means a null image or a failed allocation.
vl_dib* ScaledBitmap(const QImage& image, int width, int height) {
  if (image.isNull()) return nullptr;
  return BitmapFromImage(image.convertToFormat(QImage::Format_ARGB32)
                             .scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(double value) { return static_cast<int>(std::round(value)); }

}  // namespace

void RF_SetSealStoreHooks(const CRF_SealStoreHooks& hooks) { SealHooks() = hooks; }
const CRF_SealStoreHooks& RF_GetSealStoreHooks() { return SealHooks(); }
void RF_SetFormClassFetcher(RF_FormClassFetcher fetcher) { g_formClassFetcher = fetcher; }

// Assigns the defaults of the settings only. The user identity, the icons and tiles and the CA
// store are not assigned here.
void CRF_Reader::Reset() {
  ClearFieldSets();
  visibleSeals.clear();
  enableAutoVerifySignatures = 0;
  enableHighlight = 1;
  highlightColor = RF_RGB(204, 215, 255);
  enableSignatureHighlight = 1;
  signatureHighlightColor = RF_RGB(251, 246, 231);
  enableDataCheckHighlight = 1;
  dataCheckHighlightColor = RF_RGB(240, 173, 78);
  enableMarkHighlight = 1;
  markHighlightColor = RF_RGB(240, 173, 78);
  markMode = 1;
  markFirst = 1;
  highlightAlpha = 255;
  highlightOptions = 0;
  voiceInputMode = 0;
  defaultSignWithDate = 1;
  defaultHWSignWithDate = 0;
  enablePastDate = 1;
  enableFutureDate = 1;
  promptUnfilled = 1;
  skipAutoFill = 0;
  enableRequiredHighlight = 0;
  requiredHighlightColor = RF_RGB(191, 229, 198);
  enableMouseOverHighlight = 0;
  mouseOverHighlightColor = RF_RGB(0, 0, 255);
  mouseOverOptions = 0;
  cacheUserPass = 0;
  cachePassForOthers = 0;
  autoSave = 1;
  silentUpload = 0;
  uploadASRAfterSaveSuccess = 1;
  fullScreen = 0;
  enableCopy = 1;
  enablePrint = 1;
  autoPrompt = 0;
  verifyCertWhenSign = 0;
  autoSaveWhenSign = 1;
  enableSignatureVerify = 1;
  formLocked = 0;
  // Cleared together with the list, so the next GetFormClassList asks the fetcher again.
  formClassesFetched = 0;
  formClasses.clear();
  enableDSNameForMark = 0;
  enableSystemJS = 1;
  enableEmbeddedJS = 1;
  enableJSAlert = 1;
  enableBrowserJSAlert = 0;
  enableBrowserPlaySound = 0;
  enableLogicalVerify = 1;
  enableQuery = 1;
  showFieldName = 0;
  certifyNumberReadOnly = 0;
  signatureAppearanceMode = 0;
  signatureReasons.clear();
  certifyNumber = vl_widestring();
  naHighlightColor = RF_RGB(240, 240, 240);
  naBackgroundColor = RF_RGB(240, 240, 240);
  isNA = 0;
  frozenHighlightColor = RF_RGB(229, 229, 229);
  frozenBackgroundColor = RF_RGB(229, 229, 229);
  disableClearSignature = 1;
  disableClearHandwriting = 1;
  fieldMultiSelect = 0;
  fieldSelectedColor = RF_RGB(0, 138, 255);
  ocspAPI = vl_widestring();
  // Goes through SetReadOnly instead of setting the four permissions directly, so a restricted
  // reader stays locked after a reset.
  SetReadOnly(false);
  if (dataSpec) dataSpec->Clear();
  // GetCertificateStore builds and loads the store when there is none yet, so a reset can be the
  // call that first creates it.
  if (CRF_SealStore* store = GetCertificateStore(); store && SealHooks().clearPasswords)
    SealHooks().clearPasswords(store);
}

// Switches the four permissions together. The restriction wins over a request to unlock:
// SetReadOnly(false) on a restricted reader leaves all four at 0 and sets unlockPending to 1.
// SetReadOnly(true) clears unlockPending again, so an earlier request is forgotten.
void CRF_Reader::SetReadOnly(bool readOnly) {
  if (!readOnly && restricted) {
    unlockPending = 1;
    editFormPermission = editAnnotPermission = editSignPermission = markPermission = 0;
    return;
  }
  editFormPermission = editAnnotPermission = editSignPermission = markPermission = readOnly ? 0 : 1;
  unlockPending = 0;
}

void CRF_Reader::SetEnableHighlight(int enable) {
  // Compared before the assignment, so setting the same value again costs no repaint.
  const bool changed = enableHighlight != enable;
  enableHighlight = enable;
  if (!changed) return;
  if (CRF_Document* document = GetCurrentDocument())
    if (CRF_DocView* view = document->GetDocView()) view->Invalidate(nullptr);  // all of it
}

// Empty, malformed or non-object input leaves the identity untouched. Once an object is parsed, a
// missing id or name becomes empty, while missing roles are kept: {"user_name":"A"} clears userId,
// sets userName to A and leaves roles alone.
void CRF_Reader::SetUserInfo(const QString& json) {
  if (json.isEmpty()) return;
  const QByteArray utf8 = json.toUtf8();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  // The object test must come before the lookups below, because JsonCpp refuses a lookup by name
  // on an array or a plain value.
  if (!reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &parsed, &errors) || !parsed.isObject())
    return;
  // The const reference selects the lookup that returns a null value for a missing member; the
  // non-const one would insert the member.
  const Json::Value& root = parsed;
  // Numbers and booleans as their text; other kinds (and a missing member)
  // as the empty text.
  auto text = [&root](const char* key) {
    const Json::Value& value = root[key];
    switch (value.type()) {
      case Json::stringValue:
        return WideFromUtf8(value.asString());
      case Json::intValue:
        return WideFromUtf8(QString::asprintf("%d", value.asInt()).toStdString());
      case Json::uintValue:
        return WideFromUtf8(QString::asprintf("%u", value.asUInt()).toStdString());
      case Json::realValue:
        // Six decimals are written, so 1.5 becomes "1.500000".
        return WideFromUtf8(QString::asprintf("%f", value.asDouble()).toStdString());
      case Json::booleanValue:
        return WideFromUtf8(value.asBool() ? "true" : "false");
      default:
        return vl_widestring();
    }
  };
  userId = text("user_id");
  userName = text("user_name");
  const Json::Value& list = root["user_roles"];
  if (list.isArray()) {
    // The list is replaced, not extended, and only when an array was given; an empty array
    // therefore removes all roles.
    roles.clear();
    // Empty texts and other kinds are skipped: ["a", "", 3] leaves the single role "a".
    for (const Json::Value& role : list)
      if (role.isString() && !role.asString().empty()) roles.append(QString::fromStdString(role.asString()));
  }
}

// Writes the three members SetUserInfo reads, so the result can be passed back to it. Values come
// out as text even if they arrived as numbers (12 returns as "12"), and user_roles is present even
// when empty.
QString CRF_Reader::GetUserInfo() const {
  Json::Value root(Json::objectValue);
  root["user_id"] = Utf8(userId);
  root["user_name"] = Utf8(userName);
  Json::Value list(Json::arrayValue);
  for (const QString& role : roles) list.append(role.toStdString());
  root["user_roles"] = list;
  Json::StyledWriter writer;
  return QString::fromStdString(writer.write(root));
}

// An empty visibleSeals means no filter, so every identifier is allowed; with one entry in it,
// only that seal is.
int CRF_Reader::IsCertificateAllowed(const QString& identifier) const {
  return visibleSeals.isEmpty() || visibleSeals.contains(identifier) ? 1 : 0;
}

// Creates the store on first use and loads it once, right after creation. Without a create hook it
// returns null, and a later call tries again.
CRF_SealStore* CRF_Reader::GetCertificateStore() {
  if (!sealStore && SealHooks().create) {
    // Stored in the member before loading, so a call that comes back here during the load finds
    // this store and does not create a second one.
    sealStore = SealHooks().create(this);
    if (sealStore && SealHooks().load) SealHooks().load(sealStore);
  }
  return sealStore;
}

// Built once and then kept, even when the certificate file could not be read. A hosted
// application, or none at all, gets a store with no certificates loaded. The reader keeps the
// store, so callers must not free the result.
X509_STORE* CRF_Reader::GetX509Store() {
  if (x509Store) return x509Store;
  x509Store = X509_STORE_new();
  if (!x509Store) return nullptr;
  const CRF_App* app = RF_GetApp();
  if (app && !app->hosted) {
    // The lookup belongs to the store and is freed with it.
    X509_LOOKUP* lookup = X509_STORE_add_lookup(x509Store, X509_LOOKUP_file());
    const QByteArray path = (app->applicationFolder + QStringLiteral("/certs") + QStringLiteral("/cacert.pem")).toLocal8Bit();
    // A missing or unreadable file leaves the store empty.
    if (lookup) X509_LOOKUP_load_file(lookup, path.constData(), X509_FILETYPE_PEM);
  }
  return x509Store;
}

// Takes over the given store. Passing the current one again is harmless because it is not freed
// then; passing null makes the next GetX509Store build a new one.
void CRF_Reader::ReplaceX509Store(X509_STORE* store) {
  if (x509Store && x509Store != store) X509_STORE_free(x509Store);
  x509Store = store;
}

QList<QVariantMap> CRF_Reader::GetFormClassList() {
  // An empty URL does not count as fetched, so a URL set later is still asked.
  if (!formClassesFetched && !formClassURL.is_empty()) {
    // Fetched into a local list, so a fetch that fails halfway leaves formClasses unchanged.
    QList<QVariantMap> fetched;
    const QString url = QString::fromUtf16(formClassURL.c_str(), formClassURL.get_length());
    if (g_formClassFetcher && g_formClassFetcher(this, url, fetched)) formClasses = fetched;
    formClassesFetched = 1;  // a failed fetch is not retried until Reset
  }
  return formClasses;
}

// Made once, as a child of the main widget, which deletes it. Size and position are computed at
// creation only, so later changes of scale or window size do not reach it. Showing it is left to
// the caller.
QProgressBar* CRF_Reader::CreateProgressBar() {
  if (progressBar) return progressBar;
  auto* bar = new QProgressBar(mainWidget);
  bar->setStyleSheet(QStringLiteral("QProgressBar {border:2px solid #dbc23a;border-radius: 5px;} "
                                    "QProgressBar::chunk {background-color: #05b8cc;width: 20px;}"));
  bar->setTextVisible(true);
  bar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  double dpiX = 96.0, dpiY = 96.0;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dpiX = screen->logicalDotsPerInchX();
    dpiY = screen->logicalDotsPerInchY();
  }
  const CRF_App* app = RF_GetApp();
  const double scaleX = app ? app->scaleX : 1.0;
  const double scaleY = app ? app->scaleY : 1.0;
  // The base size is 420 x 32 at 96 dpi and scale 1; at 144 dpi it becomes 630 x 48.
  const int width = RoundHalfAway(dpiX / 96.0 * scaleX * 420.0);
  const int height = RoundHalfAway(dpiY / 96.0 * scaleY * 32.0);
  bar->setFixedSize(width, height);
  // Centres the bar: in a main widget 1000 wide, a bar of 420 starts at 290.
  if (mainWidget) bar->move((mainWidget->width() - width) / 2, (mainWidget->height() - height) / 2);
  progressBar = bar;
  return bar;
}

// The slot owns its bitmap. The old one is deleted first, so the new one must be a different
// object.
void CRF_Reader::ReplaceBitmap(vl_dib*& slot, vl_dib* bitmap) {
  if (slot) vl_delete(slot);
  slot = bitmap;
}

// The new icon is built before the old one is dropped, so a null image or a failed conversion
// keeps the current icon. The other icon and watermark setters follow the same pattern.
void CRF_Reader::SetNAIcon(const QImage& image) {
  if (vl_dib* icon = ScaledBitmap(image, 26, 16)) ReplaceBitmap(naIcon, icon);
}
void CRF_Reader::SetVoidIcon(const QImage& image) {
  if (vl_dib* icon = ScaledBitmap(image, 26, 16)) ReplaceBitmap(voidIcon, icon);
}
void CRF_Reader::SetFrozenIcon(const QImage& image) {
  if (vl_dib* icon = ScaledBitmap(image, 26, 16)) ReplaceBitmap(frozenIcon, icon);
}
void CRF_Reader::SetLockedIcon(const QImage& image) {
  if (vl_dib* icon = ScaledBitmap(image, 26, 16)) ReplaceBitmap(lockedIcon, icon);
}

namespace {

// The alpha is changed on the scaled copy before tiling, so the caller's image is not affected.
// That copy is freed on every return; the tile is a separate bitmap that the caller owns.
vl_dib* WatermarkTile(const QImage& image) {
  std::unique_ptr<vl_dib, vl_dib_deleter> bitmap(ScaledBitmap(image, 384, 384));
  if (!bitmap || !bitmap->multiply_alpha(64)) return nullptr;
  return RF_CreateTiledBitmap(384, 384, bitmap.get()).release();
}

}  // namespace

void CRF_Reader::SetNAWatermark(const QImage& image) {
  if (vl_dib* tile = WatermarkTile(image)) ReplaceBitmap(naWatermark, tile);
}

void CRF_Reader::SetVoidWatermark(const QImage& image) {
  if (vl_dib* tile = WatermarkTile(image)) ReplaceBitmap(voidWatermark, tile);
}

void CRF_Reader::SetMaskImage(const QImage& image) {
  if (image.isNull()) return;
  std::unique_ptr<vl_dib, vl_dib_deleter> bitmap(BitmapFromImage(image));
  if (!bitmap) return;
  const int longest = std::max(bitmap->width, bitmap->height);
  // The added 0.5 makes the rounding go up, so the longer side reaches at least 256. A longest
  // side of 100 gives 3.06, so 3 copies and 300 pixels; 128 gives 2.5, which rounds to 3 copies
  // and 384 pixels.
  const int repeat = longest >= 256 ? 1 : RoundHalfAway(256.0 / longest + 0.5);
  // Both sides use the same whole factor, so no copy is cut at the tile's edge: 100 x 40 becomes
  // 300 x 120.
  if (vl_dib* tile = RF_CreateTiledBitmap(bitmap->width * repeat, bitmap->height * repeat, bitmap.get()).release())
    ReplaceBitmap(maskTile, tile);
}

vl_widestring RF_GetDefaultFontName() {
  // The escapes spell the font's Chinese name and keep the source independent of its file
  // encoding. It serves both without an application and as the preference's fallback.
  static constexpr char16_t kSimSun[] = u"\u5B8B\u4F53";
  CRF_App* app = RF_GetApp();
  if (!app) return vl_widestring(kSimSun);
  return app->GetPreferences()->GetString("app.form.common.font", kSimSun);
}

// The size is 10 both without an application and when the preference is missing; change the two
// together.
float RF_GetDefaultFontSize() {
  CRF_App* app = RF_GetApp();
  if (!app) return 10.0f;
  return app->GetPreferences()->GetFloat("app.form.common.fontsize", 10.0f);
}
