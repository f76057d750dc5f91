// The reader as a scriptable control: a plain widget that holds exactly one
// reader window and fills its own area with it. Every public member a host
// reaches is a meta-object member (signal, slot or property), found by name
// by the WebChannel publisher and the plug-in bridge; names, argument types
// and the order of the blocks below are the host interface and stay as they
// are (signals, then slots, then properties).
//
// Property setters are slots named put_ and the property; each writes its
// one "reader" log line and emits the property's change signal with the
// value it was given. The reader's host events arrive at FireEvent and leave
// as signals.
//
// GUI thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#ifdef VL_NPAPI_PLUGIN
// Only the plug-in library compiles the control with the bridge's base.
#include "app/plugin/qtnp_bindable.h"
#endif

class QEvent;
class QHBoxLayout;
class CRF_Document;
class CRF_PageView;
class CRF_Reader;
class VellumReader;
class vli_stream_writer;

// In the plug-in library the control is also bound to the browser's
// plug-in instance (its type and the element's parameters) while it is
// constructed.
#ifdef VL_NPAPI_PLUGIN
class VellumReaderActiveX : public QWidget, public QtNPBindable {
#else
class VellumReaderActiveX : public QWidget {
#endif
  Q_OBJECT
  Q_CLASSINFO("ClassID", "{F10B4592-6F4E-4F27-91D8-AC00ECD721DD}")
  Q_CLASSINFO("InterfaceID", "{20724085-5275-42EE-AC1C-1BAAA08148DF}")
  Q_CLASSINFO("EventsID", "{F0484381-67AD-488F-928E-317ECC38E8A9}")
  Q_CLASSINFO("MIME", "application/npVellumReader")
  Q_CLASSINFO("ToSuperClass", "VellumReaderActiveX")
  // The control has no property of this name; hosts read the entry as is.
  Q_CLASSINFO("DefaultProperty", "text")

