#include "app/controls/batchsmith.h"

#include "app/controls/rf_cert_exchange.h"
#include "app/controls/rf_cert_request.h"
#include "app/controls/rf_hosted_control.h"
#include "app/controls/rf_seal_mask.h"
#include "reader/framework/app/rf_utils.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString FormText(const char* text) { return QCoreApplication::translate("BatchsmithClass", text); }
QString WindowText(const char* text) { return QCoreApplication::translate("Batchsmith", text); }

void Warn(const QString& text) {
  QMessageBox::warning(nullptr, WindowText("Tips"), text, QMessageBox::Ok);
}

// The first cell's roles: the user record and the run key of its row.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kRunKeyRole = Qt::UserRole + 1;
constexpr int kRunIndexRole = Qt::UserRole + 2;

void ShowTextForCopying(const QString& title, const QString& text) {
  QDialog dialog;
  dialog.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&dialog);
  auto* view = new QPlainTextEdit(&dialog);
  view->setPlainText(text);
  view->setReadOnly(true);
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace

KeywrightWorkerThread::KeywrightWorkerThread(QObject* parent) : QThread(parent) {}

void KeywrightWorkerThread::setStop(bool stop) {
  stop_ = stop;
  if (stop)
    requestInterruption();
}

void KeywrightWorkerThread::run() {
  QNetworkAccessManager manager;
  for (int index = 0; index < userSnapshot.size(); ++index) {
    if (stop_ || isInterruptionRequested()) break;
    makeOneCert(&manager, index, userSnapshot[index].toMap());
  }
  emit makeAllCertsFinished();
}

void KeywrightWorkerThread::makeOneCert(QNetworkAccessManager* manager, int index, const QVariantMap& record) {
  const QString cid = record.value(QStringLiteral("CID")).toString();
  const int code = RF_MakeUserCertificate(manager, cid, record, fontFamily, certApplyAPI, certUploadAPI);
  QVariantMap result = record;
  result.insert(QStringLiteral("error_code"), code);
  result.insert(QStringLiteral("error_message"), RF_CertResultMessage(code));
  results.append(result);
  emit makeSingleCertFinished(index, result);
}

