/*
 * Asks the user where a web download goes, accepts it, and shows it as a row that follows it until
 * the user removes it. acceptDownload finds a start folder and a cleaned name, asks through
 * SaveFileChooser, and sets the path on the item before accepting it. The new row then listens to
 * the item and redraws itself in updateWidget. Its button cancels a running download or emits
 * removeClicked, which addItem has connected to removeItem. The count kept by addItem and
 * removeItem decides when the "No downloads" label shows, so rows must come and go through those
 * two.
 */
#include "app/browser/download_manager_widget.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cmath>

#include <sys/stat.h>

#include "app/browser/zor_browser_window.h"
#include "app/browser/zor_user_prompt.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_action_handler.h"

QString ZOR_DownloadSizeText(qint64 bytes) {
  const double size = double(bytes);
  if (bytes < (1 << 10)) return QObject::tr("%L1 B").arg(size);
  if (bytes < (1 << 20)) return QObject::tr("%L1 KiB").arg(size / (1 << 10), 0, 'f', 2);
  if (bytes < (1 << 30)) return QObject::tr("%L1 MiB").arg(size / (1 << 20), 0, 'f', 2);
  return QObject::tr("%L1 GiB").arg(size / (1 << 30), 0, 'f', 2);
}

// Completion is tested first, so a finished empty file shows 100 and not 0. Halves round up: 1 of
// 3 gives 33, and 995 of 1000 gives 100 although the download still runs.
int ZOR_DownloadPercent(qint64 received, qint64 total, bool completed) {
  if (completed) return 100;
  // A total of 0 (an empty file) would divide by zero.
  if (total <= 0) return 0;
  return int(std::lround(double(received) * 100.0 / double(total)));
}

// This is the average since the row was made, not the momentary speed. Multiplying first keeps
// slow rates from vanishing: 500 bytes in 2000 ms give 250, where 500 / 2000 would already be 0.
qint64 ZOR_DownloadRate(qint64 received, qint64 elapsedMs) {
  // No time passed yet: count one millisecond rather than divide by zero.
  return received * 1000 / std::max<qint64>(elapsedMs, 1);
}

QString ZOR_DownloadSuggestion(const QString& folder, const QString& serverName) {
  // The name comes from the server: it may climb out of the folder, name an
  // absolute path or a hidden start-up file, which one Enter in the dialog
  // would then overwrite.
  QString name = serverName;
  // Backslashes are turned first, so that the split below also sees Windows separators:
  // "..\..\.bashrc" becomes "../../.bashrc", then ".bashrc", and ends as "bashrc".
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // A name ending in a slash has an empty last part and falls through to "download". The trim
  // inside the loop below matters too: ". .profile" would otherwise keep a blank in front of its
  // second dot and stop the loop early.
  name = name.section(QLatin1Char('/'), -1).trimmed();
  while (name.startsWith(QLatin1Char('.'))) name = name.mid(1).trimmed();
  if (name.isEmpty()) name = QStringLiteral("download");
  return QDir(folder).filePath(name);
}

// Tries the candidates in order and makes at most one directory. With /home/u present and
// /home/u/Downloads missing, the latter is made; with /home/u missing too, mkdir fails and the
// desktop's folder is tried.
QString ZOR_DownloadFolder(const QString& folder, const QString& xdgFolder, const QString& home) {
  const auto isFolder = [](const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); };
  if (isFolder(folder)) return QFileInfo(folder).absoluteFilePath();
  // Only the last part is made: a missing home is no place to create one.
  if (!folder.isEmpty() && QFileInfo(folder).isAbsolute() &&
      ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) == 0)
    return QFileInfo(folder).absoluteFilePath();
  // This folder is taken as found and not created when missing.
  if (isFolder(xdgFolder)) return QFileInfo(xdgFolder).absoluteFilePath();
  return home;
}

namespace {

// Built on the first call, which comes from a row's update, and shared by the rows after that. At
// namespace scope it would be constructed before main has made the application object.
const QIcon& StopIcon() {
  static const QIcon icon(QStringLiteral(":/Corvid/Resources/process-stop.png"));
  return icon;
}

const QIcon& ClearIcon() {
  static const QIcon icon(QStringLiteral(":/Corvid/Resources/edit-clear.png"));
  return icon;
}

}  // namespace