  // ---- properties, in their fixed index order
  Q_PROPERTY(QString version READ version)
  Q_PROPERTY(QString macAddr READ macAddr)
  Q_PROPERTY(QString systemInfo READ systemInfo)
  Q_PROPERTY(bool visible READ visible WRITE put_Visbile NOTIFY visibleChanged)
  Q_PROPERTY(bool showMenu READ showMenu WRITE put_ShowMenu NOTIFY showMenuChanged)
  Q_PROPERTY(bool showToolbars READ showToolbars WRITE put_ShowToolbars NOTIFY showToolbarsChanged)
  Q_PROPERTY(
      bool showNavigateBar READ showNavigateBar WRITE put_ShowNavigateBar NOTIFY showNavigateBarChanged)
  Q_PROPERTY(bool showNavigatePanel READ showNavigatePanel WRITE put_ShowNavigatePanel NOTIFY
                 showNavigatePanelChanged)
  Q_PROPERTY(int navigateMode READ navigateMode WRITE put_NavigateMode NOTIFY navigateModeChanged)
  Q_PROPERTY(bool showRightPanel READ showRightPanel WRITE put_ShowRightPanel NOTIFY showRightPanelChanged)
  Q_PROPERTY(QString currentTool READ currentTool WRITE put_CurrentTool NOTIFY currentToolChanged)
  Q_PROPERTY(bool voiceInputMode READ voiceInputMode WRITE put_VoiceInputMode NOTIFY voiceInputModeChanged)
  Q_PROPERTY(int pageCount READ pageCount NOTIFY pageCountChanged)
  Q_PROPERTY(int currentPage READ currentPage WRITE put_CurrentPage NOTIFY currentPageChanged)
  Q_PROPERTY(QString fileName READ fileName NOTIFY fileNameChanged)
  Q_PROPERTY(QString fileURL READ fileURL NOTIFY fileURLChanged)
  Q_PROPERTY(QString userID READ userID WRITE put_UserID NOTIFY userIDChanged)
  Q_PROPERTY(QString userName READ userName WRITE put_UserName NOTIFY userNameChanged)
  Q_PROPERTY(QString userInfo READ userInfo WRITE put_UserInfo NOTIFY userInfoChanged)
  Q_PROPERTY(bool isModified READ isModified NOTIFY isModifiedChanged)
  Q_PROPERTY(bool isAnnotModified READ isAnnotModified NOTIFY isAnnotModifiedChanged)
  Q_PROPERTY(int signatureCount READ signatureCount NOTIFY signatureCountChanged)
  Q_PROPERTY(int attachmentCount READ attachmentCount NOTIFY attachmentCountChanged)
  Q_PROPERTY(int fieldCount READ fieldCount NOTIFY fieldCountChanged)
  Q_PROPERTY(QString cookie READ cookie WRITE put_Cookie NOTIFY cookieChanged)
  Q_PROPERTY(bool readOnly READ readOnly WRITE put_ReadOnly NOTIFY readOnlyChanged)
  Q_PROPERTY(bool markOnly READ markOnly WRITE put_MarkOnly NOTIFY markOnlyChanged)
  Q_PROPERTY(bool qrOnly READ qrOnly WRITE put_QrOnly NOTIFY qrOnlyChanged)
  Q_PROPERTY(bool formLocked READ formLocked WRITE put_FormLocked NOTIFY formLockedChanged)
  Q_PROPERTY(bool enableCopy READ enableCopy WRITE put_EnableCopy NOTIFY enableCopyChanged)
  Q_PROPERTY(bool enablePrint READ enablePrint WRITE put_EnablePrint NOTIFY enablePrintChanged)
  Q_PROPERTY(bool fullScreen READ fullScreen WRITE put_FullScreen NOTIFY fullScreenChanged)
  Q_PROPERTY(QString defaultTool READ defaultTool WRITE put_DefaultTool NOTIFY defaultToolChanged)
  Q_PROPERTY(bool autoPrompt READ autoPrompt WRITE put_AutoPrompt NOTIFY autoPromptChanged)
  Q_PROPERTY(bool verifyCertWhenSign READ verifyCertWhenSign WRITE put_VerifyCertWhenSign NOTIFY
                 verifyCertWhenSignChanged)
  Q_PROPERTY(
      bool autoSaveWhenSign READ autoSaveWhenSign WRITE put_AutoSaveWhenSign NOTIFY autoSaveWhenSignChanged)
  Q_PROPERTY(bool enableSignatureVerify READ enableSignatureVerify WRITE put_EnableSignatureVerify NOTIFY
                 enableSignatureVerifyChanged)
  Q_PROPERTY(bool enableAutoVerifySignatures READ enableAutoVerifySignatures WRITE
                 put_EnableAutoVerifySignatures NOTIFY enableAutoVerifySignaturesChanged)
  Q_PROPERTY(
      bool enableHighlight READ enableHighlight WRITE put_EnableHighlight NOTIFY enableHighlightChanged)
  Q_PROPERTY(QColor highlightColor READ highlightColor WRITE put_HighlightColor NOTIFY highlightColorChanged)
  Q_PROPERTY(bool enableSignatureHighlight READ enableSignatureHighlight WRITE put_EnableSignatureHighlight
                 NOTIFY enableSignatureHighlightChanged)
  Q_PROPERTY(QColor signatureHighlightColor READ signatureHighlightColor WRITE put_SignatureHighlightColor
                 NOTIFY signatureHighlightColorChanged)
  Q_PROPERTY(bool enableDataCheckHighlight READ enableDataCheckHighlight WRITE put_EnableDataCheckHighlight
                 NOTIFY enableDataCheckHighlightChanged)
  Q_PROPERTY(QColor dataCheckHighlightColor READ dataCheckHighlightColor WRITE put_DataCheckHighlightColor
                 NOTIFY dataCheckHighlightColorChanged)
  Q_PROPERTY(bool enableMarkHighlight READ enableMarkHighlight WRITE put_EnableMarkHighlight NOTIFY
                 enableMarkHighlightChanged)
  Q_PROPERTY(QColor markHighlightColor READ markHighlightColor WRITE put_MarkHighlightColor NOTIFY
                 markHighlightColorChanged)
  Q_PROPERTY(int markMode READ markMode WRITE put_MarkMode NOTIFY markModeChanged)
  Q_PROPERTY(bool markFirst READ markFirst WRITE put_MarkFirst NOTIFY markFirstChanged)
  Q_PROPERTY(bool enableMouseOverHighlight READ enableMouseOverHighlight WRITE put_EnableMouseOverHighlight
                 NOTIFY enableMouseOverHighlightChanged)
  Q_PROPERTY(QColor mouseOverHighlightColor READ mouseOverHighlightColor WRITE put_MouseOverHighlightColor
                 NOTIFY mouseOverHighlightColorChanged)
  Q_PROPERTY(QColor commentColor READ commentColor WRITE put_CommentColor NOTIFY commentColorChanged)
  Q_PROPERTY(QColor tipColor READ tipColor WRITE put_TipColor NOTIFY tipColorChanged)
  Q_PROPERTY(QColor tipBackgroundColor READ tipBackgroundColor WRITE put_TipBackgroundColor NOTIFY
                 tipBackgroundColorChanged)
  Q_PROPERTY(float tipFontSize READ tipFontSize WRITE put_TipFontSize NOTIFY tipFontSizeChanged)
  Q_PROPERTY(bool defaultSignWithDate READ defaultSignWithDate WRITE put_DefaultSignWithDate NOTIFY
                 defaultSignWithDateChanged)
  Q_PROPERTY(bool defaultHWSignWithDate READ defaultHWSignWithDate WRITE put_DefaultHWSignWithDate NOTIFY
                 defaultHWSignWithDateChanged)
  Q_PROPERTY(bool enablePastDate READ enablePastDate WRITE put_EnablePastDate NOTIFY enablePastDateChanged)
  Q_PROPERTY(
      bool enableFutureDate READ enableFutureDate WRITE put_EnableFutureDate NOTIFY enableFutureDateChanged)
  Q_PROPERTY(bool promptUnfilled READ promptUnfilled WRITE put_PromptUnfilled NOTIFY promptUnfilledChanged)
  Q_PROPERTY(QString promptUnfilledMessage READ promptUnfilledMessage WRITE put_PromptUnfilledMessage NOTIFY
                 promptUnfilledMessageChanged)
  Q_PROPERTY(QString signatureReasons READ signatureReasons WRITE put_SignatureReasons NOTIFY
                 signatureReasonsChanged)
  Q_PROPERTY(QString certifyNumber READ certifyNumber WRITE put_CertifyNumber NOTIFY certifyNumberChanged)
  Q_PROPERTY(bool certifyNumberReadOnly READ certifyNumberReadOnly WRITE put_CertifyNumberReadOnly NOTIFY
                 certifyNumberReadOnlyChanged)
  Q_PROPERTY(QColor maskColor READ maskColor WRITE put_MaskColor NOTIFY maskColorChanged)
  Q_PROPERTY(bool cacheUserPass READ cacheUserPass WRITE put_CacheUserPass NOTIFY cacheUserPassChanged)
  Q_PROPERTY(bool cachePassForOthers READ cachePassForOthers WRITE put_CachePassForOthers NOTIFY
                 cachePassForOthersChanged)
  Q_PROPERTY(bool encryptLog READ encryptLog WRITE put_EncryptLog NOTIFY encryptLogChanged)
  Q_PROPERTY(bool enableEventLog READ enableEventLog WRITE put_EnableEventLog NOTIFY enableEventLogChanged)
  Q_PROPERTY(bool enableFileAuditLogExceptSign READ enableFileAuditLogExceptSign WRITE
                 put_EnableFileAuditLogExceptSign NOTIFY enableFileAuditLogExceptSignChanged)
  Q_PROPERTY(bool enableStrongAudit READ enableStrongAudit WRITE put_EnableStrongAudit NOTIFY
                 enableStrongAuditChanged)
  Q_PROPERTY(bool autoSave READ autoSave WRITE put_AutoSave NOTIFY autoSaveChanged)
  Q_PROPERTY(bool silentUpload READ silentUpload WRITE put_SilentUpload NOTIFY silentUploadChanged)
  Q_PROPERTY(bool uploadASRAfterSaveSuccess READ uploadASRAfterSaveSuccess WRITE put_UploadASRAfterSaveSuccess
                 NOTIFY uploadASRAfterSaveSuccessChanged)
  Q_PROPERTY(
      bool fieldMultiSelect READ fieldMultiSelect WRITE put_FieldMultiSelect NOTIFY fieldMultiSelectChanged)
  Q_PROPERTY(QColor fieldSelectedColor READ fieldSelectedColor WRITE put_FieldSelectedColor NOTIFY
                 fieldSelectedColorChanged)
  Q_PROPERTY(QColor frozenHighlightColor READ frozenHighlightColor WRITE put_FrozenHighlightColor NOTIFY
                 frozenHighlightColorChanged)
  Q_PROPERTY(bool disableClearHandwriting READ disableClearHandwriting WRITE put_DisableClearHandwriting
                 NOTIFY disableClearHandwritingChanged)
  Q_PROPERTY(bool disableClearSignature READ disableClearSignature WRITE put_DisableClearSignature NOTIFY
                 disableClearSignatureChanged)
  Q_PROPERTY(int signatureAppearanceMode READ signatureAppearanceMode WRITE put_SignatureAppearanceMode NOTIFY
                 signatureAppearanceModeChanged)
  Q_PROPERTY(bool enableDSNameForMark READ enableDSNameForMark WRITE put_EnableDSNameForMark NOTIFY
                 enableDSNameForMarkChanged)
  Q_PROPERTY(bool enableJSAlert READ enableJSAlert WRITE put_EnableJSAlert NOTIFY enableJSAlertChanged)
  Q_PROPERTY(bool enableBrowserJSAlert READ enableBrowserJSAlert WRITE put_EnableBrowserJSAlert NOTIFY
                 enableBrowserJSAlertChanged)
  Q_PROPERTY(bool enableSystemJS READ enableSystemJS WRITE put_EnableSystemJS NOTIFY enableSystemJSChanged)
  Q_PROPERTY(
      bool enableEmbeddedJS READ enableEmbeddedJS WRITE put_EnableEmbeddedJS NOTIFY enableEmbeddedJSChanged)
  Q_PROPERTY(bool enableBrowserPlaySound READ enableBrowserPlaySound WRITE put_EnableBrowserPlaySound NOTIFY
                 enableBrowserPlaySoundChanged)
  Q_PROPERTY(bool enableLogicalVerify READ enableLogicalVerify WRITE put_EnableLogicalVerify NOTIFY
                 enableLogicalVerifyChanged)
  Q_PROPERTY(bool enableQuery READ enableQuery WRITE put_EnableQuery NOTIFY enableQueryChanged)
  Q_PROPERTY(bool showFieldName READ showFieldName WRITE put_ShowFieldName NOTIFY showFieldNameChanged)
  Q_PROPERTY(bool isNA READ isNA WRITE put_IsNA NOTIFY isNAChanged)
  Q_PROPERTY(
      QColor naHighlightColor READ naHighlightColor WRITE put_NAHighlightColor NOTIFY naHighlightColorChanged)
  Q_PROPERTY(bool enableRequiredHighlight READ enableRequiredHighlight WRITE put_EnableRequiredHighlight
                 NOTIFY enableRequiredHighlightChanged)
  Q_PROPERTY(int networkTimeout READ networkTimeout WRITE put_NetworkTimeout NOTIFY networkTimeoutChanged)
  Q_PROPERTY(int uploadTimeout READ uploadTimeout WRITE put_UploadTimeout NOTIFY uploadTimeoutChanged)
  Q_PROPERTY(QString rURL READ rURL WRITE put_RURL NOTIFY rURLChanged)
  Q_PROPERTY(QString kURL READ kURL WRITE put_KURL NOTIFY kURLChanged)
  Q_PROPERTY(QString cURL READ cURL WRITE put_CURL NOTIFY cURLChanged)
  Q_PROPERTY(QString ocspURL READ ocspURL WRITE put_OCSPURL NOTIFY ocspURLChanged)
  Q_PROPERTY(QString iURL READ iURL WRITE put_IURL NOTIFY iURLChanged)
  Q_PROPERTY(QString sURL READ sURL WRITE put_SURL NOTIFY sURLChanged)
  Q_PROPERTY(QString sURLParams READ sURLParams WRITE put_SURLParams NOTIFY sURLParamsChanged)
  Q_PROPERTY(QString fileParams READ fileParams WRITE put_FileParams NOTIFY fileParamsChanged)
  Q_PROPERTY(QString tURL READ tURL WRITE put_TURL NOTIFY tURLChanged)
  Q_PROPERTY(QString dcURL READ dcURL WRITE put_DCURL NOTIFY dcURLChanged)
  Q_PROPERTY(QString gvURL READ gvURL WRITE put_GVURL NOTIFY gvURLChanged)
  Q_PROPERTY(QString mkURL READ mkURL WRITE put_MKURL NOTIFY mkURLChanged)
  Q_PROPERTY(QString qrURL READ qrURL WRITE put_QRURL NOTIFY qrURLChanged)
  Q_PROPERTY(QString dictURL READ dictURL WRITE put_DictURL NOTIFY dictURLChanged)
  Q_PROPERTY(QString ejsURL READ ejsURL WRITE put_EJSURL NOTIFY ejsURLChanged)
  Q_PROPERTY(QString hURL READ hURL WRITE put_HURL NOTIFY hURLChanged)
  Q_PROPERTY(QString certPass READ certPass WRITE put_CertPass NOTIFY certPassChanged)
  Q_PROPERTY(QString certPassURL READ certPassURL WRITE put_CertPassURL NOTIFY certPassURLChanged)
  Q_PROPERTY(QString ntpServer READ ntpServer WRITE put_NTPServer NOTIFY ntpServerChanged)
  Q_PROPERTY(QString ocspAPI READ ocspAPI WRITE put_OCSPAPI NOTIFY ocspAPIChanged)

