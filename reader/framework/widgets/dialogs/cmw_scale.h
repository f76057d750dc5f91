// Design lengths of the hand-built dialogs and pop-ups are given for a
// 96-DPI screen. One pure function turns them into pixels; the screen forms
// read the primary screen's logical DPI and the application's scale factors.
#pragma once

#include <QSize>

enum class CMW_Rounding {
  Trunc,     // cut toward zero (date and time pickers)
  HalfAway,  // nearest, halves away from zero (choice, password, dictionary)
};

// length x dpi / 96 x factor, rounded as asked. Design lengths are decimal
// values (57.6, 21.6): a product that lies within 1e-6 of a whole number is
// taken as that number, so 57.6 x 1.25 gives 72 and not 71.
int CMW_ScaleLength(double length, double dpi, double factor, CMW_Rounding rounding);

// The axis factors dpi / 96 x scale factor of the primary screen and CRF_App
// (1 for a missing screen or application).
double CMW_FactorX();
double CMW_FactorY();
int CMW_ScaleX(double length, CMW_Rounding rounding);
int CMW_ScaleY(double length, CMW_Rounding rounding);
QSize CMW_ScaleSize(double width, double height, CMW_Rounding rounding);
