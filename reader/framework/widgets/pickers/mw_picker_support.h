// What the pickers need from outside the widgets: keyboard navigation to the
// next field, reached through a narrow interface that the form layer installs
// at start-up (its tab order lives there), and the clock, which tests set.
#pragma once

#include <QDate>
#include <QTime>

class CRF_Annot;

class IMW_FieldNavigator {
 public:
  virtual ~IMW_FieldNavigator() = default;
  // Tab: posts a jump to the widget after the annotation in its document's
  // tab order (before it when previous), when one is found and the document
  // has a view.
  virtual void JumpToTabWidget(CRF_Annot* annot, bool previous) = 0;
  // Return: posts a go-to-field of the annotation's "TAB" target when it is
  // not empty and the document has a view.
  virtual void GotoTabTarget(CRF_Annot* annot) = 0;
};

// Null (the default) makes Tab and Return only close the pickers. Not owned.
void MW_SetFieldNavigator(IMW_FieldNavigator* navigator);
IMW_FieldNavigator* MW_GetFieldNavigator();
// The form layer's navigator, which the programs install: the jump is posted
// to the document's view, so that the picker closes and commits its value
// first, and it is dropped when the view, the document or the field went
// away meanwhile.
IMW_FieldNavigator* MW_FormFieldNavigator();

// Today and now for the pickers: RF_CurrentQDate and RF_CurrentQTime unless
// a test installed its own source (null restores them).
using MW_DateSource = QDate (*)();
using MW_TimeSource = QTime (*)();
void MW_SetClock(MW_DateSource date, MW_TimeSource time);
QDate MW_Today();
QTime MW_Now();