 public:
  explicit VellumReaderActiveX(QWidget* parent = nullptr);
#ifdef VL_NPAPI_PLUGIN
  // The browser plug-in library's construction (compiled only into that
  // library, vellum_reader_activex_plugin.cpp): no parent; the library's
  // plug-in folder on the library path, the application's translators and
  // the reader's style sheet, then the common steps. The plug-in bridge
  // binds the instance.
  struct PluginLibrary {
    QString file;  // the plug-in library file itself
  };
  explicit VellumReaderActiveX(const PluginLibrary& library);
#endif
  ~VellumReaderActiveX() override;

  // The event sink installed in the reader: one host event to its signals.
  void FireEvent(const QString& event, const QStringList& arguments);
  // The script runner installed in the reader (the host runs no script).
  bool ExecScript(const QString& name, const QStringList& arguments);

  // A connection a native host made to one of the control's signals. Reset
  // drops those of its event signals, and only those: a WebChannel
  // publisher's or a forwarding facade's own connections stay.
  void AddHostConnection(const QMetaMethod& signal, const QMetaObject::Connection& connection) {
    hostConnections.append({signal, connection});
  }

  // ---- property getters
  QString version() const;
  QString macAddr() const;
  QString systemInfo() const;
  bool visible() const;
  bool showMenu() const;
  bool showToolbars() const;
  bool showNavigateBar() const;
  bool showNavigatePanel() const;
  int navigateMode() const;
  bool showRightPanel() const;
  QString currentTool() const;
  bool voiceInputMode() const;
  int pageCount() const;
  int currentPage() const;
  QString fileName() const;
  QString fileURL() const;
  QString userID() const;
  QString userName() const;
  QString userInfo() const;
  bool isModified() const;
  bool isAnnotModified() const;
  int signatureCount() const;
  int attachmentCount() const;
  int fieldCount() const;
  QString cookie() const;
  bool readOnly() const;
  bool markOnly() const;
  bool qrOnly() const;
  bool formLocked() const;
  bool enableCopy() const;
  bool enablePrint() const;
  bool fullScreen() const;
  QString defaultTool() const;
  bool autoPrompt() const;
  bool verifyCertWhenSign() const;
  bool autoSaveWhenSign() const;
  bool enableSignatureVerify() const;
  bool enableAutoVerifySignatures() const;
  bool enableHighlight() const;
  QColor highlightColor() const;
  bool enableSignatureHighlight() const;
  QColor signatureHighlightColor() const;
  bool enableDataCheckHighlight() const;
  QColor dataCheckHighlightColor() const;
  bool enableMarkHighlight() const;
  QColor markHighlightColor() const;
  int markMode() const;
  bool markFirst() const;
  bool enableMouseOverHighlight() const;
  QColor mouseOverHighlightColor() const;
  QColor commentColor() const;
  QColor tipColor() const;
  QColor tipBackgroundColor() const;
  float tipFontSize() const;
  bool defaultSignWithDate() const;
  bool defaultHWSignWithDate() const;
  bool enablePastDate() const;
  bool enableFutureDate() const;
  bool promptUnfilled() const;
  QString promptUnfilledMessage() const;
  QString signatureReasons() const;
  QString certifyNumber() const;
  bool certifyNumberReadOnly() const;
  QColor maskColor() const;
  bool cacheUserPass() const;
  bool cachePassForOthers() const;
  bool encryptLog() const;
  bool enableEventLog() const;
  bool enableFileAuditLogExceptSign() const;
  bool enableStrongAudit() const;
  bool autoSave() const;
  bool silentUpload() const;
  bool uploadASRAfterSaveSuccess() const;
  bool fieldMultiSelect() const;
  QColor fieldSelectedColor() const;
  QColor frozenHighlightColor() const;
  bool disableClearHandwriting() const;
  bool disableClearSignature() const;
  int signatureAppearanceMode() const;
  bool enableDSNameForMark() const;
  bool enableJSAlert() const;
  bool enableBrowserJSAlert() const;
  bool enableSystemJS() const;
  bool enableEmbeddedJS() const;
  bool enableBrowserPlaySound() const;
  bool enableLogicalVerify() const;
  bool enableQuery() const;
  bool showFieldName() const;
  bool isNA() const;
  QColor naHighlightColor() const;
  bool enableRequiredHighlight() const;
  int networkTimeout() const;
  int uploadTimeout() const;
  QString rURL() const;
  QString kURL() const;
  QString cURL() const;
  QString ocspURL() const;
  QString iURL() const;
  QString sURL() const;
  QString sURLParams() const;
  QString fileParams() const;
  QString tURL() const;
  QString dcURL() const;
  QString gvURL() const;
  QString mkURL() const;
  QString qrURL() const;
  QString dictURL() const;
  QString ejsURL() const;
  QString hURL() const;
  QString certPass() const;
  QString certPassURL() const;
  QString ntpServer() const;
  QString ocspAPI() const;

