#include "reader/framework/widgets/pickers/mw_picker_support.h"

#include "reader/framework/app/rf_utils.h"

namespace {

IMW_FieldNavigator* g_navigator = nullptr;
MW_DateSource g_date = nullptr;
MW_TimeSource g_time = nullptr;

}  // namespace

void MW_SetFieldNavigator(IMW_FieldNavigator* navigator) { g_navigator = navigator; }
IMW_FieldNavigator* MW_GetFieldNavigator() { return g_navigator; }

void MW_SetClock(MW_DateSource date, MW_TimeSource time) {
  g_date = date;
  g_time = time;
}

QDate MW_Today() { return g_date ? g_date() : RF_CurrentQDate(); }
QTime MW_Now() { return g_time ? g_time() : RF_CurrentQTime(); }
