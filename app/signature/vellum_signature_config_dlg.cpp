/*
 * Builds and runs the modal signature settings dialog, whose tabs list seals, trusted roots,
 * PKCS#11 modules and time-stamp server settings. The constructor creates the widgets first and
 * then fills the tabs from the reader's stores, the security provider and the preferences. List
 * rows hold plain text, so a handler that acts on a row finds its object again by common name,
 * vendor or path. Attach and Detach change the provider and the preference tree at once, while the
 * time-stamp fields reach the preferences when OK is clicked, which then saves them.
 */
#include "app/signature/vellum_signature_config_dlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/signature/sg_cert_properties_dlg.h"
#include "engine/pdf/vl_xml_element.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// Names the preference node whose "provider" children each describe one library, with "location"
// for its path and "ManufacturerID" for its vendor text.
constexpr char kPkcs11Key[] = "app.signature.pkcs11";
constexpr char kUrlKey[] = "app.signature.timestamp.url";
// Stored as the text "true" or "false" by the OK handler and read back through GetBool.
constexpr char kRequireLoginKey[] = "app.signature.timestamp.requirelogin";
constexpr char kUserKey[] = "app.signature.timestamp.user";

// The length is passed explicitly and counts UTF-16 units, so the conversion does not depend on a
// terminator.
QString FromWide(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring ToWide(const QString& text) {
  // Both utf16() and size() count 16-bit units, so they agree for characters outside the basic
  // plane: one such character has size 2 and both halves are passed on.
  return vl_widestring(vl_widestring_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}
QString FromBytes(const vl_bytestring& text) { return QString::fromUtf8(text.c_str(), text.get_length()); }

QString DateText(const ASN1_TIME* time) { return FromBytes(RF_FormatDisplayDate(RF_Asn1TimeToDateTime(time))); }

// Paths name the same library when their canonical forms agree (symbolic
// links, "..", letter case on case-insensitive systems aside, the file).
QString CanonicalPath(const QString& path) {
  // canonicalFilePath() returns an empty string for a file that does not exist. The fallback then
  // tidies the text alone, so "/opt/a/../b.so" becomes "/opt/b.so" and a library that has since
  // been deleted can still be matched with its row.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A null element, a missing attribute and an empty value all come back as an empty string, so
// callers need a single isEmpty() test.
QString Attribute(const vl_xml_element* element, const char* name) {
  vl_widestring value;
  if (!element || !element->get_attr_value(vl_bytestring_view(), vl_bytestring_view(name), value)) return QString();
  return FromWide(value);
}

// The registered record of the library at path, or null.
CRF_Pkcs11Module* RegisteredModule(CRF_SecurityProvider* provider, const QString& path) {
  if (!provider) return nullptr;
  // The wanted path is resolved once before the loop, and each module's path is resolved inside
  // it, so both sides are compared in the same form.
  const QString wanted = CanonicalPath(path);
  for (CRF_Pkcs11Module* module : provider->GetModules())
    if (CanonicalPath(FromWide(module->path)) == wanted) return module;
  return nullptr;
}

// The manufacturer of a library: from its registered record, else from a
// record loaded for the moment (the registry counts records per library
// image, so releasing it never finalises a module in use).
QString ManufacturerOf(CRF_SecurityProvider* provider, const QString& path) {
  // A registered record is read in place and not unloaded here, because it belongs to the
  // provider.
  if (CRF_Pkcs11Module* registered = RegisteredModule(provider, path)) return FromWide(registered->GetManufacturerId());
  CRF_Pkcs11Module* module = CRF_Pkcs11Module::Load(ToWide(path));
  if (!module) return QString();
  // The text is turned into a QString before Unload, since the record must not be read after that
  // call. A library that cannot be loaded gives an empty manufacturer.
  const QString manufacturer = FromWide(module->GetManufacturerId());
  CRF_Pkcs11Module::Unload(module);
  return manufacturer;
}

// Takes buttons that have no parent yet and gives them to the new bar, which from then on deletes
// them with itself.
QWidget* ToolBar(QWidget* parent, const QList<QPushButton*>& buttons) {
  auto* bar = new QWidget(parent);
  // A plain child widget does not paint its own background by default; without this flag the grey
  // set in the palette would not show.
  bar->setAutoFillBackground(true);
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Window, QColor(227, 227, 227));
  bar->setPalette(palette);
  // The scaling helper works on a QSize, so a single length is passed in one dimension with 0 in
  // the other and read back from the same one.
  bar->setFixedHeight(RF_ScaleSizeByDpi(QSize(0, 30)).height());
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(RF_ScaleSizeByDpi(QSize(5, 0)).width());
  for (QPushButton* button : buttons) {
    button->setParent(bar);
    row->addWidget(button);
  }
  // The stretch takes up the spare width and keeps the buttons packed at the left.
  row->addStretch(1);
  return bar;
}

// The button is returned without a parent, so the caller has to hand it to ToolBar, which adopts
// it. The shared object name "blue" is what the style sheet selects on, so it does not tell the
// buttons apart.
QPushButton* ToolButton(const QString& text, const char* icon, bool enabled) {
  auto* button = new QPushButton(text);
  button->setObjectName(QStringLiteral("blue"));
  button->setIcon(QIcon(QStringLiteral(":/VellumReader/Resources/config/") + QString::fromLatin1(icon)));
  button->setEnabled(enabled);
  return button;
}

// Makes a flat table out of a tree widget. Widths are given unscaled and matched to the columns by
// position, so a list shorter than the columns leaves the remaining ones at their default.
QTreeWidget* Tree(QWidget* parent, const char* name, const QStringList& columns, const QList<int>& widths) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(QString::fromLatin1(name));
  // The object name is also the style selector, so the rule reaches this one tree:
  // "pkcs11TreeWidget" gives the selector "QTreeWidget#pkcs11TreeWidget". Renaming a tree through
  // the argument keeps the two in step.
  tree->setStyleSheet(QStringLiteral("QTreeWidget#%1 {background:#f0f0f0;border:0px}").arg(QString::fromLatin1(name)));
  tree->setColumnCount(columns.size());
  tree->setHeaderLabels(columns);
  tree->setRootIsDecorated(false);
  tree->header()->setSortIndicatorShown(false);
  // The last column fills whatever width is left, so the last entry in the widths does not fix its
  // final size.
  tree->header()->setStretchLastSection(true);
  for (int i = 0; i < widths.size(); ++i) tree->setColumnWidth(i, RF_ScaleSizeByDpi(QSize(widths[i], 0)).width());
  return tree;
}

// Stacks the bar above the tree on a new page. Both are moved from their temporary parent to the
// page, and the page itself has no parent until addTab takes it over.
QWidget* TabPage(QWidget* bar, QTreeWidget* tree) {
  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setSpacing(0);
  column->setContentsMargins(0, 0, 0, 0);
  bar->setParent(page);
  tree->setParent(page);
  column->addWidget(bar);
  column->addWidget(tree);
  return page;
}

}  // namespace