 signals:
  // ---- event signals
  void documentReady();
  void openOptionsURL(const QString& url);
  void certPassVerified(const QString& userName, const QString& password);
  void warningMessageBox(const QString& text);
  void markFieldClicked(const QString& fieldName);
  void markFieldDoubleClicked(const QString& fieldName);
  void execExternalScript(const QString& script);
  void execExternalEvent(const QString& name, const QString& arguments);
  void urlSaveSuccess(bool signatureUpload, const QString& url);
  void urlSaveFailed(bool signatureUpload, int code, const QString& message);
  void signatureStarted(const QString& fieldName);
  void signatureFinished(const QString& fieldName);
  void signatureCleared(const QString& fieldName);
  void fieldSetFocus(const QString& fieldName);
  void fieldKillFocus(const QString& fieldName);
  void fieldSelected(const QString& fieldName);
  void fieldUnselected(const QString& fieldName);
  void fieldClicked(const QString& fieldName);
  void fieldChanged(const QString& fieldName);
  void javascriptError(const QString& text);
  void javascriptLog(const QString& text);
  void playSound(int sound);
  void imageCaptured(const QString& path, const QString& data);
  void externalBackClicked();
  void externalCustomClicked();
  void richTextFieldClicked(const QString& fieldName);
  void richTextFieldDoubleClicked(const QString& fieldName);

