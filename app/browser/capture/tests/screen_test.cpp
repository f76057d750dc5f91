// The QML capture screens under the software Quick backend. No camera exists
// here: the test stands in for it by writing a picture into the capture
// folder and reporting it as the camera does ("imageSaved"), or by reporting
// the recorder's start and stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCameraInfo>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <sys/stat.h>

#include "app/browser/capture/tests/capture_test_support.h"
#include "app/browser/capture/zor_capture_files.h"
#include "app/browser/capture/zor_capture_widget.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// Drives the photo and video capture screens from C++ and checks what they show, report and leave
// on disk. The helpers find QML items by object name, send their "clicked" signal and call the
// functions a camera or recorder would call. Tests therefore follow one path: build a widget or
// dialog, report a picture or clip, press a button, then look at the exit signal and the capture
// folder. Blocking calls that open a modal dialog are driven by a step queued beforehand. The
// tests share the capture folder and the "server" setting, so what one leaves in them can reach
// another.
QQuickItem* Child(ZORCaptureWidgetBase& widget, const char* name) {
  QQuickItem* screen = widget.Screen();
  return screen ? screen->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
}

// QQuickItem::isVisible() also takes hidden parents into account but does not need the window on
// screen, so buttons can be checked on a widget that was never shown. An item that is not found
// counts as not shown.
bool Shown(ZORCaptureWidgetBase& widget, const char* name) {
  QQuickItem* item = Child(widget, name);
  return item && item->isVisible();
}

// Sends the button's signal directly, without a mouse event, so position and size play no part;
// the visibility check stands in for the user being able to reach it. The ASSERT macros need a
// void function, and a failure leaves only this helper, not the calling test.
void Click(ZORCaptureWidgetBase& widget, const char* name) {
  QQuickItem* item = Child(widget, name);
  ASSERT_NE(item, nullptr) << name;
  ASSERT_TRUE(item->isVisible()) << name << " is not offered";
  ASSERT_TRUE(QMetaObject::invokeMethod(item, "clicked"));
}

// Calls a function of the QML root object, whose parameters are QVariant on the C++ side. An
// invalid QVariant means "no argument"; an empty string is still a valid one and is passed on. The
// call runs directly on this thread, so the screen has already reacted when it returns.
void Call(ZORCaptureWidgetBase& widget, const char* function, const QVariant& argument = QVariant()) {
  ASSERT_NE(widget.Screen(), nullptr);
  if (argument.isValid())
    ASSERT_TRUE(QMetaObject::invokeMethod(widget.Screen(), function, Q_ARG(QVariant, argument)));
  else
    ASSERT_TRUE(QMetaObject::invokeMethod(widget.Screen(), function));
}

// What the camera does: a picture in a capture file, reported as saved.
QString TakePicture(ZORCaptureWidgetBase& widget, const QImage& picture) {
  // The name has to come from the widget: the screen deletes only files inside the capture folder,
  // and several tests check that deletion.
  const QString path = widget.newCaptureFile(QStringLiteral("jpg"));
  // EXPECT, not ASSERT, because this function returns a value.
  EXPECT_FALSE(path.isEmpty());
  EXPECT_TRUE(picture.save(path, "JPG"));
  Call(widget, "imageSaved", path);
  return path;
}

