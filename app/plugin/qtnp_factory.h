// The plug-in bridge's factory: what the bridge asks a plug-in library (its
// MIME types, its name and description) and how it gets the control for a
// MIME type. One per library, made on first need, gone in NP_Shutdown.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QMetaObject;
class QObject;

class QtNPFactory {
 public:
  virtual ~QtNPFactory() = default;
  virtual QStringList mimeTypes() const = 0;
  // A new control (no parent) for the MIME key, or null.
  virtual QObject* createObject(const QString& key) = 0;
  virtual QString pluginName() const = 0;
  virtual QString pluginDescription() const = 0;
};

// A control class as the factory list knows it: its meta object (for the
// class information "MIME") and how to make one.
struct QtNPClass {
  const QMetaObject* metaObject = nullptr;
  QObject* (*create)() = nullptr;
};

// The factory list of a library with one control class: name and
// description are the plug-in name; the MIME entries come from the class
// information "MIME" (Latin-1, split at ";", empty parts kept), each keyed by
// the text before its first ":".
class QtNPClassList : public QtNPFactory {
 public:
  QtNPClassList(const QString& pluginName, const QtNPClass& controlClass);

  QStringList mimeTypes() const override { return mimes_; }
  QObject* createObject(const QString& key) override;
  QString pluginName() const override { return name_; }
  QString pluginDescription() const override { return name_; }

  // The key of a MIME entry: the part before the first ":", or the whole.
  static QString MimeKey(const QString& entry);

 private:
  QString name_;
  QStringList mimes_;
  QHash<QString, QtNPClass> classes_;
};

// Template helper for a control with a constructor taking no arguments.
template <class Control>
QtNPClass QtNPClassOf() {
  return QtNPClass{&Control::staticMetaObject, [] { return static_cast<QObject*>(new Control()); }};
}
