// The template designer as a scriptable control. It owns one designer
// window and exposes it through the meta-object system: slots are the
// methods a host calls, properties are read and written by name, signals are
// the host's events. The browser client publishes it to pages as "config";
// the plug-in bridge reads the class information. Slot, property and signal
// names and their order are the host interface and stay as they are.
//
// Host calls that arrive while a URL setter waits for its download (its
// local event loop dispatches the page's next calls) are queued and run
// after the setter returned. GUI thread.
#pragma once

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <functional>
#ifdef VL_NPAPI_PLUGIN
// Only the plug-in library compiles the control with the bridge's base.
#include "app/plugin/qtnp_bindable.h"
#endif

class Gridwright;
class QHBoxLayout;

// In the plug-in library the control is also bound to the browser's
// plug-in instance (its type and the element's parameters) while it is
// constructed.
#ifdef VL_NPAPI_PLUGIN
class GridwrightActiveX : public QWidget, public QtNPBindable {
#else
class GridwrightActiveX : public QWidget {
#endif
  Q_OBJECT
  Q_CLASSINFO("ClassID", "{6B0E2A4C-93D1-4F57-A2C8-1E5D7B3F9A60}")
  Q_CLASSINFO("InterfaceID", "{C41F8D27-5A6E-4B93-8D02-7F3A9E1B6C54}")
  Q_CLASSINFO("EventsID", "{9E3B7C15-2D48-4A6F-B1E9-53C0F8A2D7E3}")
  Q_CLASSINFO("MIME", "application/npGridwright")
  Q_CLASSINFO("ToSuperClass", "GridwrightActiveX")
  Q_CLASSINFO("DefaultProperty", "text")

  Q_PROPERTY(QString version READ version)
  Q_PROPERTY(QString userID READ userID WRITE put_UserID NOTIFY userIDChanged)
  Q_PROPERTY(QString userName READ userName WRITE put_UserName NOTIFY userNameChanged)
  Q_PROPERTY(bool isModified READ isModified NOTIFY isModifiedChanged)
  Q_PROPERTY(bool isAnnotModified READ isAnnotModified NOTIFY isAnnotModifiedChanged)
  Q_PROPERTY(QString defaultFont READ defaultFont WRITE put_DefaultFont NOTIFY defaultFontChanged)
  Q_PROPERTY(int defaultFontSize READ defaultFontSize WRITE put_DefaultFontSize NOTIFY defaultFontSizeChanged)
  Q_PROPERTY(QColor dataSpecHighlightColor READ dataSpecHighlightColor WRITE put_DataSpecHighlightColor NOTIFY
                 dataSpecHighlightColorChanged)
  Q_PROPERTY(bool encryptLog READ encryptLog WRITE put_EncryptLog NOTIFY encryptLogChanged)
  Q_PROPERTY(bool enableEventLog READ enableEventLog WRITE put_EnableEventLog NOTIFY enableEventLogChanged)
  Q_PROPERTY(bool previewMode READ previewMode WRITE put_PreviewMode NOTIFY previewModeChanged)
  Q_PROPERTY(int networkTimeout READ networkTimeout WRITE put_NetworkTimeout NOTIFY networkTimeoutChanged)
  Q_PROPERTY(QString sURL READ sURL WRITE put_SURL NOTIFY sURLChanged)
  Q_PROPERTY(QString tURL READ tURL WRITE put_TURL NOTIFY tURLChanged)
  Q_PROPERTY(QString dcURL READ dcURL WRITE put_DCURL NOTIFY dcURLChanged)
  Q_PROPERTY(QString fcURL READ fcURL WRITE put_FCURL NOTIFY fcURLChanged)
  Q_PROPERTY(QString gvURL READ gvURL WRITE put_GVURL NOTIFY gvURLChanged)
  Q_PROPERTY(QString dictURL READ dictURL WRITE put_DictURL NOTIFY dictURLChanged)
  Q_PROPERTY(QString ejsURL READ ejsURL WRITE put_EJSURL NOTIFY ejsURLChanged)

 public:
  explicit GridwrightActiveX(QWidget* parent = nullptr);
  ~GridwrightActiveX() override;