Batchsmith::Batchsmith(QWidget* parent)
    : QMainWindow(parent), manager_(new QNetworkAccessManager(this)), worker_(new KeywrightWorkerThread(this)) {
  setObjectName(QStringLiteral("BatchsmithClass"));
  resize(1161, 536);
  setWindowTitle(FormText("Batchsmith"));
  setWindowIcon(QIcon(QStringLiteral(":/Batchsmith/Resources/icon.png")));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* columns = new QHBoxLayout(central);

  auto* left = new QVBoxLayout;
  auto* seal = new QGroupBox(FormText("Seal Mask"), central);
  seal->setObjectName(QStringLiteral("groupBox"));
  auto* sealForm = new QFormLayout(seal);
  sealMaskFontComboBox = new QFontComboBox(seal);
  sealMaskFontComboBox->setObjectName(QStringLiteral("sealMaskFontComboBox"));
  sealMaskFontSizeComboBox = new QComboBox(seal);
  sealMaskFontSizeComboBox->setObjectName(QStringLiteral("sealMaskFontSizeComboBox"));
  sealForm->addRow(FormText("Default Font:"), sealMaskFontComboBox);
  sealForm->addRow(FormText("Default Font Size:"), sealMaskFontSizeComboBox);
  left->addWidget(seal);

  auto* pass = new QGroupBox(FormText("Password"), central);
  pass->setObjectName(QStringLiteral("passGroupBox"));
  auto* passRow = new QHBoxLayout(pass);
  defaultPasswordLineEdit = new QLineEdit(pass);
  defaultPasswordLineEdit->setObjectName(QStringLiteral("defaultPasswordLineEdit"));
  defaultPasswordRadioButton = new QRadioButton(FormText("Default"), pass);
  defaultPasswordRadioButton->setObjectName(QStringLiteral("defaultPasswordRadioButton"));
  randomPasswordRadioButton = new QRadioButton(FormText("Random"), pass);
  randomPasswordRadioButton->setObjectName(QStringLiteral("randomPasswordRadioButton"));
  passRow->addWidget(defaultPasswordRadioButton);
  passRow->addWidget(defaultPasswordLineEdit);
  passRow->addWidget(randomPasswordRadioButton);
  left->addWidget(pass);

  progressBar = new QProgressBar(central);
  progressBar->setObjectName(QStringLiteral("progressBar"));
  progressBar->setValue(0);
  left->addWidget(progressBar);
  batchMakeCertPushButton = new QPushButton(FormText("Batch Make"), central);
  batchMakeCertPushButton->setObjectName(QStringLiteral("batchMakeCertPushButton"));
  exitPushButton = new QPushButton(FormText("Exit"), central);
  exitPushButton->setObjectName(QStringLiteral("exitPushButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(batchMakeCertPushButton);
  buttons->addWidget(exitPushButton);
  left->addLayout(buttons);
  left->addStretch(1);
  columns->addLayout(left);

  auto* users = new QGroupBox(FormText("Users"), central);
  users->setObjectName(QStringLiteral("groupBox_3"));
  auto* usersColumn = new QVBoxLayout(users);
  tableWidget = new QTableWidget(0, 3, users);
  tableWidget->setObjectName(QStringLiteral("tableWidget"));
  tableWidget->setHorizontalHeaderLabels({FormText("Name"), FormText("Email"), FormText("Status")});
  tableWidget->setColumnWidth(0, 180);
  tableWidget->setColumnWidth(1, 200);
  tableWidget->setColumnWidth(2, 180);
  tableWidget->setSortingEnabled(false);
  tableWidget->setShowGrid(false);
  tableWidget->setGridStyle(Qt::DashLine);
  tableWidget->verticalHeader()->setVisible(false);
  tableWidget->horizontalHeader()->setHighlightSections(false);
  tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
  usersColumn->addWidget(tableWidget);
  fetchUsersPushButton = new QPushButton(FormText("Refresh"), users);
  fetchUsersPushButton->setObjectName(QStringLiteral("fetchUsersPushButton"));
  deleteUserPushButton = new QPushButton(FormText("Remove"), users);
  deleteUserPushButton->setObjectName(QStringLiteral("deleteUserPushButton"));
  auto* tableButtons = new QHBoxLayout;
  tableButtons->addWidget(fetchUsersPushButton);
  tableButtons->addWidget(deleteUserPushButton);
  usersColumn->addLayout(tableButtons);
  columns->addWidget(users, 1);

  sealMaskFontComboBox->setCurrentFont(QFont(QCoreApplication::translate("BatchsmithClass", "APP_DEFAULTFONT")));
  fillFontSizes();
  pass->hide();
  defaultPasswordLineEdit->setText(RF_GenerateCertPassword());
  defaultPasswordLineEdit->setEnabled(false);
  defaultPasswordRadioButton->setChecked(false);
  defaultPasswordRadioButton->setEnabled(false);
  randomPasswordRadioButton->setChecked(true);

  QMetaObject::connectSlotsByName(this);
  connect(manager_, &QNetworkAccessManager::sslErrors, this, &Batchsmith::sslErrors);
  connect(worker_, &KeywrightWorkerThread::makeSingleCertFinished, this, &Batchsmith::makeSingleCertFinished,
          Qt::QueuedConnection);
  connect(worker_, &KeywrightWorkerThread::makeAllCertsFinished, this, &Batchsmith::makeAllCertsFinished,
          Qt::QueuedConnection);
}

Batchsmith::~Batchsmith() {
  // Every wait of the pipeline ends when the thread is asked to stop, so
  // this returns within one step time-out.
  worker_->setStop(true);
  worker_->wait();
}

void Batchsmith::fillFontSizes() {
  QStringList names;
  QList<float> sizes;
  RF_GetSealFontSizes(names, sizes);
  sealMaskFontSizeComboBox->clear();
  for (int i = 0; i < names.size(); ++i) sealMaskFontSizeComboBox->addItem(names[i], sizes.value(i));
  const int erhao = sealMaskFontSizeComboBox->findText(FormText("Erhao"));
  sealMaskFontSizeComboBox->setCurrentIndex(erhao < 0 ? 0 : erhao);
}

void Batchsmith::refreshUsers() {
  tableWidget->clearContents();
  tableWidget->setRowCount(0);
  QVariantList records;
  if (RF_FetchCertUsers(manager_, userAPI, records) != 0) return;
  for (const QVariant& value : records) {
    const QVariantMap user = value.toMap();
    const int row = tableWidget->rowCount();
    tableWidget->insertRow(row);
    auto* name = new QTableWidgetItem(user.value(QStringLiteral("CID")).toString() + QLatin1Char('(') +
                                      user.value(QStringLiteral("CommonName")).toString() + QLatin1Char(')'));
    name->setData(kRecordRole, user);
    tableWidget->setItem(row, 0, name);
    tableWidget->setItem(row, 1, new QTableWidgetItem(user.value(QStringLiteral("EmailAddress")).toString()));
    tableWidget->setItem(row, 2, new QTableWidgetItem(WindowText("Unprocessed")));
  }
}

void Batchsmith::on_fetchUsersPushButton_clicked() {
  if (userAPI.isEmpty()) return Warn(WindowText("User interface can not be empty!"));
  refreshUsers();
}

void Batchsmith::on_deleteUserPushButton_clicked() {
  QList<int> rows;
  for (const QModelIndex& index : tableWidget->selectionModel()->selectedRows()) rows << index.row();
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int row : rows) tableWidget->removeRow(row);
}

void Batchsmith::on_defaultPasswordRadioButton_clicked() {
  defaultPasswordRadioButton->setChecked(true);
  randomPasswordRadioButton->setChecked(false);
  defaultPasswordLineEdit->setEnabled(true);
}

void Batchsmith::on_randomPasswordRadioButton_clicked() {
  randomPasswordRadioButton->setChecked(true);
  defaultPasswordRadioButton->setChecked(false);
  defaultPasswordLineEdit->setEnabled(false);
}

void Batchsmith::on_exitPushButton_clicked() { close(); }

void Batchsmith::on_batchMakeCertPushButton_clicked() {
  if (worker_->isRunning()) return;
  float size = 18.0f;
  RF_LookupSealFontSize(sealMaskFontSizeComboBox->currentText(), size);
  const int sealSize = static_cast<int>(size);
  if (sealSize < 1 || sealSize > 1024) return Warn(WindowText("Invalid default font size!"));
  worker_->certApplyAPI = certApplyAPI;
  worker_->certUploadAPI = certUploadAPI;
  worker_->fontFamily = sealMaskFontComboBox->currentFont().family();
  doneCount = 0;
  const int n = tableWidget->rowCount();
  if (n > 0) {
    progressBar->setMaximum(n);
    progressBar->setValue(0);
  }
  ++runKey_;
  QVariantList snapshot;
  for (int row = 0; row < n; ++row) {
    QTableWidgetItem* first = tableWidget->item(row, 0);
    if (!first) continue;
    QVariantMap user = first->data(kRecordRole).toMap();
    user.insert(QStringLiteral("password"), defaultPasswordRadioButton->isChecked() ? defaultPasswordLineEdit->text()
                                                                                    : RF_GenerateCertPassword());
    user.insert(QStringLiteral("fontSize"), sealSize);
    if (QTableWidgetItem* status = tableWidget->item(row, 2)) status->setText(WindowText("Unprocessed"));
    first->setData(kRecordRole, user);
    first->setData(kRunKeyRole, runKey_);
    first->setData(kRunIndexRole, snapshot.size());
    snapshot << user;
  }
  worker_->setStop(false);
  worker_->results.clear();
  worker_->userSnapshot = snapshot;
  worker_->start(QThread::InheritPriority);
  batchMakeCertPushButton->setEnabled(false);
  fetchUsersPushButton->setEnabled(false);
}

int Batchsmith::rowOfRunIndex(int index) const {
  for (int row = 0; row < tableWidget->rowCount(); ++row) {
    const QTableWidgetItem* first = tableWidget->item(row, 0);
    if (first && first->data(kRunKeyRole).toLongLong() == runKey_ && first->data(kRunIndexRole).toInt() == index)
      return row;
  }
  return -1;
}

void Batchsmith::raiseEvent(const char* name, const QStringList& texts) {
  if (eventCallback) eventCallback(eventContext, QLatin1String(name), texts);
}

void Batchsmith::makeSingleCertFinished(int index, QVariantMap cert_state) {
  const int code = cert_state.value(QStringLiteral("error_code")).toInt();
  raiseEvent(code != 0 ? "makeSingleCertFailed" : "makeSingleCertSuccess",
             {QString::number(index), QString::fromUtf8(RF_CertResultToJson(cert_state))});
  // The row of this user, wherever removals have moved it; none when it
  // was removed.
  const int row = rowOfRunIndex(index);
  if (row >= 0) {
    if (QTableWidgetItem* status = tableWidget->item(row, 2))
      status->setText(code != 0 ? WindowText("Failed: %1").arg(cert_state.value(QStringLiteral("error_message")).toString())
                                : WindowText("Completed"));
  }
  ++doneCount;
  progressBar->setValue(doneCount);
}

QString Batchsmith::passwordListPath() {
  return QDir(RF_PrivateTempDirPath()).filePath(QStringLiteral("cert_pass.txt"));
}

bool Batchsmith::writePasswordList(const QString& path, const QByteArray& bytes) const {
  // Only into the folder once it is made and checked private: a refused
  // one may belong to someone else.
  if (path.isEmpty() || RF_GetPrivateTempDir().isEmpty()) return false;
  const QByteArray name = QFile::encodeName(path);
  // The list is created exclusively, never through a link. What already
  // stands at its name is taken away only when it is the last run's list: a
  // plain file of this user with no other name. Anything else (a link, a
  // second name of another file) was put there by someone else: left alone,
  // and the list is not written.
  const auto create = [&name] {
    return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  };
  int fd = create();
  if (fd < 0 && errno == EEXIST) {
    struct stat old {};
    if (::lstat(name.constData(), &old) != 0 || !S_ISREG(old.st_mode) || old.st_nlink != 1 ||
        old.st_uid != ::geteuid())
      return false;
    if (::unlink(name.constData()) != 0) return false;
    fd = create();
  }
  if (fd < 0) return false;
  qint64 written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += n;
  }
  const bool closed = ::close(fd) == 0;
  return written == bytes.size() && closed;
}