VellumSignatureConfigDlg::VellumSignatureConfigDlg(CRF_Reader* reader, QWidget* parent) : CMW_Dialog(reader, parent) {
  // This has to come first, because the fill methods use the widget pointers without checking
  // them, and those are null until the form is built.
  BuildForm();
  RF_FitWidgetToScreen(this);
  on_seals_refreshButton_clicked();
  FillTrustedRoots();
  // The first filling shows the modules the provider has loaded. The Refresh button uses a
  // different source, the entries recorded in the preferences.
  FillModulesFromProvider();
  FillTimestamp();
}

VellumSignatureConfigDlg::~VellumSignatureConfigDlg() = default;

// May return null, when there is no reader or the reader has no store. FillTrustedRoots checks for
// that before locking.
X509_STORE* VellumSignatureConfigDlg::TrustStore() const { return GetReader() ? GetReader()->GetX509Store() : nullptr; }

// Null while there is no application object or it has no preferences; the callers in this dialog
// test for it before use.
CRF_Preferences* VellumSignatureConfigDlg::Preferences() const {
  CRF_App* app = RF_GetApp();
  return app ? app->GetPreferences() : nullptr;
}

// Creates the pages in tab order, connects their buttons, and adds the OK button below the tabs.
// It reads no settings and fills no list, which is left to the methods the constructor calls next.
void VellumSignatureConfigDlg::BuildForm() {
  setWindowTitle(tr("Signature Settings"));
  setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));
  const QSize size = RF_ScaleSizeByDpi(QSize(600, 320));
  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("__tabula_dialog_root_widget__"));
  root->setFixedSize(size);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(root, 0, Qt::AlignCenter);
  // The dialog gets the same fixed size as its root widget, so with zero margins the content fills
  // it exactly and the user cannot resize it.
  setFixedSize(size);
  auto* column = new QVBoxLayout(root);
  tabWidget = new QTabWidget(root);
  tabWidget->setObjectName(QStringLiteral("tabWidget"));
  column->addWidget(tabWidget);

  // Seals.
  QPushButton* sealsAdd = ToolButton(tr("Add Seal"), "config_add.png", false);
  QPushButton* sealsRemove = ToolButton(tr("Remove Seal"), "config_delete.png", false);
  sealsRefreshButton = ToolButton(tr("Refresh"), "config_refresh.png", true);
  sealsTreeWidget = Tree(root, "sealsTreeWidget", {tr("Name"), tr("Email"), tr("UKEY"), tr("Vendor")}, {200, 240, 70, 50});
  sealsTreeWidget->setHeaderHidden(true);
  QWidget* sealsView = TabPage(ToolBar(root, {sealsAdd, sealsRemove, sealsRefreshButton}), sealsTreeWidget);
  sealsView->setObjectName(QStringLiteral("sealsView"));
  tabWidget->addTab(sealsView, tr("Seals"));
  connect(sealsAdd, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_seals_addButton_clicked);
  connect(sealsRemove, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_seals_removeButton_clicked);
  connect(sealsRefreshButton, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_seals_refreshButton_clicked);
  connect(sealsTreeWidget, &QTreeWidget::itemSelectionChanged, this,
          &VellumSignatureConfigDlg::on_seals_treeWidget_itemSelectionChanged);

  // Trusted roots.
  QPushButton* caImport = ToolButton(tr("Import CA"), "config_import.png", false);
  // Export and Detail start disabled because no row is selected yet; the tree's selection handler
  // switches them.
  cacertsExportButton = ToolButton(tr("Export CA"), "config_export.png", false);
  cacertsDetailButton = ToolButton(tr("Certificate Detail"), "config_detail.png", false);
  QPushButton* caRemove = ToolButton(tr("Remove CA"), "config_delete.png", false);
  cacertsTreeWidget = Tree(root, "cacertsTreeWidget", {tr("Name"), tr("Not Before"), tr("Not After")}, {300, 140, 140});
  QWidget* cacertsView =
      TabPage(ToolBar(root, {caImport, cacertsExportButton, cacertsDetailButton, caRemove}), cacertsTreeWidget);
  cacertsView->setObjectName(QStringLiteral("cacertsView"));
  tabWidget->addTab(cacertsView, tr("Trusted Roots"));
  connect(caImport, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_cacerts_importButton_clicked);
  connect(cacertsExportButton, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_cacerts_exportButton_clicked);
  connect(cacertsDetailButton, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_cacerts_detailButton_clicked);
  connect(caRemove, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_cacerts_removeButton_clicked);
  connect(cacertsTreeWidget, &QTreeWidget::itemSelectionChanged, this,
          &VellumSignatureConfigDlg::on_cacerts_treeWidget_itemSelectionChanged);

  // Trusted certificates: nothing fills this list, so its buttons stay disabled.
  QPushButton* tcImport = ToolButton(tr("Import Certificate"), "config_import.png", false);
  trustcertsExportButton = ToolButton(tr("Export Certificate"), "config_export.png", false);
  trustcertsDetailButton = ToolButton(tr("Certificate Detail"), "config_detail.png", false);
  QPushButton* tcRemove = ToolButton(tr("Remove Certificate"), "config_delete.png", false);
  trustcertsTreeWidget = Tree(root, "trustcertsTreeWidget", {tr("Name"), tr("Issuer"), tr("Not Before"), tr("Not After")},
                              {200, 200, 100, 90});
  QWidget* trustcertsView = TabPage(
      ToolBar(root, {tcImport, trustcertsExportButton, trustcertsDetailButton, tcRemove}), trustcertsTreeWidget);
  trustcertsView->setObjectName(QStringLiteral("trustcertsView"));
  tabWidget->addTab(trustcertsView, tr("Trusted Certs"));
  connect(tcImport, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_trustcerts_importButton_clicked);
  connect(trustcertsExportButton, &QPushButton::clicked, this,
          &VellumSignatureConfigDlg::on_trustcerts_exportButton_clicked);
  connect(trustcertsDetailButton, &QPushButton::clicked, this,
          &VellumSignatureConfigDlg::on_trustcerts_detailButton_clicked);
  connect(tcRemove, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_trustcerts_removeButton_clicked);
  connect(trustcertsTreeWidget, &QTreeWidget::itemSelectionChanged, this,
          &VellumSignatureConfigDlg::on_trustcerts_treeWidget_itemSelectionChanged);

  // PKCS#11 modules.
  pkcs11AttachButton = ToolButton(tr("Attach Library"), "config_add.png", true);
  // Detach follows the selection, whereas Attach and Refresh need no row and are enabled from the
  // start.
  pkcs11DetachButton = ToolButton(tr("Detach Library"), "config_delete.png", false);
  pkcs11RefreshButton = ToolButton(tr("Refresh"), "config_refresh.png", true);
  pkcs11TreeWidget = Tree(root, "pkcs11TreeWidget", {tr("Vendor"), tr("Module Path")}, {200, 390});
  QWidget* pkcs11View =
      TabPage(ToolBar(root, {pkcs11AttachButton, pkcs11DetachButton, pkcs11RefreshButton}), pkcs11TreeWidget);
  pkcs11View->setObjectName(QStringLiteral("pkcs11View"));
  tabWidget->addTab(pkcs11View, tr("PKCS#11 Modules"));
  connect(pkcs11AttachButton, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_pkcs11_attachButton_clicked);
  connect(pkcs11DetachButton, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_pkcs11_detachButton_clicked);
  connect(pkcs11RefreshButton, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_pkcs11_refreshButton_clicked);
  connect(pkcs11TreeWidget, &QTreeWidget::itemSelectionChanged, this,
          &VellumSignatureConfigDlg::on_pkcs11_treeWidget_itemSelectionChanged);

  // Time-stamp server.
  auto* timestampView = new QWidget();
  timestampView->setObjectName(QStringLiteral("timestampView"));
  auto* grid = new QGridLayout(timestampView);
  auto* label9 = new QLabel(tr("Server URL:"), timestampView);
  label9->setObjectName(QStringLiteral("label_9"));
  urlLineEdit = new QLineEdit(timestampView);
  urlLineEdit->setObjectName(QStringLiteral("urlLineEdit"));
  requireLoginCheckBox = new QCheckBox(tr("This server requires authentication"), timestampView);
  requireLoginCheckBox->setObjectName(QStringLiteral("requireLoginCheckBox"));
  auto* label7 = new QLabel(tr("Account:"), timestampView);
  label7->setObjectName(QStringLiteral("label_7"));
  userLineEdit = new QLineEdit(timestampView);
  userLineEdit->setObjectName(QStringLiteral("userLineEdit"));
  auto* label8 = new QLabel(tr("Password:"), timestampView);
  label8->setObjectName(QStringLiteral("label_8"));
  passwordLineEdit = new QLineEdit(timestampView);
  passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
  passwordLineEdit->setEchoMode(QLineEdit::Password);
  grid->addWidget(label9, 0, 0);
  grid->addWidget(urlLineEdit, 0, 1);
  // The check box spans both grid columns, since it carries its own label.
  grid->addWidget(requireLoginCheckBox, 1, 0, 1, 2);
  grid->addWidget(label7, 2, 0);
  grid->addWidget(userLineEdit, 2, 1);
  grid->addWidget(label8, 3, 0);
  grid->addWidget(passwordLineEdit, 3, 1);
  // The empty row 4 takes the spare height, so the four rows of fields stay together at the top.
  grid->setRowStretch(4, 1);
  tabWidget->addTab(timestampView, tr("Timestamp"));
  // clicked is emitted for user actions but not by setChecked(), which is why FillTimestamp calls
  // this slot itself after setting the box.
  connect(requireLoginCheckBox, &QCheckBox::clicked, this, &VellumSignatureConfigDlg::on_requireLoginCheckBox_clicked);
  tabWidget->setCurrentIndex(0);

  auto* buttons = new QHBoxLayout();
  auto* okButton = new QPushButton(tr("OK"), root);
  okButton->setObjectName(QStringLiteral("okButton"));
  buttons->addStretch(1);
  buttons->addWidget(okButton);
  column->addLayout(buttons);
  connect(okButton, &QPushButton::clicked, this, &VellumSignatureConfigDlg::on_okButton_clicked);
}