// The default 400 x 200 gives the 2:1 shape that the letterbox arithmetic relies on. Colours are
// compared with a tolerance later, since the picture goes through lossy JPEG.
QImage Solid(QColor color, int width = 400, int height = 200) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// Permission bits of the file without its type bits, so the result compares directly with octal
// values such as 0700. A file that cannot be read gives -1, which equals no mode.
int Mode(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

// Name of the root item's current QML state, for instance "PhotoCapture" or "PhotoPreview". The
// screen must have loaded, because its pointer is used unchecked.
QString State(ZORCaptureWidgetBase& widget) { return widget.Screen()->property("state").toString(); }

// One row of the button test: the two screen properties to set and the name the row gets in the
// test output.
struct ButtonCase {
  const char* name;
  bool canOcr;
  bool hideCancel;
};

class PhotoButtons : public testing::TestWithParam<ButtonCase> {};

// The properties are set before the picture is taken, and the buttons that depend on them are
// checked in the preview. A selection makes sense only for recognition or cropping, yet its button
// follows can_ocr alone, just like the recognition button.
TEST_P(PhotoButtons, FollowTheScreenProperties) {
  const ButtonCase& c = GetParam();
  ZORCaptureImageWidget widget;
  ASSERT_EQ(widget.status(), QQuickWidget::Ready);
  widget.Screen()->setProperty("can_ocr", c.canOcr);
  widget.Screen()->setProperty("hide_cancel", c.hideCancel);
  EXPECT_EQ(State(widget), QStringLiteral("PhotoCapture"));
  EXPECT_TRUE(Shown(widget, "captureButton"));
  EXPECT_FALSE(Shown(widget, "okButton")) << "nothing to confirm before a picture";
  EXPECT_FALSE(Shown(widget, "focusButton")) << "no camera here";
  TakePicture(widget, Solid(Qt::red));
  EXPECT_EQ(State(widget), QStringLiteral("PhotoPreview"));
  EXPECT_TRUE(Shown(widget, "okButton"));
  EXPECT_TRUE(Shown(widget, "rotateLeftButton"));
  EXPECT_TRUE(Shown(widget, "rotateRightButton"));
  EXPECT_EQ(Shown(widget, "rectangleButton"), c.canOcr);
  EXPECT_EQ(Shown(widget, "ocrButton"), c.canOcr);
  EXPECT_EQ(Shown(widget, "cancelButton"), !c.hideCancel);
}

// The row name becomes the end of the test name, as in FollowTheScreenProperties/no_ocr, so it
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Screen, PhotoButtons,
                         testing::Values(ButtonCase{"ocr", true, false}, ButtonCase{"no_ocr", false, false},
                                         ButtonCase{"no_cancel", true, true}),
                         [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST(PhotoScreen, ShowsTheSavedPicture) {
  ZORCaptureImageWidget widget;
  widget.resize(448, 300);
  widget.show();
  TakePicture(widget, Solid(QColor(200, 0, 0)));
  QApplication::processEvents();
  // The grabbed image may be larger than the widget on a high-density display, so positions below
  // are scaled by its real size: at a ratio of 2 it is 896 wide and x 200 becomes 400.
  const QImage shown = widget.grabFramebuffer();
  ASSERT_FALSE(shown.isNull());
  // The preview is the area left of the 48-pixel column: 400 x 300, the
  // 2:1 picture fills 400 x 200 from y 50.
  const QRgb middle = shown.pixel(200 * shown.width() / 448, 150 * shown.height() / 300);
  EXPECT_TRUE(Near(qRed(middle), 200, 12) && qGreen(middle) < 20) << std::hex << middle;
  // y 20 lies above the picture, which starts at y 50.
  const QRgb bar = shown.pixel(200 * shown.width() / 448, 20 * shown.height() / 300);
  EXPECT_TRUE(qRed(bar) < 20 && qGreen(bar) < 20 && qBlue(bar) < 20) << "black letterbox bar";
}

TEST(PhotoScreen, CancelDeletesThePictureAndReportsNoPath) {
  ZORCaptureImageDialog dialog;
  ZORCaptureImageWidget& widget = *dialog.captureWidget();
  // The signal carries three values: whether the user cancelled, whether a recognition was shown,
  // and the picture's path.
  QSignalSpy exited(&widget, &ZORCaptureImageWidget::cameraExited);
  const QString path = TakePicture(widget, Solid(Qt::green));
  ASSERT_TRUE(QFile::exists(path));
  dialog.show();
  Click(widget, "cancelButton");
  ASSERT_EQ(exited.size(), 1);
  EXPECT_TRUE(exited[0][0].toBool());
  EXPECT_EQ(exited[0][2].toString(), QString());
  EXPECT_FALSE(QFile::exists(path));
  // A QDialog that has not been closed has the result Rejected (0), so this also proves that the
  // exit signal closed it.
  EXPECT_EQ(dialog.result(), QDialog::Accepted) << "the dialog closes as accepted whatever the arguments";
  EXPECT_TRUE(widget.capturedImagePath().isEmpty());
}

TEST(PhotoScreen, OkReportsWhetherARecognitionIsShown) {
  // Each pass builds a new widget, so the recognition state of one pass cannot leak into the
  // other.
  for (const bool viaOcr : {false, true}) {
    ZORCaptureImageWidget widget;
    QSignalSpy exited(&widget, &ZORCaptureImageWidget::cameraExited);
    const QString path = TakePicture(widget, Solid(Qt::blue));
    if (viaOcr) {
      // No server configured: the screen shows the failure text.
      Click(widget, "ocrButton");
      EXPECT_EQ(State(widget), QStringLiteral("OCRPreview"));
      EXPECT_EQ(Child(widget, "ocrText")->property("text").toString(),
                QStringLiteral("OCR recognization failed:Network error."));
    }
    Click(widget, "okButton");
    ASSERT_EQ(exited.size(), 1);
    EXPECT_FALSE(exited[0][0].toBool());
    EXPECT_EQ(exited[0][1].toBool(), viaOcr);
    EXPECT_EQ(exited[0][2].toString(), path);
    // The widget must give the same answers as the signal, for callers that ask after the exit
    // instead of listening.
    EXPECT_EQ(widget.isForOcr(), viaOcr);
    EXPECT_EQ(widget.capturedImagePath(), path);
  }
}

TEST(PhotoScreen, SelectionStartsAtAQuarterAndKeepsItsMinimumSize) {
  ZORCaptureImageWidget widget;
  // 848 less the 48-pixel button column leaves a preview of 800 x 600, the round numbers used
  // below.
  widget.resize(848, 600);
  widget.show();
  TakePicture(widget, Solid(Qt::gray));
  QQuickItem* preview = Child(widget, "preview");
  QQuickItem* selection = Child(widget, "selection");
  ASSERT_TRUE(preview && selection);
  ASSERT_EQ(preview->width(), 800.0);
  ASSERT_EQ(preview->height(), 600.0);
  EXPECT_FALSE(selection->isVisible());
  Click(widget, "rectangleButton");
  EXPECT_TRUE(selection->isVisible());
  EXPECT_TRUE(widget.Screen()->property("isClip").toBool());
  // A quarter of the preview on each side: 800 / 4 = 200 and 600 / 4 = 150, which leaves half of
  // each dimension, 400 x 300.
  EXPECT_EQ(selection->x(), 200.0);
  EXPECT_EQ(selection->y(), 150.0);
  EXPECT_EQ(selection->width(), 400.0);
  EXPECT_EQ(selection->height(), 300.0);
  // Asks for 5 x 3, below the minimum in both directions; the selection must end up at 100 x 32.
  ASSERT_TRUE(QMetaObject::invokeMethod(selection, "setGeometry", Q_ARG(QVariant, 10), Q_ARG(QVariant, 20),
                                        Q_ARG(QVariant, 5), Q_ARG(QVariant, 3)));
  EXPECT_EQ(selection->width(), 100.0);
  EXPECT_EQ(selection->height(), 32.0);
  // The same button switches the selection off again, and isClip has to follow, since it tells
  // whether a selection is in force.
  Click(widget, "rectangleButton");
  EXPECT_FALSE(selection->isVisible());
  EXPECT_FALSE(widget.Screen()->property("isClip").toBool());
}

TEST(PhotoScreen, OkWithASelectionCropsOrStaysOpen) {
  ZORCaptureImageWidget widget;
  widget.resize(848, 600);
  widget.show();
  QSignalSpy exited(&widget, &ZORCaptureImageWidget::cameraExited);
  // 400 x 200 in the 800 x 600 preview: shown 800 x 400 from y 100.
  const QString path = TakePicture(widget, GradientPicture(400, 200));
  Click(widget, "rectangleButton");
  QQuickItem* selection = Child(widget, "selection");
  // Covers y 0 to 90, wholly inside the bar above the picture, so no part of the picture is
  // selected.
  ASSERT_TRUE(QMetaObject::invokeMethod(selection, "setGeometry", Q_ARG(QVariant, 10), Q_ARG(QVariant, 0),
                                        Q_ARG(QVariant, 300), Q_ARG(QVariant, 90)));
  Click(widget, "okButton");
  EXPECT_EQ(exited.size(), 0) << "a selection on the bar leaves the screen open";
  EXPECT_EQ(QImage(path).size(), QSize(400, 200));
  // The picture is shown at twice its size from y 100. The selection therefore maps to x 100 / 2 =
  // 50, y (150 - 100) / 2 = 25, and a size of 200 / 2 by 100 / 2.
  ASSERT_TRUE(QMetaObject::invokeMethod(selection, "setGeometry", Q_ARG(QVariant, 100), Q_ARG(QVariant, 150),
                                        Q_ARG(QVariant, 200), Q_ARG(QVariant, 100)));
  Click(widget, "okButton");
  // The spy counts from the start of the test, so exactly one exit also confirms that the first
  // click sent none.
  ASSERT_EQ(exited.size(), 1);
  // The crop replaces the file under the same path, so the path reported on exit leads to the
  // cropped picture.
  EXPECT_EQ(QImage(path).size(), QSize(100, 50));
}

TEST(PhotoScreen, RecognisesTheSelectionThroughTheServer) {
  TestHttpServer http;
  const QString server = QStringLiteral("http://127.0.0.1:%1").arg(http.Port());
  // The address goes both into the stored settings and into the capture settings below.
  QSettings().setValue(QStringLiteral("server"), server);
  http.SetRoute("/orb/api/v1/image_ocr",
                TestRoute{200, "OK", {}, R"({"status":"success","ocr_result":{"a":1,"b":[1]},"html_data":"<i>a</i>"})"});
  // The reader window's way: its settings in, results out, through its
  // capture interface.
  QWidget parent;
  IVellumCaptureView* capture = ZOR_CreateCaptureScreen(&parent);
  VellumCaptureSettings settings;
  settings.server = server;
  settings.projectId = QStringLiteral("P1");
  settings.formType = 1;
  capture->SetCaptureSettings(settings);
  capture->SetCanOcr(true);
  // The cast is unchecked and holds only while the factory builds a ZORCaptureImageWidget.
  auto& widget = static_cast<ZORCaptureImageWidget&>(*capture->Widget());
  parent.resize(848, 600);
  // The parent has no layout, so the child needs its own geometry to get the 800 x 600 preview.
  widget.setGeometry(0, 0, 848, 600);
  parent.show();
  QSignalSpy exited(&widget, &ZORCaptureImageWidget::cameraExited);
  const QString path = TakePicture(widget, GradientPicture(400, 200));
  Click(widget, "rectangleButton");
  Click(widget, "ocrButton");
  // Read straight after the click without waiting: the recognition finishes, reply included,
  // before the click returns.
  EXPECT_EQ(Child(widget, "ocrText")->property("text").toString(), QStringLiteral("<i>a</i>"));
  const QList<TestRequest> sent = http.Requests();
  ASSERT_EQ(sent.size(), 1);
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(sent[0].headers.value("content-type"), sent[0].body, parts));
  ASSERT_EQ(parts.size(), 1);
  QImage crop;
  ASSERT_TRUE(crop.loadFromData(parts[0].data, "JPG"));
  // At scale 2 the selection of 400 x 300 becomes 200 x 150 picture pixels. It spans y 150 to 450,
  // inside the picture's 100 to 500, so nothing is cut off.
  EXPECT_EQ(crop.size(), QSize(200, 150)) << "the default selection (200, 150, 400, 300) of the picture";
  Click(widget, "okButton");
  ASSERT_EQ(exited.size(), 1);
  EXPECT_TRUE(exited[0][1].toBool());
  EXPECT_TRUE(capture->Apply());
  // The number 1 arrives as the text "1", and "b" is dropped because its value is a list.
  EXPECT_EQ(capture->OcrFields(), (QVariantMap{{QStringLiteral("a"), QStringLiteral("1")}}));
  EXPECT_EQ(capture->PhotoPath(), path);
  EXPECT_FALSE(widget.TakeCapturedFile().isEmpty());
  EXPECT_FALSE(QFile::exists(path)) << "read, then deleted";
  capture->ResetCamera();
  EXPECT_EQ(State(widget), QStringLiteral("PhotoCapture"));
  // Other tests expect no server to be configured, so the setting must not outlive this one.
  QSettings().remove(QStringLiteral("server"));
}

TEST(CaptureFolder, IsPrivateAndHoldsNothingAfterTheDialog) {
  const QString dir = ZOR_CaptureDir();
  ASSERT_FALSE(dir.isEmpty());
  // The folder must lie under the test's own runtime directory, so that the run does not touch the
  // user's real files.
  EXPECT_TRUE(dir.startsWith(TestRoot() + QStringLiteral("/runtime/"))) << dir.toStdString();
  EXPECT_EQ(Mode(dir), 0700);
  {
    // The inner block ends the dialog's life before the folder is checked, which makes its
    // destructor part of the test.
    ZORCaptureImageDialog dialog;
    const QString path = TakePicture(*dialog.captureWidget(), Solid(Qt::red));
    EXPECT_EQ(Mode(path), 0600);
    // A second picture: take again removes the first.
    Click(*dialog.captureWidget(), "captureButton");
    EXPECT_FALSE(QFile::exists(path));
    const QString second = TakePicture(*dialog.captureWidget(), Solid(Qt::blue));
    Click(*dialog.captureWidget(), "okButton");
    EXPECT_TRUE(QFile::exists(second)) << "kept for its caller while the dialog lives";
  }
  EXPECT_EQ(CaptureFolderFiles(dir), QStringList()) << "nobody read it: deleted with the dialog";
  // Files outside the folder are never deleted through the screen.
  const QString outside = TestRoot() + QStringLiteral("/home/keep.jpg");
  ASSERT_TRUE(Solid(Qt::red).save(outside));
  ZORCaptureImageWidget widget;
  // Calls the deletion directly with an existing file, so only its location can be the reason it
  // survives.
  widget.removeImageFile(outside);
  EXPECT_TRUE(QFile::exists(outside));
}

// Drives the modal dialog that the call opens.
template <class Body>
void WhenModal(Body body) {
  // A zero timer fires only once an event loop runs, which here is the loop of the modal dialog.
  // Queue the step right before the blocking call. It is copied into the timer, but whatever it
  // captures by reference must live until that call returns.
  QTimer::singleShot(0, [body] {
    QDeadlineTimer deadline(10000);
    while (!QApplication::activeModalWidget() && !deadline.hasExpired()) QApplication::processEvents();
    // After ten seconds without a dialog the step gets null, so it must check its argument. It
    // must also close the dialog, or the blocking call does not return.
    body(QApplication::activeModalWidget());
  });
}

TEST(TakePhoto, ReturnsThePictureAndLeavesNoFile) {
  const QString dir = ZOR_CaptureDir();
  QByteArray written;
  WhenModal([&written](QWidget* modal) {
    auto* dialog = qobject_cast<ZORCaptureImageDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    ZORCaptureImageWidget& widget = *dialog->captureWidget();
    EXPECT_FALSE(widget.Screen()->property("can_ocr").toBool()) << "no recognition offered to pages";
    const QString path = TakePicture(widget, Solid(Qt::red));
    // The bytes are read before OK is pressed, because the file is gone once the call has
    // returned.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    written = file.readAll();
    Click(widget, "okButton");
  });
  // Blocks in the dialog's event loop; the step above runs inside this call.
  const QString photo = ZOR_TakePhoto(nullptr);
  // Without this check, an empty photo and an empty file would compare as equal.
  ASSERT_FALSE(written.isEmpty());
  EXPECT_EQ(QByteArray::fromBase64(photo.toLatin1()), written);
  EXPECT_EQ(CaptureFolderFiles(dir), QStringList());

  WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<ZORCaptureImageDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    TakePicture(*dialog->captureWidget(), Solid(Qt::red));
    Click(*dialog->captureWidget(), "cancelButton");
  });
  // QString compares null and empty strings as equal, so this accepts either as "no picture".
  EXPECT_EQ(ZOR_TakePhoto(nullptr), QString());
  EXPECT_EQ(CaptureFolderFiles(dir), QStringList());

  WhenModal([](QWidget* modal) {
    ASSERT_NE(modal, nullptr);
    TakePicture(*static_cast<ZORCaptureImageDialog*>(modal)->captureWidget(), Solid(Qt::red));
    // This way out skips the screen's own exit signal, so the picture must be dropped and deleted
    // without its help.
    static_cast<QDialog*>(modal)->reject();  // closed by the window, not by the screen
  });
  EXPECT_EQ(ZOR_TakePhoto(nullptr), QString());
  EXPECT_EQ(CaptureFolderFiles(dir), QStringList());
}

