// The field review of the sign dialog without its widgets: the single
// reviewed field's kind, old value and code list with the label and value
// mappings, the field descriptions of the data specification, and the
// review list built from the list rows.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

class CRF_Document;
class CRF_Reader;
class CRF_Widget;

class SG_SignReview {
 public:
  // One row of the review list, top to bottom: its selected description and
  // the text of its value edit.
  struct Row {
    QVariantMap description;
    QString text;
  };

  // Reads the reviewed field: kind, old value (empty for handwriting) and
  // the code list. False when the widget has no field or the reader no
  // current document (nothing is read then).
  bool SetUpField(CRF_Reader* reader, CRF_Widget* widget);

  // Labels shown, values stored: mapped only for kind "text" with options;
  // an unmatched text passes through.
  QString ValueToLabel(const QString& value) const;
  QString LabelToValue(const QString& label) const;
  bool HasOptions() const { return !optionValues.isEmpty(); }

  // The choice pop-up's entries ("label", or "value:label" when they
  // differ) with the value each stands for; withEmpty adds ":" + emptyText
  // for the empty value.
  static void BuildChoices(const QStringList& values, const QStringList& labels, bool withEmpty,
                           const QString& emptyText, QVector<QString>& entries, QMap<QString, QString>& map);

  // "codes" of a description: lists of {"code", "title"} maps.
  static QString CodeToTitle(const QVariantList& codes, const QString& code);
  static QString TitleToCode(const QVariantList& codes, const QString& title);

  // One description per entry of the reader's data specification, with the
  // document's current value as "old_val"; none without either.
  static QList<QVariantMap> CollectFieldDescriptions(CRF_Reader* reader, CRF_Document* document);

  // The review list of the rows: named descriptions with their "value" (a
  // code), one per field at the place of its first row, holding the value
  // of its last row.
  static QList<QVariantMap> BuildReviewList(const QList<Row>& rows);
  // One "alt_name:title" line per entry, joined by newlines.
  static QString ReviewText(const QList<QVariantMap>& list);

  // The pickers' display format of a data-specification format.
  static QString PickerFormat(const QString& format);

  QString reviewKind;
  QString reviewOldValue;
  QStringList optionValues;
  QStringList optionLabels;
  // Check boxes and radio buttons may be reviewed to empty.
  bool allowsEmpty = false;
};
