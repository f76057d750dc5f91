// Helpers of the picker and handwriting launchers of CPFF_Module (the
// launchers themselves are module members, cpff_formfiller.h).
#pragma once

#include <QPoint>
#include <QSize>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"

class QWidget;
class CRF_Widget;

// Where a pop-up of the size opens for the widget's device rectangle in the
// host widget: over the widget's top edge, centred on it, kept inside the
// host (global coordinates).
QPoint PFF_PopupPosition(QWidget* host, const vl_rect& deviceRect, const QSize& size);
// The field's date format has a time part (value kind "datetime").
bool PFF_IsDateTimeField(CRF_Widget* widget);
// The field's display value (its formatted value).
vl_widestring PFF_FormattedValue(CRF_Widget* widget);
