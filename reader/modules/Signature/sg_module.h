// The reader's signature module "module_signature": it owns the
// document-event handler, the registry of signature handlers and the three
// tools, and runs every signing operation (sign in a rectangle, certify,
// sign a field, review-sign) through one record of signing options that the
// signing dialogs fill.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/modules/Signature/sg_signed_revision.h"

class QEvent;
class QWidget;
class CRF_Document;
class CRF_PageView;
class CRF_Reader;
class CRF_Seal;
class CRF_SignatureSettings;
class CRF_Widget;
class CSG_EventHandler;
class CSG_Signature;
class CSG_SignatureList;
class CSG_SignatureHandlerRegistry;
class pdf_formcontrol;
class pdf_formfield;
class vl_dib;

// One text quadrilateral: x1 y1 x2 y2 x3 y3 x4 y4.
struct SG_Quad {
  float v[8] = {};
};

// What one signing operation signs; the dialogs fill it, SignWithOptions
// consumes it. Owns its image, settings and texts.
class CSG_SignOptions {
 public:
  CSG_SignOptions();
  ~CSG_SignOptions();
  CSG_SignOptions(const CSG_SignOptions&) = delete;
  CSG_SignOptions& operator=(const CSG_SignOptions&) = delete;

  CRF_Document* document = nullptr;
  bool certify = false;
  bool lockAll = false;
  int permission = 0;
  CRF_Seal* seal = nullptr;  // borrowed
  bool sealUnlocked = false;
  vl_widestring reason;
  std::unique_ptr<vl_dib, void (*)(vl_dib*)> handwritingImage;
  std::unique_ptr<CRF_SignatureSettings> appearance;
  pdf_datetime signingTime;
  vl_float_rect rect;
  vl_matrix pageMatrix;
  bool keepPosition = false;
  vl_widestring certifyNumber;
  vl_float_point pickPoint;
  CRF_Widget* reviewedWidget = nullptr;  // borrowed
  QString reviewedFormat;
  std::vector<SG_Quad> quadPoints;
  vl_widestring reviewValue;
  // Kept for the dialogs.
  vl_widestring dialogText1, dialogText2;
  std::vector<int32_t> dialogValues1, dialogValues2;
  QList<QVariantMap> reviewFields;
  int fieldFlags = 0;
  int fileAction = 0;
};

// The signing dialogs, installed by the dialog subsystem at start-up (tests
// install scripted ones). Each answers 1 (Accepted) after filling the options.
// The clearing dialog answers the typed reason in `reason`.
enum SG_DialogKind : int { SG_DIALOG_SIGN = 0, SG_DIALOG_CERTIFY = 1, SG_DIALOG_CLEAR = 2 };
struct SG_DialogHooks {
  int (*run)(SG_DialogKind kind, CSG_SignOptions& options, class CSG_Module* module, QWidget* parent) = nullptr;
  // A "Prompt" warning box / a Yes-No question (true for Yes).
  void (*warning)(CRF_Reader* reader, const QString& title, const QString& text) = nullptr;
  bool (*question)(CRF_Reader* reader, const QString& title, const QString& text) = nullptr;
};
void SG_SetDialogHooks(const SG_DialogHooks& hooks);
const SG_DialogHooks& SG_GetDialogHooks();

class CSG_Module : public IRF_Module, public ISG_SignedRevisionOwner, public IRF_SignatureStatus {
 public:
  // The module table's factory: null when start-up fails.
  static IRF_Module* Create(CRF_Reader* reader);
  ~CSG_Module() override;
  CSG_Module(const CSG_Module&) = delete;
  CSG_Module& operator=(const CSG_Module&) = delete;

  void GetName(vl_bytestring& name) override;

  // ISG_SignedRevisionOwner
  QMap<CRF_Document*, CSG_SignedRevisionList*>& SignedRevisionLists() override;
  // IRF_SignatureStatus
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document* document) override;
  bool IsBuildingSignatureList(CRF_Document* document) override;
  IRF_DocEventHandler* GetSignatureEventHandler() override;
  int IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& fullName) override;

  // ---- signing (sg_sign.cpp)
  int Sign(CRF_PageView* view, const vl_float_rect& rect);
  int Certify(CRF_PageView* view, const vl_float_rect& rect);
  int SignField(CRF_PageView* view, CSG_Signature* entry);
  // Signs the form field at a page point: nothing without a field or seals;
  // the items (32 bytes each) are the request's quadrilaterals.
  int SignFieldWithData(CRF_PageView* view, const vl_float_point& point, const vl_float_rect& rect,
                        pdf_formfield* field, const QByteArray& items);
  int SignWithOptions(CRF_PageView* view, CSG_Signature* entry, CSG_SignOptions& options, bool buildAppearance);
  // ---- file N/A and void (sg_file_status.cpp): 1 when the change was
  // sealed; otherwise 0 and the file status as it was.
  int SetFileNA(CRF_PageView* view, bool markOn, const vl_widestring& reason, const vl_bytestring& password,
                const QString& params);
  int SetFileVoid(CRF_PageView* view, bool markOn, const vl_widestring& reason, const vl_bytestring& password,
                  const QString& params);
  int SetFileStatus(CRF_PageView* view, int status, int fileAction, bool markOn, const vl_widestring& reason,
                    const vl_bytestring& password, const QString& params);
  static bool IsFieldUnfilled(pdf_formfield* field);
  static void CollectUnfilledLockedFields(CSG_Signature* entry, QStringList& names, QStringList& displayNames);
  // ---- review signing (sg_review.cpp)
  int ReviewSign(CRF_PageView* view, const vl_float_point& pick, const vl_float_rect& box, pdf_formcontrol* reviewed,
                 const std::vector<SG_Quad>& quads);
  // The new review signature's widget geometry and marks.
  void SetUpReviewWidget(CSG_Signature* entry, const CSG_SignOptions& options);

  CSG_SignatureList* FindSignatureList(CRF_Document* document);

  CRF_Reader* reader = nullptr;
  std::unique_ptr<CSG_SignatureHandlerRegistry> registry;
  CSG_EventHandler* eventHandler = nullptr;  // owned
  vl_bytestring annotFontName = vl_bytestring("Helvetica");
  float annotFontSize = 11;
  uint32_t strokeColor = 0;
  uint32_t textColor = 0;
  uint32_t borderColor = 0xFFFFFF;
  bool noBorderColor = true;
  // Set while SignField runs (a second click does nothing).
  bool signingField = false;
  // Set for the whole common signing step.
  bool signing = false;
  // Set while the review tool is active.
  bool reviewTool = false;
  // The head line of the unfilled-field prompt (the host's text; empty
  // takes the built-in one).
  QString promptUnfilledMessage;

 private:
  explicit CSG_Module(CRF_Reader* owner);
  bool StartUp();
  QMap<CRF_Document*, QList<IRF_SignatureEntry*>> entryLists;
};

// Where the signed file is written (tests choose it); null: a new file in
// the private temporary folder.
void SG_SetOutputPathHook(QString (*hook)(CRF_Document* document));

// Told after the module changed or rebuilt a document's signature lists
// (a signature cleared, a list built) and, with `closing`, before the lists
// of a closing document are freed: views over the lists reload or drop
// what they hold. Listeners are called on the GUI thread in the order
// added; the id removes one.
using SG_ListsListener = std::function<void(CRF_Document* document, bool closing)>;
int SG_AddListsListener(SG_ListsListener listener);
void SG_RemoveListsListener(int id);
void SG_NotifyListsChanged(CRF_Document* document, bool closing);

// The module of the reader, null when it has none.
CSG_Module* SG_GetModule(CRF_Reader* reader);
