// The reader's own Qt event types. Each carries work that must not run
// where it is asked for (inside an engine or framework callback, a script or
// a worker thread) to the widget that does it later on the GUI thread: the
// sender allocates the event and posts it to one receiver, Qt owns it from
// then on. The reader's types go out at Qt::LowEventPriority, the two
// print-progress types at normal priority.
//
// Page views, annotations and documents named by a pending event are held
// as weak references: the handler finds them null when they died before
// delivery (a document closed in between) and drops the event.
#pragma once

#include <QByteArray>
#include <QEvent>
#include <QString>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/view/rf_page_view.h"

class IRF_SignatureEntry;
class pdf_formfield;

enum VellumEventType : int {
  VELLUM_EVENT_PROGRESS = 1001,
  VELLUM_EVENT_END_DIALOG = 1002,
  VELLUM_EVENT_SIGNATURE = 1010,
  VELLUM_EVENT_FILL_TEXT_FIELD = 1011,
  VELLUM_EVENT_EXECUTE_JAVASCRIPT = 1012,
  VELLUM_EVENT_JUMP_AND_FOCUS_WIDGET = 1013,
  VELLUM_EVENT_REPOSITION_RTF_READER = 1014,
  VELLUM_EVENT_MESSAGE_BOX = 1100,
  VELLUM_EVENT_COMMAND = 1101,
  VELLUM_EVENT_UPDATE_UI = 1102,
  VELLUM_EVENT_SHOW_PROGRESS = 1103,
  VELLUM_EVENT_HIDE_PROGRESS = 1104,
};

inline QEvent::Type VellumEventQtType(VellumEventType type) { return static_cast<QEvent::Type>(type); }

// Pages done and total pages of a print job.
class ProgressEvent : public QEvent {
 public:
  ProgressEvent(int done, int total) : QEvent(VellumEventQtType(VELLUM_EVENT_PROGRESS)), pagesDone(done), pagesTotal(total) {}
  int pagesDone = 0;
  int pagesTotal = 0;
};

class EndDialogEvent : public QEvent {
 public:
  EndDialogEvent() : QEvent(VellumEventQtType(VELLUM_EVENT_END_DIALOG)) {}
};

// One class for the four signing requests: certify, sign in a rectangle,
// sign an existing signature field, sign a form field with the requester's
// items. Every field starts at zero.
class VellumSignatureEvent : public QEvent {
 public:
  VellumSignatureEvent() : QEvent(VellumEventQtType(VELLUM_EVENT_SIGNATURE)) {}
  static constexpr int kItemSize = 32;
  bool certify = false;
  vlcore::ObservedPtr<CRF_PageView> pageView;
  bool withPoint = false;
  float pointX = 0;
  float pointY = 0;
  pdf_formfield* formField = nullptr;
  // Records of kItemSize bytes, copied from the requester.
  QByteArray items;
  vl_float_rect rect;
  IRF_SignatureEntry* signatureField = nullptr;
  // The document of the page view: the field and entry pointers die with it.
  vlcore::ObservedPtr<CRF_Document> document;
};

// Kind 1 date-time picker (values 1, 2), 2 time picker (value 1), 3
// multi-level select (values 1, 3, 4), 4 handwriting; unset values are 0.
class VellumFillTextFieldEvent : public QEvent {
 public:
  VellumFillTextFieldEvent() : QEvent(VellumEventQtType(VELLUM_EVENT_FILL_TEXT_FIELD)) {}
  int kind = 0;
  vlcore::ObservedPtr<CRF_PageView> pageView;
  vlcore::ObservedPtr<CRF_Annot> annot;
  int value1 = 0;
  int value2 = 0;
  int value3 = 0;
  int value4 = 0;
};

// A field's script: the widget whose field it belongs to, the event kind
// (-1 when not given) and the script.
class VellumExecuteJavascriptEvent : public QEvent {
 public:
  VellumExecuteJavascriptEvent() : QEvent(VellumEventQtType(VELLUM_EVENT_EXECUTE_JAVASCRIPT)) {}
  vlcore::ObservedPtr<CRF_Annot> annot;
  int eventKind = -1;
  vl_widestring script;
};

// Jump to a field by name or to a widget, and focus it.
class VellumJumpAndFocusWidgetEvent : public QEvent {
 public:
  VellumJumpAndFocusWidgetEvent() : QEvent(VellumEventQtType(VELLUM_EVENT_JUMP_AND_FOCUS_WIDGET)) {}
  vl_widestring fieldName;
  bool flag = false;  // carried with the name; the handler does not read it
  vlcore::ObservedPtr<CRF_Annot> annot;
  // Set for the annotation form: null again when the annotation is gone.
  bool hasAnnot = false;
};

// The frame places its rich-text overlay again; the fields are not read.
class VellumRepositionRTFReaderEvent : public QEvent {
 public:
  VellumRepositionRTFReaderEvent() : QEvent(VellumEventQtType(VELLUM_EVENT_REPOSITION_RTF_READER)) {}
  void* pointer = nullptr;
  int value = 0;
  bool flag = false;
};

class CRF_MessageBoxEvent : public QEvent {
 public:
  CRF_MessageBoxEvent() : QEvent(VellumEventQtType(VELLUM_EVENT_MESSAGE_BOX)) {}
  vl_widestring title;  // empty when none
  vl_widestring text;
  int buttons = 0;
  int icon = 0;
};

class CRF_CommandEvent : public QEvent {
 public:
  explicit CRF_CommandEvent(const QString& name) : QEvent(VellumEventQtType(VELLUM_EVENT_COMMAND)), command(name) {}
  QString command;
};

class CRF_UpdateUIEvent : public QEvent {
 public:
  CRF_UpdateUIEvent() : QEvent(VellumEventQtType(VELLUM_EVENT_UPDATE_UI)) {}
};

// The progress bar's format ("%p%" for the percentage), range and value.
class CRF_ShowProgressEvent : public QEvent {
 public:
  CRF_ShowProgressEvent(const QString& text, int min, int max, int current)
      : QEvent(VellumEventQtType(VELLUM_EVENT_SHOW_PROGRESS)), format(text), minimum(min), maximum(max), value(current) {}
  QString format;
  int minimum = 0;
  int maximum = 0;
  int value = 0;
};

class CRF_HideProgressEvent : public QEvent {
 public:
  CRF_HideProgressEvent() : QEvent(VellumEventQtType(VELLUM_EVENT_HIDE_PROGRESS)) {}
};

// Posts at the priority of the event's type: normal for 1001 and 1002, low
// for the reader's own types.
void VellumPostEvent(QObject* receiver, QEvent* event);
