// The base a control derives from in a plug-in build: it ties the control
// to the browser's plug-in instance it was made for, with the MIME type and
// the object element's parameters, already while the control is being
// constructed (the bridge holds them as the pending binding during the
// factory's create call).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include "app/plugin/np_api.h"

class QtNPBindable {
 public:
  virtual ~QtNPBindable() = default;
  QtNPBindable(const QtNPBindable&) = delete;
  QtNPBindable& operator=(const QtNPBindable&) = delete;

  // The browser's instance; null for a control made outside a plug-in
  // instance.
  NPP instance() const { return instance_; }
  QString mimeType() const { return mimeType_; }
  // The element's attributes as the browser passed them (name to value).
  QMap<QByteArray, QByteArray> parameters() const { return parameters_; }

  // The binding the next control made takes; set by the bridge around the
  // factory's create call only.
  struct Binding {
    NPP instance = nullptr;
    QString mimeType;
    QMap<QByteArray, QByteArray> parameters;
  };
  static void SetPending(const Binding* binding);

 protected:
  QtNPBindable();

 private:
  NPP instance_ = nullptr;
  QString mimeType_;
  QMap<QByteArray, QByteArray> parameters_;
};