// Runs both from the constructor and from the Refresh button. It empties the list first, so
// repeated calls do not add rows twice, and a missing store leaves the list empty.
void VellumSignatureConfigDlg::on_seals_refreshButton_clicked() {
  sealsTreeWidget->clear();
  CRF_Reader* reader = GetReader();
  CRF_SealStore* store = reader ? reader->GetCertificateStore() : nullptr;
  if (!store) return;
  // A load hook, when one is installed, takes the place of the store's own Load(). Either way the
  // loading must come before GetNames(), so that the rows reflect the reloaded store.
  if (RF_GetSealStoreHooks().load)
    RF_GetSealStoreHooks().load(store);
  else
    store->Load();
  for (const vl_widestring& name : store->GetNames()) {
    CRF_Seal* seal = store->Find(name);
    if (!seal) continue;
    // Seals of the delivered kind are listed when the reader allows their name; the other kinds
    // are shown without this test. The reader cannot be null here, because the store was obtained
    // from it.
    if (seal->kind == RF_SEAL_DELIVERED && !reader->IsCertificateAllowed(FromWide(seal->name))) continue;
    const CRF_Certificate holder(seal->certificate, false);
    auto* item = new QTreeWidgetItem(sealsTreeWidget);
    item->setText(0, FromWide(holder.GetCommonName()));
    item->setText(1, FromWide(holder.GetEmail()));
    // The UKEY column says Yes for seals held on a token and No for the other kinds.
    item->setText(2, seal->kind == RF_SEAL_TOKEN ? tr("Yes") : tr("No"));
    item->setText(3, FromWide(seal->module_key));
  }
}