// The icon a shown button draws: its picture loaded from the capture
// resources, and, in the rendered screen, its pixels standing out from the
// button's dark grey. The icon pictures are read here as the expectation.
struct IconCase {
  const char* button;
  // Serves both as the value of the button's "icon" property and as the file name in the
  // resources: "camera_ocr" stands for :/images/camera_ocr.png.
  const char* icon;
};

// Every listed button must be visible at the time of the call, so the list has to match the
// screen's current state. One missing button ends the check for the rest of the list.
void ExpectIconsDrawn(ZORCaptureWidgetBase& widget, const std::vector<IconCase>& cases) {
  QApplication::processEvents();
  const QImage shown = widget.grabFramebuffer();
  ASSERT_FALSE(shown.isNull());
  // Converts scene coordinates to pixels of the grabbed image, which differ on high-density
  // displays.
  const double scale = static_cast<double>(shown.width()) / widget.width();
  for (const IconCase& c : cases) {
    SCOPED_TRACE(c.button);
    QQuickItem* button = Child(widget, c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->property("icon").toString(), QLatin1String(c.icon));
    QQuickItem* image = nullptr;
    for (QQuickItem* child : button->childItems())
      if (child->objectName() == QLatin1String("icon")) image = child;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->property("status").toInt(), 1) << "Image.Ready";
    const QImage expected(QStringLiteral(":/images/%1.png").arg(QLatin1String(c.icon)));
    ASSERT_FALSE(expected.isNull());
    // The icon's most opaque pixel, where the rendered button must show it.
    QPoint strongest;
    // Starting below zero lets even a fully transparent first pixel set a position. Among equally
    // opaque pixels the first in row order wins.
    int alpha = -1;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x)
        if (qAlpha(expected.pixel(x, y)) > alpha) {
          alpha = qAlpha(expected.pixel(x, y));
          strongest = QPoint(x, y);
        }
    // The pixel is blended with the button's grey (34), so it must be nearly opaque for the
    // tolerance of 60 to hold. White at alpha 201 is drawn as about 208, which is 47 off.
    ASSERT_GT(alpha, 200);
    const QQuickItem* frame = image;
    const QPointF topLeft = frame->mapToScene(QPointF(0, 0));
    // The smaller ratio keeps the icon's proportions. With a 96-pixel picture in a 32-pixel item,
    // fit is 1/3, and the centre of pixel 30 lands at 30.5 / 3, about 10.2, from the item's left
    // edge.
    const double fit = std::min(frame->width() / expected.width(), frame->height() / expected.height());
    const QPointF at = topLeft + QPointF((strongest.x() + 0.5) * fit, (strongest.y() + 0.5) * fit);
    const QRgb drawn = shown.pixel((at * scale).toPoint());
    const QRgb want = expected.pixel(strongest);
    EXPECT_TRUE(Near(qRed(drawn), qRed(want), 60) && Near(qGreen(drawn), qGreen(want), 60) &&
                Near(qBlue(drawn), qBlue(want), 60))
        << std::hex << drawn << " for " << want;
    // The button's corner stays its background.
    const QPointF corner = button->mapToScene(QPointF(1, 1));
    // One pixel in from the corner, to stay off the edge. The comparison is exact, as the icon
    // must not reach this far.
    EXPECT_EQ(QColor(shown.pixel((corner * scale).toPoint())), QColor(0x22, 0x22, 0x22));
  }
}

