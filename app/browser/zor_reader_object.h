// The published face of the reader control ("reader" and "readerDialog"):
// exactly the control's own page API (its signals, slots and properties, with
// their names, argument names, types and order) over a plain QObject, so no
// QWidget member of the control reaches the page. The face's meta object is
// the control's own member table placed on QObject; calls, property reads and
// writes go to the control, and the control's signals leave from the face.
// It follows the control's table as it grows: nothing is copied by hand.
#pragma once

#include <QObject>
#include <QPointer>

class VellumReaderActiveX;

class ZORReaderObject : public QObject {
 public:
  explicit ZORReaderObject(VellumReaderActiveX* control);

  const QMetaObject* metaObject() const override;
  void* qt_metacast(const char* name) override;
  int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

  // The face's meta object: the control's members, superclass QObject.
  static const QMetaObject& FaceMetaObject();

 private:
  static void StaticMetacall(QObject* object, QMetaObject::Call call, int id, void** arguments);

  QPointer<VellumReaderActiveX> m_control;
};
