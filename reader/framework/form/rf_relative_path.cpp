// A file's path as seen from another file's folder, for the PDF name an FDF
// carries. Paths may use "\" or "/"; folders compare ignoring letter case,
// as the Windows-style paths of the form data do.
#include <QString>

#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_interform.h"

namespace {

QString ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Folder and file-name parts at the last "/" (a separator at the first
// character leaves no folder).
void SplitAtLastSeparator(const QString& path, QString& folder, QString& name) {
  const int last = path.lastIndexOf(QLatin1Char('/'));
  folder = last > 0 ? path.left(last) : QString();
  name = last >= 0 ? path.mid(last + 1) : path;
}

QString TrimmedLeft(const vl_widestring& text) {
  vl_widestring copy = text;
  copy.trim_left();
  return ToQString(copy);
}

}  // namespace

void RF_SplitPathComponents(const vl_widestring& path, std::vector<vl_widestring>& components) {
  for (const QString& part : ToQString(path).split(QLatin1Char('/'), Qt::SkipEmptyParts))
    components.push_back(RF_QStringToWideString(part));
}

vl_widestring RF_MakeRelativePath(const vl_widestring& target, const vl_widestring& base) {
  QString to = TrimmedLeft(target), from = TrimmedLeft(base);
  if (to.isEmpty() || from.isEmpty() || to.at(0) != from.at(0)) return target;
  to.replace(QLatin1Char('\\'), QLatin1Char('/'));
  from.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QString toFolder, toName, fromFolder, fromName;
  SplitAtLastSeparator(to, toFolder, toName);
  SplitAtLastSeparator(from, fromFolder, fromName);
  if (toFolder.compare(fromFolder, Qt::CaseInsensitive) == 0) return RF_QStringToWideString(toName);
  std::vector<vl_widestring> baseParts, targetParts;
  RF_SplitPathComponents(RF_QStringToWideString(fromFolder), baseParts);
  RF_SplitPathComponents(RF_QStringToWideString(toFolder), targetParts);
  size_t common = 0;
  while (common < baseParts.size() && common < targetParts.size() &&
         ToQString(baseParts[common]).compare(ToQString(targetParts[common]), Qt::CaseInsensitive) == 0)
    ++common;
  QString result;
  for (size_t i = common; i < baseParts.size(); ++i) result += QLatin1String("../");
  for (size_t i = common; i < targetParts.size(); ++i) result += ToQString(targetParts[i]) + QLatin1Char('/');
  return RF_QStringToWideString(result + toName);
}