TEST(PhotoScreen, ButtonsShowTheirIcons) {
  ZORCaptureImageWidget widget;
  widget.resize(448, 520);
  widget.show();
  // Before a picture only these two are checked. The recognition and selection buttons appear in
  // the second list although can_ocr is never set here, so the widget offers them by default.
  ExpectIconsDrawn(widget, {{"captureButton", "camera_capture"}, {"cancelButton", "camera_cancel"}});
  TakePicture(widget, Solid(Qt::black));
  ExpectIconsDrawn(widget, {{"captureButton", "camera_capture"},
                            {"rotateLeftButton", "camera_rotate_left"},
                            {"rotateRightButton", "camera_rotate_right"},
                            {"rectangleButton", "camera_rectangle"},
                            {"ocrButton", "camera_ocr"},
                            {"okButton", "camera_save"},
                            {"cancelButton", "camera_cancel"}});
}

TEST(VideoScreen, ButtonsShowTheirIcons) {
  ZORCaptureVideoWidget widget;
  widget.resize(448, 400);
  widget.show();
  // The report alone moves the screen to its recording state, so the stop button can be checked
  // without a recorder.
  Call(widget, "recorderStarted");
  ExpectIconsDrawn(widget, {{"stopButton", "record_stop"}, {"cancelButton", "camera_cancel"}});
  Call(widget, "recorderStopped", widget.newCaptureFile(QStringLiteral("mp4")));
  ExpectIconsDrawn(widget,
                   {{"viewButton", "record_play"}, {"okButton", "camera_save"}, {"cancelButton", "camera_cancel"}});
}

