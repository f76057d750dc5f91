/*
 * Reads a control class's "MIME" class information once, at construction, into an ordered entry
 * list and a hash by type, which createObject later searches.
 */
#include "app/plugin/qtnp_factory.h"

#include <QMetaClassInfo>
#include <QMetaObject>

QtNPClassList::QtNPClassList(const QString& pluginName, const QtNPClass& controlClass) : name_(pluginName) {
  if (!controlClass.metaObject) return;
  const QMetaObject* meta = controlClass.metaObject;
  const int index = meta->indexOfClassInfo("MIME");
  if (index < 0) return;
  const QString mime = QString::fromLatin1(meta->classInfo(index).value());
  for (const QString& entry : mime.split(QLatin1Char(';'), Qt::KeepEmptyParts)) {
    mimes_.append(entry);
    // A repeated key is mapped again.
    classes_.insert(MimeKey(entry), controlClass);
  }
}

QString QtNPClassList::MimeKey(const QString& entry) {
  const int colon = entry.indexOf(QLatin1Char(':'));
  return colon < 0 ? entry : entry.left(colon);
}

// The key is matched exactly as given: "application/x-first" finds the entry
// "application/x-first:fst:First Type", but that whole entry as key gives null.
QObject* QtNPClassList::createObject(const QString& key) {
  const auto it = classes_.constFind(key);
  if (it == classes_.constEnd() || !it->create) return nullptr;
  return it->create();
}