void VellumSignatureConfigDlg::FillTrustedRoots() {
  cacertsTreeWidget->clear();
  X509_STORE* store = TrustStore();
  if (!store) return;
  // X509_STORE_get0_objects returns the store's internal stack and not a copy, so the lock is held
  // until the last row is read. A return added inside the loop would leave the store locked.
  X509_STORE_lock(store);
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    // A store can hold revocation lists beside certificates. For such an object the X509 pointer
    // is null, and it gets no row.
    if (!certificate) continue;
    const CRF_Certificate holder(certificate, false);
    auto* item = new QTreeWidgetItem(cacertsTreeWidget);
    item->setText(0, FromWide(holder.GetCommonName()));
    item->setText(1, DateText(X509_get0_notBefore(certificate)));
    item->setText(2, DateText(X509_get0_notAfter(certificate)));
  }
  X509_STORE_unlock(store);
}

// Keeps Export and Detail usable exactly while a row is selected; clearing the selection disables
// them again.
void VellumSignatureConfigDlg::on_cacerts_treeWidget_itemSelectionChanged() {
  const bool selected = !cacertsTreeWidget->selectedItems().isEmpty();
  cacertsExportButton->setEnabled(selected);
  cacertsDetailButton->setEnabled(selected);
}

void VellumSignatureConfigDlg::on_trustcerts_treeWidget_itemSelectionChanged() {
  const bool selected = !trustcertsTreeWidget->selectedItems().isEmpty();
  trustcertsExportButton->setEnabled(selected);
  trustcertsDetailButton->setEnabled(selected);
}