  QString version() const;
  QString userID() const;
  QString userName() const;
  bool isModified() const;
  bool isAnnotModified() const;
  QString defaultFont() const;
  int defaultFontSize() const;
  QColor dataSpecHighlightColor() const;
  bool encryptLog() const;
  bool enableEventLog() const;
  bool previewMode() const;
  int networkTimeout() const;
  QString sURL() const;
  QString tURL() const;
  QString dcURL() const { return dcUrl; }
  QString fcURL() const;
  QString gvURL() const { return gvUrl; }
  QString dictURL() const { return dictUrl; }
  QString ejsURL() const { return ejsUrl; }

  // A connection made for a native host; Reset drops exactly these (and
  // leaves, for one, a WebChannel publisher's own connections alone).
  void AddHostConnection(const QMetaObject::Connection& connection) { hostConnections.append(connection); }
  // The host event receiver of the designer reader.
  void FireEvent(const QString& event, const QStringList& arguments);
  // The external script text the last ejsURL gave.
  QString ExternalScript() const { return externalScript; }

 public slots:
  void SetVisible(bool visible);
  void SetGeometry(int left, int top, int width, int height);
  QString GetThumbnail();
  void Reset();
  void ExitEditMode();
  bool OpenFile(const QString& path);
  bool CloseFile();
  bool OpenURL(const QString& url);
  bool SaveURL(const QString& url);
  bool Save();
  bool SaveAs(const QString& path);
  bool ImportDictData(const QString& json);
  bool ImportDataSpec(const QString& json);
  QString GetCurrentField();
  bool SetCurrentField(const QString& fieldName);
  QString GetAllFieldNames();
  QString GetFormData();
  void ConfuseFields();
  void SyncFieldsByDataSpec();
  QString GetFieldsJson();
  QString GetFieldJson(const QString& fieldName);
  QString GetFileCache(const QString& name);
  void SetFileCache(const QString& name, const QString& content);
  Gridwright* GetGridwright() { return window; }
  void put_UserID(const QString& value);
  void put_UserName(const QString& value);
  void put_DefaultFont(const QString& value);
  void put_DefaultFontSize(int value);
  void put_DataSpecHighlightColor(const QColor& value);
  void put_EncryptLog(bool value);
  void put_EnableEventLog(bool value);
  void put_PreviewMode(bool value);
  void put_NetworkTimeout(int value);
  void put_SURL(const QString& value);
  void put_TURL(const QString& value);
  void put_DCURL(const QString& value);
  void put_FCURL(const QString& value);
  void put_GVURL(const QString& value);
  void put_DictURL(const QString& value);
  void put_EJSURL(const QString& value);

 signals:
  void documentReady();
  void isModifiedChanged(bool modified);
  void isAnnotModifiedChanged(bool modified);
  void userIDChanged(const QString& value);
  void userNameChanged(const QString& value);
  void defaultFontChanged(const QString& value);
  void defaultFontSizeChanged(int value);
  void dataSpecHighlightColorChanged(const QColor& value);
  void encryptLogChanged(bool value);
  void enableEventLogChanged(bool value);
  void previewModeChanged(bool value);
  void networkTimeoutChanged(int value);
  void sURLChanged(const QString& value);
  void tURLChanged(const QString& value);
  void dcURLChanged(const QString& value);
  void fcURLChanged(const QString& value);
  void gvURLChanged(const QString& value);
  void dictURLChanged(const QString& value);
  void ejsURLChanged(const QString& value);

 private:
  // True when the call was queued behind a running download wait.
  bool Defer(std::function<void()> call);
  // Runs a download wait with the guard up; the queued calls run afterwards
  // from the event loop.
  void Waiting(const std::function<void()>& wait);
  void EmitModifiedStates();
  // The cache file of a plain file name; empty for any other name.
  QString CacheFile(const QString& name) const;

  Gridwright* window = nullptr;
  QHBoxLayout* layout = nullptr;
  QString sUrl, dcUrl, gvUrl, dictUrl, ejsUrl, tUrl, fcUrl;
  QString externalScript;
  int busy = 0;
  QList<std::function<void()>> queued;
  QList<QMetaObject::Connection> hostConnections;
};