// A null download is allowed: the address stays empty, nothing is connected, updateWidget returns
// at once, and a click on the button asks for the row's removal.
DownloadWidget::DownloadWidget(QWebEngineDownloadItem* download, const QString& path, QWidget* parent)
    : QFrame(parent), m_download(download), m_path(path) {
  // Started before updateWidget runs at the end, because the rate divides by this timer's elapsed
  // time.
  m_timeAdded.start();
  resize(128, 80);
  // The selector names this frame alone, so the border does not spread to the labels and the bar
  // inside. It matches through the object name set next.
  setStyleSheet(QStringLiteral("#DownloadWidget { background: palette(button); border: 1px solid palette(dark); margin: 0px; }"));
  setObjectName(QStringLiteral("DownloadWidget"));
  auto* layout = new QGridLayout(this);
  layout->setObjectName(QStringLiteral("m_topLevelLayout"));
  layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
  m_dstName = new QLabel(this);
  QFont bold = m_dstName->font();
  bold.setBold(true);
  m_dstName->setFont(bold);
  m_dstName->setText(QFileInfo(path).fileName());
  m_dstName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // With this policy Qt leaves a right click on the label to the parent, so the row's own menu
  // opens there as well.
  m_dstName->setContextMenuPolicy(Qt::NoContextMenu);
  layout->addWidget(m_dstName, 0, 0);
  m_cancelButton = new QPushButton(this);
  m_cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_cancelButton->setStyleSheet(QStringLiteral(
      "QPushButton { border: none; margin: 1px; }"
      "QPushButton:pressed { border: 1px solid palette(shadow); background: palette(midlight); }"));
  layout->addWidget(m_cancelButton, 0, 1);
  m_srcUrl = new QLabel(this);
  m_srcUrl->setWordWrap(true);
  m_srcUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_srcUrl->setContextMenuPolicy(Qt::NoContextMenu);
  // toDisplayString leaves out a password contained in the address.
  if (download) m_srcUrl->setText(download->url().toDisplayString());
  layout->addWidget(m_srcUrl, 1, 0, 1, 2);
  m_progressBar = new QProgressBar(this);
  QFont small = m_progressBar->font();
  small.setPixelSize(12);
  m_progressBar->setFont(small);
  layout->addWidget(m_progressBar, 2, 0, 1, 2);

  // The state is read at the moment of the click. Cancelling keeps the row: the state change swaps
  // the icon, and a second click then removes it. A download object that is already gone counts as
  // finished.
  connect(m_cancelButton, &QPushButton::clicked, this, [this] {
    if (m_download && m_download->state() == QWebEngineDownloadItem::DownloadInProgress)
      m_download->cancel();
    else
      emit removeClicked(this);
  });
  if (download) {
    connect(download, &QWebEngineDownloadItem::downloadProgress, this, &DownloadWidget::updateWidget);
    connect(download, &QWebEngineDownloadItem::stateChanged, this, &DownloadWidget::updateWidget);
  }
  // acceptDownload accepts the item before it makes the row, so earlier signals may have passed
  // unheard. This call gives the row its first text, icon and tool tip.
  updateWidget();
}