void VellumSignatureConfigDlg::on_cacerts_exportButton_clicked() {
  QTreeWidgetItem* item = cacertsTreeWidget->currentItem();
  if (!item || item->text(0).isEmpty()) return;
  // The row holds no certificate pointer, so the certificate is looked up again by the text in
  // column 0. That column must therefore keep the common name unchanged; a display suffix would
  // break the lookup here and in the detail handler.
  X509* certificate = CRF_TrustStore(TrustStore()).FindByCommonName(ToWide(item->text(0)));
  if (!certificate) return;
  const QString chosen = RF_GetSaveFileName(GetReader(), tr("Save As"), QString(),
                                            QStringLiteral("DER File(*.der);;PEM File(*.pem)"));
  // An empty name means the user cancelled, and nothing is written.
  if (chosen.isEmpty()) return;
  const QString path = QDir::toNativeSeparators(chosen);
  // The format follows the ending of the returned path and not the filter picked in the dialog:
  // "root.PEM" is written as PEM, while "root.der" or a bare "root" is written as DER.
  const bool pem = path.endsWith(QStringLiteral(".pem"), Qt::CaseInsensitive);
  SG_CertPropertiesDlg::WriteFileBytes(path, pem ? SG_CertPropertiesDlg::PemBytes(certificate)
                                                 : SG_CertPropertiesDlg::DerBytes(certificate));
}