void Batchsmith::makeAllCertsFinished() {
  batchMakeCertPushButton->setEnabled(true);
  fetchUsersPushButton->setEnabled(true);
  const QList<QVariantMap> results = worker_->results;
  raiseEvent("batchMakeCertFinished", {QString::fromUtf8(RF_CertResultsToJson(results))});
  QString list;
  for (const QVariantMap& result : results)
    list += result.value(QStringLiteral("CommonName")).toString() + QLatin1Char('\t') +
            result.value(QStringLiteral("password")).toString() + QLatin1Char('\n');
  const QString path = passwordListPath();
  if (!writePasswordList(path, list.toLocal8Bit())) {
    // The certificates were uploaded with these passwords: the operator
    // must still get them.
    Warn(WindowText("The password list could not be written to %1!").arg(QDir::toNativeSeparators(path)));
    (showText ? showText : ShowTextForCopying)(WindowText("Password"), list);
    return;
  }
  if (openFile)
    openFile(path);
  else
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Batchsmith::sslErrors(QNetworkReply*, const QList<QSslError>&) {
  // The errors stay in force: the reply fails.
}

BatchsmithActiveX::BatchsmithActiveX(QWidget* parent) : QWidget(parent), window_(new Batchsmith(this)) {
  window_->eventCallback = &BatchsmithActiveX::forward;
  window_->eventContext = this;
  window_->setWindowFlags(Qt::WindowFlags());
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(window_);
  window_->exitPushButton->hide();
  window_->batchMakeCertPushButton->move(window_->batchMakeCertPushButton->pos() + QPoint(100, 0));
  QCoreApplication::processEvents();
}

BatchsmithActiveX::~BatchsmithActiveX() {
  window_->close();
  delete window_;
}

void BatchsmithActiveX::forward(void* context, const QString& name, const QStringList& texts) {
  if (!context) return;
  auto* control = static_cast<BatchsmithActiveX*>(context);
  if (name == QLatin1String("makeSingleCertSuccess"))
    emit control->makeSingleCertSuccess(texts.value(0).toInt(), texts.value(1));
  else if (name == QLatin1String("makeSingleCertFailed"))
    emit control->makeSingleCertFailed(texts.value(0).toInt(), texts.value(1));
  else if (name == QLatin1String("batchMakeCertFinished"))
    emit control->batchMakeCertFinished(texts.value(0));
}

void BatchsmithActiveX::SetVisible(bool visible) { RF_ShowHostedControl(QStringLiteral("batchsmith"), visible); }

void BatchsmithActiveX::SetGeometry(int left, int top, int width, int height) {
  RF_PlaceHostedControl(QStringLiteral("batchsmith"), left, top, width, height);
}

QString BatchsmithActiveX::GetThumbnail() {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  grab().save(&buffer, "PNG");
  return QString::fromLatin1(png.toBase64());
}

void BatchsmithActiveX::put_UserAPI(QString url) {
  window_->userAPI = url;
  window_->refreshUsers();
}
void BatchsmithActiveX::put_CertApplyAPI(QString url) { window_->certApplyAPI = url; }
void BatchsmithActiveX::put_CertUploadAPI(QString url) { window_->certUploadAPI = url; }

// The meta-object code of this file's classes belongs to this unit, so the
// plug-in library's own compile of it (with the bindable base) replaces the
// whole unit and nothing of the plain build is linked in beside it.
#include "moc_batchsmith.cpp"
