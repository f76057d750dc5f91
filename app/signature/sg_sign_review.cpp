/*
 * Translates between form fields, data specification entries and the plain texts that the sign
 * dialog shows. For a single field, SetUpField copies its state into the members, and ValueToLabel
 * and LabelToValue map nothing until it has filled the option lists. For the review list,
 * CollectFieldDescriptions turns the specification into maps, the rows carry such maps back with
 * the edited text, BuildReviewList adds the code under "value", and ReviewText turns that code
 * into its title again. The list functions share no state beyond the key names in those maps.
 */
#include "app/signature/sg_sign_review.h"

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_private_dict.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"

namespace {

// The length is passed along, so the text need not end at the first null character. The cast
// relies on 16-bit units in vl_widestring, and the QString holds its own copy.
QString ToQt(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const ushort*>(text.c_str()), text.get_length());
}

// Order and length are kept, because codes and titles are later paired by index.
QStringList ToList(const pdf_text_list& list) {
  QStringList out;
  for (int32_t i = 0; i < list.get_size(); ++i) out << ToQt(list.get_at(i));
  return out;
}

}  // namespace

bool SG_SignReview::SetUpField(CRF_Reader* reader, CRF_Widget* widget) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  CRF_InterForm* form = document ? document->GetInterForm() : nullptr;
  // Returning before the first assignment leaves the members as they were, so after a false result
  // they may still describe an earlier field.
  if (!field || !form) return false;
  vl_bytestring kind;
  int handwriting = 0;
  // The call also fills kind and handwriting, so it has to come before the two lines that read
  // them.
  const vl_widestring value = form->FormatFieldValue(field, kind, handwriting);
  reviewKind = QString::fromLatin1(kind.c_str(), kind.get_length());
  reviewOldValue = handwriting ? QString() : ToQt(value);
  pdf_text_list codes, titles;
  form->GetCodeLists(field, codes, titles);
  optionValues = ToList(codes);
  optionLabels = ToList(titles);
  const int type = widget->GetFieldType();
  allowsEmpty = type == 2 || type == 3;
  return true;
}

// The index of the value in the codes picks the label. With codes "M", "F" and labels "Male",
// "Female", "F" is at index 1 and gives "Female"; with the single label "Male" the size check
// fails and "F" comes back.
QString SG_SignReview::ValueToLabel(const QString& value) const {
  if (reviewKind != QLatin1String("text") || optionValues.isEmpty()) return value;
  const int i = optionValues.indexOf(value);
  return i >= 0 && i < optionLabels.size() ? optionLabels.at(i) : value;
}

QString SG_SignReview::LabelToValue(const QString& label) const {
  if (reviewKind != QLatin1String("text") || optionValues.isEmpty()) return label;
  // When labels repeat, indexOf finds the first, so the first code with that label is used.
  const int i = optionLabels.indexOf(label);
  return i >= 0 && i < optionValues.size() ? optionValues.at(i) : label;
}

// Adds to entries and map without clearing them, so a caller wanting a fresh list passes empty
// containers.
void SG_SignReview::BuildChoices(const QStringList& values, const QStringList& labels, bool withEmpty,
                                 const QString& emptyText, QVector<QString>& entries,
                                 QMap<QString, QString>& map) {
  for (int i = 0; i < values.size(); ++i) {
    const QString& value = values.at(i);
    // A missing label reads as an empty string instead of failing: value "A" without a label
    // becomes the entry "A:".
    const QString label = labels.value(i);
    // The value in front keeps choices with the same label apart. Value "1" with label "Yes" gives
    // "1:Yes", while "Yes" with "Yes" stays "Yes".
    const QString entry = label == value ? label : value + QLatin1Char(':') + label;
    entries.append(entry);
    map.insert(entry, value);
  }
  if (withEmpty) {
    const QString entry = QLatin1Char(':') + emptyText;
    entries.append(entry);
    map.insert(entry, QString());
  }
}

// The first matching entry wins. The code itself is returned just when nothing matches; a match
// with an empty title gives that empty title.
QString SG_SignReview::CodeToTitle(const QVariantList& codes, const QString& code) {
  for (const QVariant& item : codes) {
    const QVariantMap entry = item.toMap();
    if (entry.value(QStringLiteral("code")).toString() == code)
      return entry.value(QStringLiteral("title")).toString();
  }
  return code;
}