void VellumSignatureConfigDlg::on_cacerts_detailButton_clicked() {
  QTreeWidgetItem* item = cacertsTreeWidget->currentItem();
  if (!item || item->text(0).isEmpty()) return;
  X509* certificate = CRF_TrustStore(TrustStore()).FindByCommonName(ToWide(item->text(0)));
  if (!certificate) return;
  // The properties dialog lives on the stack and exec() blocks, so it is gone before this handler
  // returns.
  SG_CertPropertiesDlg dialog(GetReader(), certificate, this);
  dialog.exec();
}

// Lists what the provider holds at this moment, without consulting the preferences. The vendor
// text comes straight from the loaded record, so no library has to be opened for it.
void VellumSignatureConfigDlg::FillModulesFromProvider() {
  pkcs11TreeWidget->clear();
  CRF_SecurityProvider* provider = RF_GetSecurityProvider();
  if (!provider) return;
  for (CRF_Pkcs11Module* module : provider->GetModules()) {
    auto* item = new QTreeWidgetItem(pkcs11TreeWidget);
    item->setText(0, FromWide(module->GetManufacturerId()));
    item->setText(1, FromWide(module->path));
  }
}

// Rebuilds the list from the recorded "provider" entries. With no preferences or no such node the
// list stays empty.
void VellumSignatureConfigDlg::on_pkcs11_refreshButton_clicked() {
  pkcs11TreeWidget->clear();
  CRF_Preferences* preferences = Preferences();
  vl_xml_element* node = preferences ? preferences->GetNode(kPkcs11Key, false) : nullptr;
  if (!node) return;
  CRF_SecurityProvider* provider = RF_GetSecurityProvider();
  // The loop has no count to test and ends at the first index with no "provider" element. The
  // index also advances past an entry that is skipped for lacking a location, so later entries are
  // still reached.
  for (int32_t i = 0;; ++i) {
    vl_xml_element* entry = node->get_element(vl_bytestring_view(), "provider", i);
    if (!entry) break;
    const QString location = Attribute(entry, "location");
    if (location.isEmpty()) continue;
    QString vendor = Attribute(entry, "ManufacturerID");
    // The recorded manufacturer is preferred because finding it out may mean loading the library.
    // If that fails too, the row is still added with an empty vendor, which Detach takes as having
    // nothing to remove from the registry.
    if (vendor.isEmpty()) vendor = ManufacturerOf(provider, location);
    auto* item = new QTreeWidgetItem(pkcs11TreeWidget);
    item->setText(0, vendor);
    item->setText(1, location);
  }
}