  // ---- property change signals
  void visibleChanged(bool value);
  void showMenuChanged(bool value);
  void showToolbarsChanged(bool value);
  void showNavigateBarChanged(bool value);
  void showNavigatePanelChanged(bool value);
  void navigateModeChanged(int value);
  void showRightPanelChanged(bool value);
  void currentToolChanged(const QString& value);
  void voiceInputModeChanged(bool value);
  void pageCountChanged(int value);
  void currentPageChanged(int value);
  void fileNameChanged(const QString& value);
  void fileURLChanged(const QString& value);
  void userIDChanged(const QString& value);
  void userNameChanged(const QString& value);
  void userInfoChanged(const QString& value);
  void isModifiedChanged(bool value);
  void isAnnotModifiedChanged(bool value);
  void signatureCountChanged(int value);
  void attachmentCountChanged(int value);
  void fieldCountChanged(int value);
  void cookieChanged(const QString& value);
  void readOnlyChanged(bool value);
  void markOnlyChanged(bool value);
  void qrOnlyChanged(bool value);
  void formLockedChanged(bool value);
  void enableCopyChanged(bool value);
  void enablePrintChanged(bool value);
  void fullScreenChanged(bool value);
  void defaultToolChanged(const QString& value);
  void autoPromptChanged(bool value);
  void verifyCertWhenSignChanged(bool value);
  void autoSaveWhenSignChanged(bool value);
  void enableSignatureVerifyChanged(bool value);
  void enableAutoVerifySignaturesChanged(bool value);
  void enableHighlightChanged(bool value);
  void highlightColorChanged(const QColor& value);
  void enableSignatureHighlightChanged(bool value);
  void signatureHighlightColorChanged(const QColor& value);
  void enableDataCheckHighlightChanged(bool value);
  void dataCheckHighlightColorChanged(const QColor& value);
  void enableMarkHighlightChanged(bool value);
  void markHighlightColorChanged(const QColor& value);
  void markModeChanged(int value);
  void markFirstChanged(bool value);
  void enableMouseOverHighlightChanged(bool value);
  void mouseOverHighlightColorChanged(const QColor& value);
  void commentColorChanged(const QColor& value);
  void tipColorChanged(const QColor& value);
  void tipBackgroundColorChanged(const QColor& value);
  void tipFontSizeChanged(float value);
  void defaultSignWithDateChanged(bool value);
  void defaultHWSignWithDateChanged(bool value);
  void enablePastDateChanged(bool value);
  void enableFutureDateChanged(bool value);
  void promptUnfilledChanged(bool value);
  void promptUnfilledMessageChanged(const QString& value);
  void signatureReasonsChanged(const QString& value);
  void certifyNumberChanged(const QString& value);
  void certifyNumberReadOnlyChanged(bool value);
  void maskColorChanged(const QColor& value);
  void cacheUserPassChanged(bool value);
  void cachePassForOthersChanged(bool value);
  void encryptLogChanged(bool value);
  void enableEventLogChanged(bool value);
  void enableFileAuditLogExceptSignChanged(bool value);
  void enableStrongAuditChanged(bool value);
  void autoSaveChanged(bool value);
  void silentUploadChanged(bool value);
  void uploadASRAfterSaveSuccessChanged(bool value);
  void fieldMultiSelectChanged(bool value);
  void fieldSelectedColorChanged(const QColor& value);
  void frozenHighlightColorChanged(const QColor& value);
  void disableClearHandwritingChanged(bool value);
  void disableClearSignatureChanged(bool value);
  void signatureAppearanceModeChanged(int value);
  void enableDSNameForMarkChanged(bool value);
  void enableJSAlertChanged(bool value);
  void enableBrowserJSAlertChanged(bool value);
  void enableSystemJSChanged(bool value);
  void enableEmbeddedJSChanged(bool value);
  void enableBrowserPlaySoundChanged(bool value);
  void enableLogicalVerifyChanged(bool value);
  void enableQueryChanged(bool value);
  void showFieldNameChanged(bool value);
  void isNAChanged(bool value);
  void naHighlightColorChanged(const QColor& value);
  void enableRequiredHighlightChanged(bool value);
  void networkTimeoutChanged(int value);
  void uploadTimeoutChanged(int value);
  void rURLChanged(const QString& value);
  void kURLChanged(const QString& value);
  void cURLChanged(const QString& value);
  void ocspURLChanged(const QString& value);
  void iURLChanged(const QString& value);
  void sURLChanged(const QString& value);
  void sURLParamsChanged(const QString& value);
  void fileParamsChanged(const QString& value);
  void tURLChanged(const QString& value);
  void dcURLChanged(const QString& value);
  void gvURLChanged(const QString& value);
  void mkURLChanged(const QString& value);
  void qrURLChanged(const QString& value);
  void dictURLChanged(const QString& value);
  void ejsURLChanged(const QString& value);
  void hURLChanged(const QString& value);
  void certPassChanged(const QString& value);
  void certPassURLChanged(const QString& value);
  void ntpServerChanged(const QString& value);
  void ocspAPIChanged(const QString& value);