// Text that matches no title is returned unchanged, which lets freely typed values and fields
// without codes through.
QString SG_SignReview::TitleToCode(const QVariantList& codes, const QString& title) {
  for (const QVariant& item : codes) {
    const QVariantMap entry = item.toMap();
    if (entry.value(QStringLiteral("title")).toString() == title)
      return entry.value(QStringLiteral("code")).toString();
  }
  return title;
}

QList<QVariantMap> SG_SignReview::CollectFieldDescriptions(CRF_Reader* reader, CRF_Document* document) {
  QList<QVariantMap> out;
  CRF_DataSpec* spec = reader ? reader->dataSpec : nullptr;
  if (!document || !spec) return out;
  CRF_InterForm* form = document->GetInterForm();
  // Held until the function returns, since the loop walks the shared field map. The results are
  // copies and stay valid after the lock is released.
  std::lock_guard<std::recursive_mutex> guard(spec->mutex);
  for (const auto& [key, entry] : spec->fields) {
    if (!entry) continue;
    const QString name = QString::fromUtf16(reinterpret_cast<const ushort*>(key.data()), int(key.size()));
    QVariantMap description;
    description.insert(QStringLiteral("name"), name);
    description.insert(QStringLiteral("alt_name"), ToQt(entry->displayName));
    description.insert(QStringLiteral("type"), ToQt(entry->type));
    description.insert(QStringLiteral("format"), ToQt(entry->format));
    QString old;
    // Without a form the descriptions are still built, with an empty "old_val".
    if (form) {
      vl_bytestring kind;
      int handwriting = 0;
      old = ToQt(form->GetFormattedValueByName(RF_QStringToWideString(name), kind, handwriting));
    }
    description.insert(QStringLiteral("old_val"), old);
    description.insert(QStringLiteral("code_name"), ToQt(entry->code));
    QVariantList codes;
    for (size_t i = 0; i < entry->codes.size(); ++i) {
      QVariantMap code;
      code.insert(QStringLiteral("code"), ToQt(entry->codes[i]));
      // There may be fewer titles than codes; the bounds check gives the surplus codes an empty
      // title.
      code.insert(QStringLiteral("title"), i < entry->titles.size() ? ToQt(entry->titles[i]) : QString());
      codes.append(code);
    }
    description.insert(QStringLiteral("codes"), codes);
    description.insert(QStringLiteral("ds_name"), ToQt(entry->name));
    description.insert(QStringLiteral("ds_data"), QString::fromUtf8(entry->sourceJson));
    out.append(description);
  }
  return out;
}

QList<QVariantMap> SG_SignReview::BuildReviewList(const QList<Row>& rows) {
  QStringList order;
  // QMap sorts by key, so the row order has to be kept separately in the order list.
  QMap<QString, QVariantMap> kept;
  for (const Row& row : rows) {
    // Works on a copy, so adding "value" leaves the caller's row untouched.
    QVariantMap description = row.description;
    const QString name = description.value(QStringLiteral("name")).toString();
    if (name.isEmpty()) continue;
    description.insert(QStringLiteral("value"),
                       TitleToCode(description.value(QStringLiteral("codes")).toList(), row.text));
    // Must be tested before the insert below, which would make every name look known. Rows A=1,
    // B=2, A=3 give the order A, B and the values A=3, B=2.
    if (!kept.contains(name)) order.append(name);
    kept.insert(name, description);
  }
  QList<QVariantMap> list;
  for (const QString& name : order) list.append(kept.value(name));
  return list;
}

// With "alt_name" "Consent", "value" "1" and the code "1" titled "Yes", the line is "Consent:Yes".
// An empty list gives an empty text.
QString SG_SignReview::ReviewText(const QList<QVariantMap>& list) {
  QStringList lines;
  for (const QVariantMap& entry : list)
    lines << entry.value(QStringLiteral("alt_name")).toString() + QLatin1Char(':') +
                 CodeToTitle(entry.value(QStringLiteral("codes")).toList(),
                             entry.value(QStringLiteral("value")).toString());
  return lines.join(QLatin1Char('\n'));
}

QString SG_SignReview::PickerFormat(const QString& format) { return RF_SwapMonthMinuteCase(format); }