// Works in a fixed order: choose a file, reject one already listed, register it with the provider,
// record it in the preferences, then add the row. A refusal at an early step leaves the later ones
// undone.
void VellumSignatureConfigDlg::on_pkcs11_attachButton_clicked() {
  const QString chosen =
      RF_GetOpenFileName(GetReader(), tr("Open"), QString(), tr("PKCS#11 Module(*.so)"));
  if (chosen.isEmpty()) return;
  const QString path = QDir::toNativeSeparators(chosen);
  // Comparing canonical forms catches one library reached by two names. If "/usr/lib/p11.so" is a
  // link to "/opt/p11.so" and one of them is listed, choosing the other gives the warning.
  const QString canonical = CanonicalPath(path);
  for (int i = 0; i < pkcs11TreeWidget->topLevelItemCount(); ++i) {
    if (CanonicalPath(pkcs11TreeWidget->topLevelItem(i)->text(1)) != canonical) continue;
    RF_MessageBoxWarning(GetReader(), tr("Warning"), tr("The PKCS#11 modules has been loaded"));
    return;
  }
  CRF_SecurityProvider* provider = RF_GetSecurityProvider();
  CRF_Preferences* preferences = Preferences();
  // Both objects are required before anything changes, so a module is not registered when there
  // are no preferences to record it in.
  if (!provider || !preferences) return;
  // The registry loads and keeps the module; a second instance loaded here
  // and finalised afterwards would finalise the registry's module too (one
  // library image per process).
  if (!provider->AddModule(ToWide(path))) return;
  // Asked after registration, so that the lookup by path can normally use the provider's own
  // record and skip the temporary load.
  const QString manufacturer = ManufacturerOf(provider, path);

  vl_xml_element* node = preferences->GetNode(kPkcs11Key, true);
  vl_xml_element* entry = node ? vl_xml_element::create(vl_bytestring_view("provider")) : nullptr;
  if (entry) {
    entry->set_attribute("location", ToWide(path).view());
    entry->set_attribute("ManufacturerID", ToWide(manufacturer).view());
    // An accepted element belongs to the preference tree from here on. One that was refused has no
    // other owner and is released here.
    if (!node->add_child_element(entry)) vl_xml_element::release(entry);
  }
  // The row keeps the path as chosen, the same text that was written to "location", which is what
  // Detach later compares with.
  auto* item = new QTreeWidgetItem(pkcs11TreeWidget);
  item->setText(0, manufacturer);
  item->setText(1, path);
}