 public slots:
  // ---- document, view, print and tool slots
  void SetVisible(bool visible);
  void SetGeometry(int x, int y, int width, int height);
  QString GetThumbnail();
  void Reset();
  void ExitEditMode();
  void SetSDI(bool sdi);
  void SetAutoFill(bool on);
  bool OpenFile(const QString& path);
  bool CloseFile();
  bool OpenURL(const QString& url);
  bool OpenURL2(const QString& url, const QString& saveUrl);
  bool SaveURL(const QString& url);
  void ShowToolBar(bool visible);
  bool Save();
  bool SaveAs(const QString& path);
  void GotoFirstPage();
  void GotoLastPage();
  void GotoNextPage();
  void GotoPreviousPage();
  void GotoNextView();
  void GotoPreviousView();
  bool GotoField(const QString& name);
  void SetPageMode(int mode);
  void SetFitMode(int code);
  bool SetZoom(float percentage);
  void Print();
  void PrintPages(int first, int last);
  void PrintAll();
  bool IsToolVisible(const QString& name);
  bool SetToolVisible(const QString& name, bool visible);
  bool TriggerTool(const QString& name);

  // ---- field and form-data slots
  QString GetSignatureData(const QString& name);
  QString GetSignatureDataByField(const QString& fieldName);
  bool SetFieldValue(const QString& name, const QString& value);
  bool SetFieldValueEx(const QString& name, const QString& value, const QString& recordContext);
  bool SetFieldFileData(const QString& name, const QString& fileName, const QString& base64Data);
  QString GetFieldValue(const QString& name);
  QString GetFieldType(const QString& name);
  QString GetCurrentFieldName();
  bool SelectField(const QString& name);
  QString GetAllFieldNames();
  QString GetFieldStates();
  QString GetFormData();
  // False without a reader window or for text that is not a JSON object;
  // otherwise true whatever the import changed.
  bool SetFormData(const QString& formData);
  bool SetFormDataEx(const QString& formData, const QString& context);
  QString GetModifiedData();
  bool IsFieldReadOnly(const QString& name);
  void SetFieldReadOnly(const QString& name, bool readOnly);
  bool IsFieldNA(const QString& name);
  void SetFieldNA(const QString& name, bool flag, const QString& reason);
  bool IsFieldVoid(const QString& name);
  void SetFieldVoid(const QString& name, bool flag, const QString& reason);
  bool IsFormCompleted();
  bool IsFieldLocked(const QString& name);
  QString GetFieldLockInfo(const QString& name);
  QString GetFieldsJson();
  QString GetExportFieldsJson();
  QString GetFieldJson(const QString& name);
  QString GetModRecords();
  void SetCookie(const QString& cookie);
  QString GetExportName(const QString& name);
  QString GetAltName(const QString& name);
  bool ImportHistoryFormData();
  void SetFileNameMapping(const QString& name, const QString& fileName);
  void ActiveDocument(const QString& name);
  void SetCurrentFileName(const QString& fileName);
  QString GetCurrentFileName();
  void SetDomainMapping(const QString& host, const QString& mappedHost);
  QString GetDomainMapping(const QString& host);

  // ---- script slot
  // The page's script call: the JSON array's elements as texts, to the
  // script runner; its answer.
  bool ExecScript(const QString& name, const QString& argumentsJson);

  // ---- file-status slots
  bool IsFileNA();
  bool IsFileVoid();
  bool SetFileNA(bool flag, const QString& reason, const QString& password);
  bool SetFileVoid(bool flag, const QString& reason, const QString& password);
  bool SetFileNAEx(bool flag, const QString& reason, const QString& password, const QString& options);
  bool SetFileVoidEx(bool flag, const QString& reason, const QString& password, const QString& options);