// Rebuilds the whole display from the item and ignores the signals' arguments, so it can run at
// any time and repeatedly. Once the item is gone, the row keeps what it showed last.
void DownloadWidget::updateWidget() {
  if (!m_download) return;
  const qint64 total = m_download->totalBytes();
  const qint64 received = m_download->receivedBytes();
  const qint64 rate = ZOR_DownloadRate(received, m_timeAdded.elapsed());
  const auto state = m_download->state();
  const bool running = state == QWebEngineDownloadItem::DownloadInProgress ||
                       state == QWebEngineDownloadItem::DownloadRequested;
  if (running) {
    // QtWebEngine reports an unknown size as -1, while 0 is a known size. After one second, 512 of
    // 2048 bytes read "25% - 512 B of 2.00 KiB - 512 B/s".
    if (total >= 0) {
      m_progressBar->setValue(ZOR_DownloadPercent(received, total, false));
      // %p belongs to the progress bar. QString::arg replaces numbered places only and leaves it
      // for the bar to fill in.
      m_progressBar->setFormat(tr("%p% - %1 of %2 - %3/s")
                                   .arg(ZOR_DownloadSizeText(received), ZOR_DownloadSizeText(total),
                                        ZOR_DownloadSizeText(rate)));
    } else {
      m_progressBar->setValue(0);
      m_progressBar->setFormat(
          tr("unknown size - %1 - %2/s").arg(ZOR_DownloadSizeText(received), ZOR_DownloadSizeText(rate)));
    }
    m_progressBar->setDisabled(false);
    m_cancelButton->setIcon(StopIcon());
    m_cancelButton->setToolTip(tr("Stop downloading"));
    return;
  }
  switch (state) {
    case QWebEngineDownloadItem::DownloadCompleted:
      // Set directly, so that empty files and those of unknown size also end with a full bar.
      m_progressBar->setValue(100);
      m_progressBar->setFormat(
          tr("completed - %1 - %2/s").arg(ZOR_DownloadSizeText(received), ZOR_DownloadSizeText(rate)));
      break;
    case QWebEngineDownloadItem::DownloadCancelled:
      m_progressBar->setValue(0);
      m_progressBar->setFormat(
          tr("cancelled - %1 - %2/s").arg(ZOR_DownloadSizeText(received), ZOR_DownloadSizeText(rate)));
      break;
    default:
      m_progressBar->setValue(0);
      m_progressBar->setFormat(tr("interrupted: %1").arg(m_download->interruptReasonString()));
      break;
  }
  m_progressBar->setDisabled(true);
  m_cancelButton->setIcon(ClearIcon());
  m_cancelButton->setToolTip(tr("Remove from list"));
}

// The file may have been moved or deleted since, or not be written yet, so its presence is checked
// at each call.
void DownloadWidget::OpenFile() {
  if (!QFileInfo::exists(m_path)) {
    UserPrompt::Current().Information(this, tr("Tips"), tr("File not exist!"));
    return;
  }
  // A downloaded program would run with the user's rights: ask first.
  if (RF_IsProgramFile(m_path) &&
      UserPrompt::Current().Question(this, tr("Tips"),
                                     tr("\"%1\" can run as a program. Open it anyway?").arg(QFileInfo(m_path).fileName()),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  IZOR_UrlLauncher::Current().Open(QUrl::fromLocalFile(m_path));
}

// Opens the folder rather than the file, so it needs no question about programs and does not
// depend on the file still being there.
void DownloadWidget::OpenFileLocation() {
  IZOR_UrlLauncher::Current().Open(QUrl::fromLocalFile(QFileInfo(m_path).absolutePath()));
}

void DownloadWidget::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("FrameMenu"));
  // popup() returns while the menu is still open, so the menu lives on the heap and deletes itself
  // on closing.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* open = menu->addAction(tr("Open"));
  open->setToolTip(tr("Open"));
  connect(open, &QAction::triggered, this, &DownloadWidget::OpenFile);
  QAction* location = menu->addAction(tr("Open file location"));
  location->setToolTip(tr("Open file location"));
  connect(location, &QAction::triggered, this, &DownloadWidget::OpenFileLocation);
  menu->popup(event->globalPos());
}

// Returns a reference to one process-wide function: assigning through it replaces the dialog for
// later downloads until it is assigned again.
std::function<QString(QWidget*, const QString&)>& DownloadManagerWidget::SaveFileChooser() {
  static std::function<QString(QWidget*, const QString&)> chooser = [](QWidget* parent, const QString& suggested) {
    // On the heap, watched: a SIGTERM during the dialog closes its parent
    // window, which deletes its children; one on the stack (as the static
    // file-dialog helpers make it) would then be freed twice.
    const QPointer<QFileDialog> dialog(new QFileDialog(parent, DownloadManagerWidget::tr("Save as"), suggested));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // exec() ran a nested event loop in which the dialog may have been deleted with its parent.
    // The watched pointer must be tested before the dialog is touched again, and that case counts
    // as a cancel.
    if (!dialog) return QString();
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    return accepted && !chosen.isEmpty() ? chosen.first() : QString();
  };
  return chooser;
}