// For each selected row it removes the registered module, then the preference entry, then the row.
// The preference tree is changed in memory here; this dialog calls Save in the OK handler.
void VellumSignatureConfigDlg::on_pkcs11_detachButton_clicked() {
  CRF_Preferences* preferences = Preferences();
  vl_xml_element* node = preferences ? preferences->GetNode(kPkcs11Key, false) : nullptr;
  if (!node) return;
  CRF_SecurityProvider* provider = RF_GetSecurityProvider();
  // selectedItems() returns a separate list, so deleting rows inside the loop does not disturb the
  // iteration.
  for (QTreeWidgetItem* item : pkcs11TreeWidget->selectedItems()) {
    // Both texts are copied out first, because the item is deleted at the end of the pass.
    const QString vendor = item->text(0);
    const QString path = item->text(1);
    // Only the module this row loaded: another library of the same
    // manufacturer, filed first, stays.
    if (!vendor.isEmpty() && provider) {
      // The provider looks modules up by manufacturer, which two libraries may share, so the
      // result is accepted when its path matches too. If vendor X is found at "/a.so" and the row
      // says "/b.so", the registered module is left alone.
      CRF_Pkcs11Module* registered = provider->GetModule(ToWide(vendor));
      if (registered && CanonicalPath(FromWide(registered->path)) == CanonicalPath(path))
        provider->RemoveModule(ToWide(vendor));
    }
    for (int32_t i = 0; i < node->get_child_count(); ++i) {
      vl_xml_element* child = node->get_child_element(i);
      // The stored location is compared as exact text, unlike the registry test above, which
      // resolves both paths first.
      if (!child || child->tag != vl_bytestring("provider") || Attribute(child, "location") != path) continue;
      node->remove_child(i);
      // Removing a child shifts the indexes after it, and one row stands for one entry, so the
      // search stops here.
      break;
    }
    // Deleting a QTreeWidgetItem also takes it out of its tree, so no separate removal is needed.
    delete item;
  }
}

void VellumSignatureConfigDlg::on_pkcs11_treeWidget_itemSelectionChanged() {
  pkcs11DetachButton->setEnabled(!pkcs11TreeWidget->selectedItems().isEmpty());
}

void VellumSignatureConfigDlg::FillTimestamp() {
  CRF_Preferences* preferences = Preferences();
  if (!preferences) return;
  // An unset key falls back to the empty view and gives an empty field.
  urlLineEdit->setText(FromWide(preferences->GetString(kUrlKey, vl_widestring_view())));
  userLineEdit->setText(FromWide(preferences->GetString(kUserKey, vl_widestring_view())));
  // The password goes through its own pair of helpers, here and in the OK handler, and not through
  // GetString and SetString like the other fields.
  passwordLineEdit->setText(RF_GetTimestampPassword(preferences));
  const bool requireLogin = preferences->GetBool(kRequireLoginKey);
  requireLoginCheckBox->setChecked(requireLogin);
  // setChecked() does not emit clicked, so the slot is called directly to bring the two login
  // fields in line with the loaded state.
  on_requireLoginCheckBox_clicked(requireLogin);
}

// Disabling a field keeps its text, so OK still stores the account and password while the box is
// unchecked, and ticking it again brings them back unchanged.
void VellumSignatureConfigDlg::on_requireLoginCheckBox_clicked(bool checked) {
  userLineEdit->setEnabled(checked);
  passwordLineEdit->setEnabled(checked);
}

void VellumSignatureConfigDlg::on_okButton_clicked() {
  CRF_Preferences* preferences = Preferences();
  // Without preferences there is nowhere to store the values, and the dialog stays open.
  if (!preferences) return;
  // The four time-stamp values are put into the preferences object first and written by one Save
  // call below. It is the same object whose module entries Attach and Detach edit.
  preferences->SetString(kUrlKey, ToWide(urlLineEdit->text()).view());
  preferences->SetString(kRequireLoginKey,
                         requireLoginCheckBox->isChecked() ? vl_widestring_view(u"true") : vl_widestring_view(u"false"));
  preferences->SetString(kUserKey, ToWide(userLineEdit->text()).view());
  RF_SetTimestampPassword(preferences, passwordLineEdit->text());
  // A failed save keeps the earlier file (atomic write): say so and stay
  // open, so the user does not believe the settings were kept.
  if (!preferences->Save(true)) {
    RF_MessageBoxWarning(GetReader(), tr("Warning"), tr("The signature settings could not be saved."));
    return;
  }
  accept();
}

// exec() blocks until the dialog closes, so the stack object outlives its use and is destroyed on
// return.
void SG_RunSignatureSettings(CRF_Reader* reader) {
  VellumSignatureConfigDlg dialog(reader, RF_GetHostWindow(reader));
  dialog.exec();
}