  // ---- seal, mark and mode slots
  bool AddSeal(const QString& seal);
  void RemoveSeal(const QString& name);
  void SetSealPass(const QString& name, const QString& password);
  bool BatchAddSeals(const QString& seals);
  void ClearSeals();
  void SetVisibleSeals(const QString& names);
  void ClearVisibleSeals();
  void SetExternalCustomMode(const QString& text, const QString& image);
  void SetExternalBackMode(const QString& text, const QString& image);
  void SetMarkMode(const QString& text, const QString& image);
  void AddMark(const QString& fieldName);
  void RemoveMark(const QString& fieldName);
  void ClearMarks();
  QString GetMarks();
  void AddQueryMark(const QString& fieldName);
  void RemoveQueryMark(const QString& fieldName);
  void LoadKeyboardLayout(const QString& layout);

  // ---- data and script slots
  bool ImportDictData(const QString& json);
  bool ImportDataSpec(const QString& json);
  bool InsertText(const QString& text);
  bool BarcodeInput(const QString& text);
  void SetDataCheckList(const QString& json);
  void SetLogicalVerifyScriptList(const QString& json);
  QString GetLogicalScript(const QString& name);
  void SetLogicalScript(const QString& name, const QString& json);
  QString GetInitializeScript();
  void SetInitializeScript(const QString& script);
  QString GetLogicalControlScript();
  void SetLogicalControlScript(const QString& script);
  QString GetEmbeddedScript(const QString& fieldName, const QString& kind);
  void SetEmbeddedScript(const QString& fieldName, const QString& kind, const QString& script);
  QString ExecPDFScript(const QString& script);

  // ---- field restriction and selection slots
  void SetMaskFields(const QString& json);
  QString GetMaskFields();
  void ClearMaskFields();
  void SetFrozenFields(const QString& json);
  QString GetFrozenFields();
  void ClearFrozenFields();
  void SetExternalLockedFields(const QString& json);
  QString GetExternalLockedFields();
  void ClearExternalLockedFields();
  void SetFieldPermissions(const QString& json);
  QString GetFieldPermissions();
  void ClearFieldPermissions();
  void SetSelectedFields(const QString& json);
  QString GetSelectedFields();
  void ClearSelectedFields();

  // ---- shared data and window slots
  void ClearGlobalVars();
  QString GetGlobalData();
  void SetGlobalData(const QString& json);
  void ClearGlobalData();
  QString GetSubjectData();
  void SetSubjectData(const QString& json);
  void ClearSubjectData();
  QString GetSASData();
  void SetSASData(const QString& json);
  void ClearSASData();
  void ClearForm();
  void ExecCalculate();
  void ExecLogicalVerify();
  void ClearAllPasswordsCache();
  QString GetFileCache(const QString& name);
  void SetFileCache(const QString& name, const QString& text);
  QString GetMetaData(const QString& key);
  void SetMetaData(const QString& key, const QString& value);
  QString GetAutoSaveList();
  void ClearAutoSaveList();
  void RestoreByAutoSave(const QString& copyName);
  QVariant GetGlobalParameter(const QString& name);
  void SetGlobalParameter(const QString& name, const QVariant& value);
  void ActivateWindow();
  void CheckViewer();
  bool HasActiveModal();
  void CloseActiveModal();
  QObject* GetVellumReader();
  bool GetReaderSnapshoting();
  void SetReaderSnapshoting(bool snapshoting);