DownloadManagerWidget::DownloadManagerWidget(QWidget* parent) : QWidget(parent) {
  resize(400, 212);
  setWindowTitle(tr("Downloads"));
  setStyleSheet(QStringLiteral("DownloadManagerWidget { background: palette(button); }"));
  m_topLevelLayout = new QVBoxLayout(this);
  m_topLevelLayout->setSizeConstraint(QLayout::SetNoConstraint);
  m_topLevelLayout->setContentsMargins(0, 0, 0, 0);
  m_scrollArea = new QScrollArea(this);
  m_scrollArea->setStyleSheet(QStringLiteral("#m_scrollArea { margin: 2px; border: none; }"));
  m_scrollArea->setObjectName(QStringLiteral("m_scrollArea"));
  m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the list follow the width of the viewport, which matters because the horizontal scroll
  // bar is switched off.
  m_scrollArea->setWidgetResizable(true);
  m_scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
  m_items = new QWidget(m_scrollArea);
  m_items->setObjectName(QStringLiteral("m_items"));
  m_items->setStyleSheet(QStringLiteral("#m_items { background: palette(mid); }"));
  m_itemsLayout = new QVBoxLayout(m_items);
  m_itemsLayout->setSpacing(2);
  m_itemsLayout->setContentsMargins(3, 3, 3, 3);
  m_zeroItemsLabel = new QLabel(tr("No downloads"), m_items);
  m_zeroItemsLabel->setStyleSheet(QStringLiteral("color: palette(shadow)"));
  m_zeroItemsLabel->setAlignment(Qt::AlignCenter);
  m_zeroItemsLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_itemsLayout->addWidget(m_zeroItemsLabel);
  // QScrollArea needs the layout to be on the widget before this call; given one later, the widget
  // would not show.
  m_scrollArea->setWidget(m_items);
  m_topLevelLayout->addWidget(m_scrollArea);
}

void DownloadManagerWidget::acceptDownload(QWebEngineDownloadItem* download) {
  QWidget* parent = nullptr;
  if (CRF_App* app = RF_GetApp()) parent = app->dialogParent;
  // The profile's download folder: the item's own folder already holds
  // whatever path the server put into the name.
  const QWebEngineProfile* profile =
      download->page() ? download->page()->profile() : QWebEngineProfile::defaultProfile();
  const QString folder =
      ZOR_DownloadFolder(profile->downloadPath(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                         QDir::homePath());
  const QString suggested = ZOR_DownloadSuggestion(folder, download->downloadFileName());
  const QString path = SaveFileChooser()(parent, suggested);
  // Nothing has been changed on the item so far. QtWebEngine drops a request that is not accepted,
  // so a cancelled dialog needs no further step.
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  // Folder and name have to be set before accept(); QtWebEngine ignores them afterwards.
  download->setDownloadDirectory(info.absolutePath());
  download->setDownloadFileName(info.fileName());
  download->accept();
  addItem(new DownloadWidget(download, path));
  // Brings the list back if the user closed it earlier, since closing merely hides it.
  show();
}

void DownloadManagerWidget::addItem(DownloadWidget* item) {
  connect(item, &DownloadWidget::removeClicked, this, &DownloadManagerWidget::removeItem);
  // Index 0 puts the newest row on top and keeps the label last. The layout makes the row a child
  // of the list, which then owns it.
  m_itemsLayout->insertWidget(0, item, 0, Qt::AlignTop);
  if (m_numDownloads++ == 0) m_zeroItemsLabel->hide();
}

void DownloadManagerWidget::removeItem(DownloadWidget* item) {
  m_itemsLayout->removeWidget(item);
  // The request comes from a click handler inside this very row, so deleting it at once would
  // destroy the sender while its signal is still being delivered.
  item->deleteLater();
  if (--m_numDownloads == 0) m_zeroItemsLabel->show();
}

// Keeps the window, its rows and their running downloads: the close is refused and the window just
// hidden.
void DownloadManagerWidget::closeEvent(QCloseEvent* event) {
  hide();
  event->ignore();
}
