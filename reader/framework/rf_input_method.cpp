/*
 * Turns the input method of a page widget on and off as an editor takes or leaves input. Widget,
 * view and reader must all be set and voice input off, which is asked afresh on every call.
 * EnterInputStatusAt places the input item first and then enters, so the keyboard is shown with
 * the rectangle already known.
 */
#include "reader/framework/rf_input_method.h"

#include <QDebug>
#include <QGuiApplication>
#include <QInputMethod>
#include <QRectF>
#include <QWidget>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"

bool CRF_InputMethod::Applies() const { return widget && view && reader && !reader->voiceInputMode; }

void CRF_InputMethod::EnterInputStatus() {
  qDebug("CRF_InputMethod::EnterInputStatus");
  if (!Applies()) return;
  // The view keeps its width from before the on-screen keyboard took room.
  view->SaveWidth();
  widget->setAttribute(Qt::WA_InputMethodEnabled, true);
  qDebug("CRF_App::InputMethodVisible(true)");
  if (QInputMethod* inputMethod = QGuiApplication::inputMethod()) inputMethod->show();
}

void CRF_InputMethod::ExitInputStatus() {
  qDebug("CRF_InputMethod::ExitInputStatus");
  if (!Applies()) return;
  widget->setAttribute(Qt::WA_InputMethodEnabled, false);
  // With an application object the hiding is left to it; Qt's input method is hidden directly only
  // when there is none.
  if (CRF_App* app = RF_GetApp()) {
    app->InputMethodVisible(false);
  } else if (QInputMethod* inputMethod = QGuiApplication::inputMethod()) {
    inputMethod->hide();
  }
}

void CRF_InputMethod::EnterInputStatusAt(const vl_rect& deviceRect) {
  if (Applies()) {
    if (QInputMethod* inputMethod = QGuiApplication::inputMethod())
      inputMethod->setInputItemRectangle(QRectF(deviceRect.left, deviceRect.top, deviceRect.width(), deviceRect.height()));
  }
  EnterInputStatus();
}

void CRF_InputMethod::SetCaretPosition(int32_t x, int32_t y) {
  // The point is stored even while the keyboard does not apply; only the update request to Qt is
  // conditional.
  caretX = x;
  caretY = y;
  if (Applies()) {
    if (QInputMethod* inputMethod = QGuiApplication::inputMethod()) inputMethod->update(Qt::ImCursorRectangle);
  }
}
