// Shared set-up of the file-select and rich-text tests: the filler tests'
// application, engine, reader and recording view, with a reader that
// records the window operations these handlers call (opening an attached
// PDF, activating a document), a recording system opener, and answers for
// the modal dialogs, boxes and menus the handlers open.
#pragma once

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <QList>
#include <string>

#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"

// Opened attachments open as documents of the reader, as the window does.
class AttachReader : public RF_TestReader {
 public:
  int OpenAttachment(CRF_Document* parent, vl_widestring* name, vl_widestring* path,
                     pdf_object_dictionary* key) override {
    opened << Q(*name) + QLatin1Char('|') + Q(*path);
    CRF_Document* document = OpenDocument(*path, 1);
    if (document) {
      document->sourceDocument = parent;
      document->attachment = key;
    }
    name->release();
    path->release();
    return document ? 1 : 0;
  }
  int ActivateDocumentWindow(CRF_Document* document) override {
    activated << document;
    return 1;
  }
  QStringList opened;
  QList<CRF_Document*> activated;
};

inline QList<QUrl>& OpenedUrls() {
  static QList<QUrl> urls;
  return urls;
}
inline bool RecordingOpener(const QUrl& url) {
  OpenedUrls() << url;
  return true;
}

// Answers that no dialog took are dropped at the end of each test.
inline QList<QPointer<QTimer>>& PendingAnswers() {
  static QList<QPointer<QTimer>> polls;
  return polls;
}
inline void DropPendingAnswers() {
  for (const QPointer<QTimer>& poll : PendingAnswers()) delete poll.data();
  PendingAnswers().clear();
}

// The modal dialogs that appear next, in turn: a file dialog gets the next
// answer as its path (accepted; an empty answer cancels it), a message box
// OK. Each dialog's title is recorded, a message box's as "title/text".
inline void AnswerDialogs(const QStringList& answers, QStringList* seen = nullptr) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  PendingAnswers() << QPointer<QTimer>(poll);
  auto left = std::make_shared<QStringList>(answers);
  auto last = std::make_shared<QPointer<QWidget>>();
  auto current = std::make_shared<QString>();
  QObject::connect(poll, &QTimer::timeout, [poll, left, last, current, seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != last->data()) {
      // The dialog answered last is gone: the next one, or the end.
      if (!modal) {
        if (left->isEmpty()) {
          poll->stop();
          poll->deleteLater();
        }
        return;
      }
      if (left->isEmpty()) return;
      *last = modal;
      *current = left->takeFirst();
      if (seen) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
          *seen << box->windowTitle() + QLatin1Char('/') + box->text();
        else
          *seen << modal->windowTitle();
      }
    }
    // Answered again on every tick while it stays open (a file dialog may
    // still be reading its folder).
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      if (current->isEmpty()) {
        files->reject();
      } else {
        // The typed name: a selection would wait for the folder's model.
        if (auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
          edit->setText(*current);
        else
          files->selectFile(*current);
        static_cast<QDialog*>(files)->accept();
      }
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      box->accept();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    }
  });
  poll->start();
}

// The next menu shown: its object name and visible action texts recorded,
// the action named `choose` taken (none: the menu closes).
inline void AnswerNextMenu(QStringList* seen, const QString& choose) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  PendingAnswers() << QPointer<QTimer>(poll);
  QObject::connect(poll, &QTimer::timeout, [poll, seen, choose] {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible()) menu = candidate;
    if (!menu) return;
    poll->stop();
    poll->deleteLater();
    *seen << menu->objectName();
    QAction* target = nullptr;
    for (QAction* action : menu->actions()) {
      if (!action->isVisible() || action->isSeparator()) continue;
      *seen << action->text();
      if (action->text() == choose) target = action;
    }
    if (target) {
      menu->setActiveAction(target);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &press);
    } else {
      menu->hide();
    }
  });
  poll->start();
}

// A fixture whose reader is an AttachReader, with the system opener recording.
class FieldHandlerTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    if (HasFatalFailure()) return;
    reader.reset();
    auto own = std::make_unique<AttachReader>();
    attachReader = own.get();
    reader = std::move(own);
    system = new MenuSystemHandler(reader.get());
    reader->SetSystemHandler(system);
    reader->SetHostCallback(
        [](void* self, const QString& event, const QStringList& arguments) {
          auto* test = static_cast<FieldHandlerTest*>(self);
          test->host << (arguments.isEmpty() ? event : event + QLatin1Char(' ') + arguments.join(QLatin1Char(',')));
        },
        this);
    RF_SetSystemOpener(&RecordingOpener);
    OpenedUrls().clear();
  }
  void TearDown() override {
    // Attachment documents first: they point at their parent.
    if (reader)
      for (CRF_Document* other : QList<CRF_Document*>(reader->documents))
        if (other != document) reader->CloseDocument(other);
    FillerTest::TearDown();
    RF_SetSystemOpener(nullptr);
    DropPendingAnswers();
  }
  // A file-specification object with the bytes embedded under the name.
  static int EmbeddedFile(FillerForm& form, const std::string& name, const std::string& bytes) {
    const int stream = form.Stream("/Type /EmbeddedFile", bytes);
    return form.pdf.Add("<< /Type /Filespec /F (" + name + ") /UF (" + name + ") /EF << /F " +
                        std::to_string(stream) + " 0 R >> >>");
  }
  // A file-select field at the page rectangle with more entries.
  static int FileField(FillerForm& form, const std::string& name, const std::string& rect,
                       const std::string& entries) {
    return form.Field("/FT /Tx /Ff 1048576 /T (" + name + ") /Rect " + rect + " " + entries);
  }
  // The decoded bytes of the field's embedded file.
  QByteArray Embedded(const char* fullName) {
    CRF_Widget* widget = Widget(fullName);
    pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
    pdf_object_dictionary* spec = field ? pdf_as_dictionary(field->get_value_object()) : nullptr;
    pdf_object_dictionary* ef = spec ? pdf_object_dictionary::get_dict(spec, "EF") : nullptr;
    pdf_object_stream* stream = pdf_as_stream(pdf_object_dictionary::get_element_value(ef, "F"));
    if (!stream) return QByteArray("<none>");
    pdf_stream_acc data;
    data.load_all_data(stream);
    return QByteArray(reinterpret_cast<const char*>(data.get_data()), static_cast<int>(data.get_size()));
  }
  IRF_AnnotHandler* WidgetHandler() { return document->annotHandlers.value("Widget", nullptr); }

  AttachReader* attachReader = nullptr;
};