  // ---- property setters
  void put_Visbile(bool value);
  void put_ShowMenu(bool value);
  void put_ShowToolbars(bool value);
  void put_ShowNavigateBar(bool value);
  void put_ShowNavigatePanel(bool value);
  void put_NavigateMode(int value);
  void put_ShowRightPanel(bool value);
  void put_CurrentTool(const QString& value);
  void put_VoiceInputMode(bool value);
  void put_CurrentPage(int value);
  void put_UserID(const QString& value);
  void put_UserName(const QString& value);
  void put_UserInfo(const QString& value);
  void put_Cookie(const QString& value);
  void put_ReadOnly(bool value);
  void put_MarkOnly(bool value);
  void put_QrOnly(bool value);
  void put_FormLocked(bool value);
  void put_EnableCopy(bool value);
  void put_EnablePrint(bool value);
  void put_FullScreen(bool value);
  void put_DefaultTool(const QString& value);
  void put_AutoPrompt(bool value);
  void put_VerifyCertWhenSign(bool value);
  void put_AutoSaveWhenSign(bool value);
  void put_EnableSignatureVerify(bool value);
  void put_EnableAutoVerifySignatures(bool value);
  void put_EnableHighlight(bool value);
  void put_HighlightColor(const QColor& value);
  void put_EnableSignatureHighlight(bool value);
  void put_SignatureHighlightColor(const QColor& value);
  void put_EnableDataCheckHighlight(bool value);
  void put_DataCheckHighlightColor(const QColor& value);
  void put_EnableMarkHighlight(bool value);
  void put_MarkHighlightColor(const QColor& value);
  void put_MarkMode(int value);
  void put_MarkFirst(bool value);
  void put_EnableMouseOverHighlight(bool value);
  void put_MouseOverHighlightColor(const QColor& value);
  void put_CommentColor(const QColor& value);
  void put_TipColor(const QColor& value);
  void put_TipBackgroundColor(const QColor& value);
  void put_TipFontSize(float value);
  void put_DefaultSignWithDate(bool value);
  void put_DefaultHWSignWithDate(bool value);
  void put_EnablePastDate(bool value);
  void put_EnableFutureDate(bool value);
  void put_PromptUnfilled(bool value);
  void put_PromptUnfilledMessage(const QString& value);
  void put_SignatureReasons(const QString& value);
  void put_CertifyNumber(const QString& value);
  void put_CertifyNumberReadOnly(bool value);
  void put_MaskColor(const QColor& value);
  void put_CacheUserPass(bool value);
  void put_CachePassForOthers(bool value);
  void put_EncryptLog(bool value);
  void put_EnableEventLog(bool value);
  void put_EnableFileAuditLogExceptSign(bool value);
  void put_EnableStrongAudit(bool value);
  void put_AutoSave(bool value);
  void put_SilentUpload(bool value);
  void put_UploadASRAfterSaveSuccess(bool value);
  void put_FieldMultiSelect(bool value);
  void put_FieldSelectedColor(const QColor& value);
  void put_FrozenHighlightColor(const QColor& value);
  void put_DisableClearHandwriting(bool value);
  void put_DisableClearSignature(bool value);
  void put_SignatureAppearanceMode(int value);
  void put_EnableDSNameForMark(bool value);
  void put_EnableSystemJS(bool value);
  void put_EnableEmbeddedJS(bool value);
  void put_EnableJSAlert(bool value);
  void put_EnableBrowserJSAlert(bool value);
  void put_EnableBrowserPlaySound(bool value);
  void put_EnableLogicalVerify(bool value);
  void put_EnableQuery(bool value);
  void put_ShowFieldName(bool value);
  void put_IsNA(bool value);
  void put_NAHighlightColor(const QColor& value);
  void put_EnableRequiredHighlight(bool value);
  void put_NetworkTimeout(int value);
  void put_UploadTimeout(int value);
  void put_RURL(const QString& value);
  void put_KURL(const QString& value);
  void put_CURL(const QString& value);
  void put_OCSPURL(const QString& value);
  void put_IURL(const QString& value);
  void put_SURL(const QString& value);
  void put_SURLParams(const QString& value);
  void put_FileParams(const QString& value);
  void put_TURL(const QString& value);
  void put_DCURL(const QString& value);
  void put_GVURL(const QString& value);
  void put_MKURL(const QString& value);
  void put_QRURL(const QString& value);
  void put_DictURL(const QString& value);
  void put_EJSURL(const QString& value);
  void put_HURL(const QString& value);
  void put_CertPass(const QString& value);
  void put_CertPassURL(const QString& value);
  void put_NTPServer(const QString& value);
  void put_OCSPAPI(const QString& value);

  // ---- download slots
  // The chain's steps for a host holding a stream writer: the key and image
  // steps apply to the current seal. The chain's own transfers carry their
  // seal's name instead.
  void curl_stream_downloaded(vli_stream_writer* stream);
  void kurl_stream_downloaded(vli_stream_writer* stream);
  void iurl_stream_downloaded(vli_stream_writer* stream);
  void dict_stream_downloaded(vli_stream_writer* stream);

 protected:
  bool event(QEvent* event) override;

 private:
  // The construction steps from the reader window on.
  void Build();
  // The document-state change signals, each with its current value (after a
  // document became ready or the documents were closed).
  void EmitDocumentState();

  // ---- the seal download chain (each transfer knows its seal)
  // A stream download through the certificate manager; `done` gets the
  // bytes (copied) on success. False when it could not start.
  bool StartChainTransfer(const QString& url, const std::function<void(const QByteArray&)>& done);
  // A chain's addresses as the root step found them.
  struct Chain {
    QString keyUrl, imageUrl;
  };
  void OnCertificate(const Chain& chain, const QByteArray& bytes);
  void OnKey(const Chain& chain, const QString& sealName, const QByteArray& bytes);
  void OnImage(const QString& sealName, const QByteArray& bytes);
  // The root-certificate step of rURL.
  void AddRootCertificates(const QString& url);

  // The value setters' shared steps (context: the record context JSON).
  bool SetValue(const QString& name, const QString& value, const QString& context);
  // The fill conditions of the slots that change fields.
  bool CanFill(CRF_Document* document) const;
  bool SetFileStatus(bool voidStatus, bool flag, const QString& reason, const QString& password,
                     const QString& options);

 public:
  // Uploads the verified certificate password to certPassURL; true when the
  // server accepted it. Not a slot: only the event bridge calls it.
  bool SaveCertPass(const QString& userName, const QString& password);

  // The signature module's file-status change; tests record the calls.
  using FileStatusCall = int (*)(CRF_Reader* reader, CRF_PageView* view, bool voidStatus, bool flag,
                                 const vl_widestring& reason, const vl_bytestring& password,
                                 const QString& options);
  static void SetFileStatusCall(FileStatusCall call);

 private:
  // The reader window; set by the constructor, null only while the
  // destructor tears it down.
  VellumReader* window = nullptr;
  QHBoxLayout* boxLayout = nullptr;
  // The server addresses the control keeps itself (not touched by Reset).
  QString rUrl, kUrl, cUrl, iUrl, sUrl, certPassUrl, dcUrl, gvUrl, dictUrl, ejsUrl;
  // The common name of the certificate the last certificate download gave.
  QString currentSealName;
  bool readerSnapshoting = false;
  QList<QPair<QMetaMethod, QMetaObject::Connection>> hostConnections;
};

// The folder a plug-in instance adds to the library path: the canonical
// folder of the plug-in library file + "/plugins" (the file's own folder as
// given when it cannot be resolved).
QString VellumPluginLibraryPath(const QString& libraryFile);
