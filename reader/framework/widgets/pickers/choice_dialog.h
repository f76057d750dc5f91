// The choice pop-up: a drop-down list of display texts with "OK" and
// "Clean"; what it hands back is the value behind the chosen text.
#pragma once

#include <QMap>
#include <QStyledItemDelegate>
#include <QVector>

#include "reader/framework/widgets/system/cmw_message_box.h"

class CRF_Annot;
class QComboBox;

class PopupItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit PopupItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
  ~PopupItemDelegate() override = default;
  // Every row is 240 x 48 (scaled), whatever its text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ChoiceDialog : public CMW_Menu {
  Q_OBJECT
 public:
  // annot is not used by this pop-up; callers pass null.
  ChoiceDialog(CRF_Reader* reader, CRF_Annot* annot, QWidget* parent, const QVector<QString>& items,
               const QMap<QString, QString>& values);
  ~ChoiceDialog() override;

  // The first item whose value is the text becomes current; none: unchanged.
  void selectValue(const QString& value);
  // Empty after Clean, else the current item's value.
  QString resultValue() const;
  QComboBox* comboBox() const { return combo; }

  bool accepted = false;
  bool cleaned = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QVector<QString> items;
  QMap<QString, QString> values;
  QComboBox* combo = nullptr;
};