// What the recorder does: a clip in a capture file, reported on stop.
QString RecordClip(ZORCaptureVideoWidget& widget) {
  // Start must be reported before stop, as a recorder would do.
  Call(widget, "recorderStarted");
  const QString path = widget.newCaptureFile(QStringLiteral("mp4"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("clip bytes");
  // Closing flushes the bytes to disk before the screen learns of the clip. They are not a real
  // video; they only need to come back unchanged.
  file.close();
  Call(widget, "recorderStopped", path);
  return path;
}

TEST(VideoScreen, OffersOkOnlyAfterRecordingStopped) {
  ZORCaptureVideoWidget widget;
  ASSERT_EQ(widget.status(), QQuickWidget::Ready);
  // Recording cannot be started from the screen here, so the steps below report it instead.
  EXPECT_FALSE(Shown(widget, "recordButton")) << "no recorder without a camera";
  EXPECT_TRUE(Shown(widget, "cancelButton"));
  EXPECT_FALSE(Shown(widget, "okButton"));
  Call(widget, "recorderStarted");
  EXPECT_TRUE(Shown(widget, "stopButton"));
  EXPECT_FALSE(Shown(widget, "okButton"));
  EXPECT_FALSE(Shown(widget, "viewButton"));
  const QString path = widget.newCaptureFile(QStringLiteral("mp4"));
  Call(widget, "recorderStopped", path);
  EXPECT_FALSE(Shown(widget, "stopButton"));
  EXPECT_TRUE(Shown(widget, "okButton"));
  EXPECT_TRUE(Shown(widget, "viewButton"));
  QSignalSpy exited(&widget, &ZORCaptureVideoWidget::cameraExited);
  Click(widget, "okButton");
  ASSERT_EQ(exited.size(), 1);
  // Unlike the photo screen, the video screen reports only two values: cancelled and path.
  EXPECT_FALSE(exited[0][0].toBool());
  EXPECT_EQ(exited[0][1].toString(), path);
}

TEST(VideoScreen, CancelDeletesTheClipAndTheCallerGetsNothing) {
  const QString dir = ZOR_CaptureDir();
  QString clip;
  WhenModal([&clip](QWidget* modal) {
    auto* dialog = qobject_cast<ZORCaptureVideoDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    ZORCaptureVideoWidget& widget = *dialog->captureWidget();
    QSignalSpy exited(&widget, &ZORCaptureVideoWidget::cameraExited);
    clip = RecordClip(widget);
    EXPECT_TRUE(QFile::exists(clip));
    Click(widget, "cancelButton");
    // The widget still exists after the cancel, because the dialog's event loop cannot return to
    // its caller until this step ends.
    ASSERT_EQ(exited.size(), 1);
    EXPECT_TRUE(exited[0][0].toBool());
    EXPECT_EQ(exited[0][1].toString(), QString());
    EXPECT_FALSE(QFile::exists(clip));
  });
  EXPECT_EQ(ZOR_TakeVideo(nullptr), QString());
  // Proves that the step really recorded a clip, so the empty result comes from the cancel.
  EXPECT_FALSE(clip.isEmpty());
  EXPECT_EQ(CaptureFolderFiles(dir), QStringList());

  WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<ZORCaptureVideoDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    RecordClip(*dialog->captureWidget());
    Click(*dialog->captureWidget(), "okButton");
  });
  EXPECT_EQ(QByteArray::fromBase64(ZOR_TakeVideo(nullptr).toLatin1()), QByteArray("clip bytes"));
  EXPECT_EQ(CaptureFolderFiles(dir), QStringList());
}

}  // namespace

// Without a camera both screens name what is missing instead of a black
// viewfinder; with one, or away from the viewfinder, the text is not shown.
TEST(CaptureScreens, SayWhenThereIsNoCamera) {
  // Asks the system, so the test holds on machines with and without a camera.
  const bool cameras = !QCameraInfo::availableCameras().isEmpty();
  ZORCaptureImageWidget photo;
  ZORCaptureVideoWidget video;
  // The casts give both pointers the common base type that the initializer list needs.
  for (ZORCaptureWidgetBase* widget : {static_cast<ZORCaptureWidgetBase*>(&photo), static_cast<ZORCaptureWidgetBase*>(&video)}) {
    QQuickItem* text = Child(*widget, "noCamera");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->isVisible(), !cameras);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("No camera found"));
  }
  // Setting the state directly leaves the viewfinder without taking a picture; the text must then
  // be hidden even though no camera exists.
  photo.Screen()->setProperty("state", QStringLiteral("PhotoPreview"));
  EXPECT_FALSE(Shown(photo, "noCamera"));
  video.Screen()->setProperty("state", QStringLiteral("VideoPreview"));
  EXPECT_FALSE(Shown(video, "noCamera"));
}
