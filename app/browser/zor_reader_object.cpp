#include "app/browser/zor_reader_object.h"

#include "app/controls/vellum_reader_activex.h"

namespace {

// The control's own part of the table (its class's members, none of
// QWidget's), placed on QObject. The string and member data are the
// control's own, so names, argument names and types stay as they are.
QMetaObject MakeFace() {
  QMetaObject face = VellumReaderActiveX::staticMetaObject;
  face.d.superdata = &QObject::staticMetaObject;
  return face;
}

}  // namespace

const QMetaObject& ZORReaderObject::FaceMetaObject() {
  static const QMetaObject face = [] {
    QMetaObject made = MakeFace();
    made.d.static_metacall = &ZORReaderObject::StaticMetacall;
    return made;
  }();
  return face;
}

ZORReaderObject::ZORReaderObject(VellumReaderActiveX* control) : m_control(control) {
  if (!control) return;
  // Each of the control's signals leaves again from the face; the two
  // tables share their member order.
  const QMetaObject& own = VellumReaderActiveX::staticMetaObject;
  const QMetaObject& face = FaceMetaObject();
  for (int i = 0; own.methodOffset() + i < own.methodCount(); ++i)
    if (own.method(own.methodOffset() + i).methodType() == QMetaMethod::Signal)
      QMetaObject::connect(control, own.methodOffset() + i, this, face.methodOffset() + i);
}

const QMetaObject* ZORReaderObject::metaObject() const { return &FaceMetaObject(); }

// The face is no control: casts find QObject only.
void* ZORReaderObject::qt_metacast(const char* name) { return QObject::qt_metacast(name); }

void ZORReaderObject::StaticMetacall(QObject* object, QMetaObject::Call call, int id, void** arguments) {
  auto* self = static_cast<ZORReaderObject*>(object);
  const QMetaObject& face = FaceMetaObject();
  if (call == QMetaObject::InvokeMetaMethod && face.method(face.methodOffset() + id).methodType() == QMetaMethod::Signal) {
    // A signal of the control (or one emitted on the face): it leaves from
    // the face, never back into the control.
    QMetaObject::activate(self, &face, id, arguments);
    return;
  }
  const auto forward = VellumReaderActiveX::staticMetaObject.d.static_metacall;
  switch (call) {
    case QMetaObject::InvokeMetaMethod:
    case QMetaObject::ReadProperty:
    case QMetaObject::WriteProperty:
    case QMetaObject::ResetProperty:
      // A control gone answers the defaults the caller set up.
      if (self->m_control) forward(self->m_control.data(), call, id, arguments);
      return;
    case QMetaObject::RegisterPropertyMetaType:
    case QMetaObject::RegisterMethodArgumentMetaType:
    case QMetaObject::IndexOfMethod:
      // Questions about the table only, no object involved.
      forward(nullptr, call, id, arguments);
      return;
    default:
      return;
  }
}

int ZORReaderObject::qt_metacall(QMetaObject::Call call, int id, void** arguments) {
  id = QObject::qt_metacall(call, id, arguments);
  if (id < 0) return id;
  const QMetaObject& face = FaceMetaObject();
  const int methods = face.methodCount() - face.methodOffset();
  const int properties = face.propertyCount() - face.propertyOffset();
  switch (call) {
    case QMetaObject::InvokeMetaMethod:
    case QMetaObject::RegisterMethodArgumentMetaType:
      if (id < methods) StaticMetacall(this, call, id, arguments);
      return id - methods;
    case QMetaObject::ReadProperty:
    case QMetaObject::WriteProperty:
    case QMetaObject::ResetProperty:
    case QMetaObject::RegisterPropertyMetaType:
      if (id < properties) StaticMetacall(this, call, id, arguments);
      return id - properties;
    case QMetaObject::QueryPropertyDesignable:
    case QMetaObject::QueryPropertyScriptable:
    case QMetaObject::QueryPropertyStored:
    case QMetaObject::QueryPropertyEditable:
    case QMetaObject::QueryPropertyUser:
      return id - properties;
    default:
      return id;
  }
}
