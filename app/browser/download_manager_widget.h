// The download list: every web download is saved where the user chooses and
// listed newest first with its progress, rate and state.
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWebEngineDownloadItem>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// "%L1 B", "%L1 KiB", "%L1 MiB" or "%L1 GiB" with two decimals above bytes.
QString ZOR_DownloadSizeText(qint64 bytes);
// The bar's value: received x 100 / total, rounded; 0 for a total of 0
// (100 once completed).
int ZOR_DownloadPercent(qint64 received, qint64 total, bool completed);
// Bytes per second over at least one millisecond.
qint64 ZOR_DownloadRate(qint64 received, qint64 elapsedMs);
// The path the Save dialog starts at: inside `folder`, named by the last
// part of the name the server suggests (after the last '/' or '\\'), its
// leading dots removed; "download" when nothing is left.
QString ZOR_DownloadSuggestion(const QString& folder, const QString& serverName);
// The folder the Save dialog starts in, one that exists: `folder` (the
// profile's download folder), created user-only (0700) when missing; when it
// cannot be made, `xdgFolder` (the desktop's download folder) if it exists,
// else `home`. Never the process's working folder, which a dialog given a
// missing folder would show instead.
QString ZOR_DownloadFolder(const QString& folder, const QString& xdgFolder, const QString& home);

class DownloadWidget : public QFrame {
  Q_OBJECT

 public:
  DownloadWidget(QWebEngineDownloadItem* download, const QString& path, QWidget* parent = nullptr);

  QWebEngineDownloadItem* Download() const { return m_download; }
  QLabel* DstName() const { return m_dstName; }
  QLabel* SrcUrl() const { return m_srcUrl; }
  QPushButton* CancelButton() const { return m_cancelButton; }
  QProgressBar* ProgressBar() const { return m_progressBar; }
  const QString& Path() const { return m_path; }
  // The context menu's "Open": a file that can run as a program is only
  // handed to the desktop after the user agreed.
  void OpenFile();
  void OpenFileLocation();

 signals:
  void removeClicked(DownloadWidget* self);

 public slots:
  void updateWidget();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QPointer<QWebEngineDownloadItem> m_download;
  QString m_path;
  QElapsedTimer m_timeAdded;
  QLabel* m_dstName = nullptr;
  QPushButton* m_cancelButton = nullptr;
  QLabel* m_srcUrl = nullptr;
  QProgressBar* m_progressBar = nullptr;
};

class DownloadManagerWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DownloadManagerWidget(QWidget* parent = nullptr);

  void acceptDownload(QWebEngineDownloadItem* download);
  void addItem(DownloadWidget* item);
  void removeItem(DownloadWidget* item);

  int ItemCount() const { return m_numDownloads; }
  QLabel* ZeroItemsLabel() const { return m_zeroItemsLabel; }
  QVBoxLayout* ItemsLayout() const { return m_itemsLayout; }

  // The save dialog (parent, suggested path) -> the chosen path, empty when
  // cancelled; replaceable so that tests choose.
  static std::function<QString(QWidget*, const QString&)>& SaveFileChooser();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QVBoxLayout* m_topLevelLayout = nullptr;
  QScrollArea* m_scrollArea = nullptr;
  QWidget* m_items = nullptr;
  QVBoxLayout* m_itemsLayout = nullptr;
  QLabel* m_zeroItemsLabel = nullptr;
  int m_numDownloads = 0;
};
