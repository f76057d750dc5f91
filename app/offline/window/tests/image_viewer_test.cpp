// The image-record viewer on real picture files in a project's image
// folder: fitting with the stored orientation, paging, zooming and pinching
// within the pixel budget, swiping, deleting, and rotating with a save that
// never loses the photo.
#include <QtWidgets/private/qgesture_p.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGestureEvent>
#include <QImageReader>
#include <QPinchGesture>
#include <QPushButton>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QSwipeGesture>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "app/offline/window/tests/window_test_support.h"
#include "app/offline/window/zor_image_viewer.h"
#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment_p.h"

namespace {

// The fixture, the viewer and the child process of the kill test share these three values, because
// together with a file name they decide the path of a picture. A viewer given other values would
// look in another folder and find nothing.
const QString kServer = QStringLiteral("https://trial.example.org");
const QString kUser = QStringLiteral("site01");
const QString kProject = QStringLiteral("p100");

// QGesture offers no public setter for its state, so this writes the private object directly. That
// is why the private Qt header is included.
void SetState(QGesture* gesture, Qt::GestureState state) {
  static_cast<QGesturePrivate*>(QObjectPrivate::get(gesture))->state = state;
}

// Builds the two keys these tests use: "ea_id" is the identity that signals and lookups are
// checked by, "save_name" the picture's file name within the project's image folder.
QVariantMap Record(const QString& id, const QString& file) {
  return {{QStringLiteral("ea_id"), id}, {QStringLiteral("save_name"), file}};
}

class ImageViewerTest : public OfflineWindowTest {
 protected:
  // The window is given its size, shown and laid out before any test calls showImageAt, because
  // the fitted size of a picture depends on the size of the label at that moment.
  void SetUp() override {
    OfflineWindowTest::SetUp();
    viewer = std::make_unique<ZORMultiImageViewer>();
    viewer->server = kServer;
    viewer->user = kUser;
    viewer->projectId = kProject;
    viewer->resize(400, 360);
    viewer->show();
    QCoreApplication::processEvents();
  }
  // The write function is global to the process. It is put back here as well, so a test that
  // leaves early through an ASSERT cannot pass its hook on to the next one. The viewer goes before
  // the base fixture is taken down.
  void TearDown() override {
    RF_SetFileWriteFunction(nullptr);
    viewer.reset();
    OfflineWindowTest::TearDown();
  }
  // Returns the full path so that a test can read the file back or compare it. The check is an
  // EXPECT because an ASSERT cannot be used in a function that returns a value. The file is
  // closed, and so flushed, when the function returns.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = ZOR_GetImageFilePath(kServer, kUser, kProject, name, true);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }
  // PNG is lossless, so sizes and colours read back exactly as drawn. Tests that depend on
  // orientation or on JPEG quality go through Write with JPEG bytes instead.
  QString WritePng(const QString& name, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return Write(name, bytes);
  }
  // Reads what the label really draws, not the viewer's own numbers. With no pixmap set the result
  // is a null image, which is how the tests recognise an empty view.
  QImage Shown() const { return viewer->imageLabel()->pixmap(Qt::ReturnByValue).toImage(); }
  // Three records of distinct sizes.
  void ThreeRecords() {
    // The widths come out as 20, 30 and 40, so the width of the shown picture alone tells which
    // record is on screen.
    for (int i = 0; i < 3; ++i) {
      WritePng(QStringLiteral("r%1.png").arg(i), Quarters(20 + 10 * i, 20));
      viewer->imageRecordList.append(Record(QStringLiteral("e%1").arg(i), QStringLiteral("r%1.png").arg(i)));
    }
  }

  std::unique_ptr<ZORMultiImageViewer> viewer;
};

TEST_F(ImageViewerTest, SmallPictureShowsAtItsOwnSizeWithItsOrientationApplied) {
  // Stored 40 x 20; orientation 6 turns it a quarter to the right for display.
  Write(QStringLiteral("small.jpg"), JpegWithOrientation(Quarters(40, 20), 6, 95));
  viewer->imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("small.jpg"))};
  // The spy has to be connected before showImageAt, which emits during the call. The count of one
  // below also shows that updatePositionLabel does not announce the record a second time.
  QSignalSpy selected(viewer.get(), &ZORMultiImageViewer::imageRecordSelected);
  viewer->showImageAt(0);
  viewer->updatePositionLabel();
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.at(0).at(0).toMap().value(QStringLiteral("ea_id")).toString(), QStringLiteral("e1"));
  // The turned picture of 20 x 40 is smaller than the label in both directions, and it is not
  // enlarged to fill it.
  EXPECT_EQ(viewer->currentImage.size(), QSize(20, 40));
  EXPECT_EQ(Shown().size(), QSize(20, 40));
  // A right turn: the left column (red above blue) becomes the top row, blue left.
  EXPECT_EQ(QuarterColours(Shown()), (QStringList{"blue", "red", "yellow", "green"}));
  EXPECT_EQ(viewer->positionLabel()->text(), QStringLiteral("1/1"));
}

TEST_F(ImageViewerTest, LargePictureIsShrunkKeepingItsProportions) {
  WritePng(QStringLiteral("large.png"), Quarters(2000, 500));
  viewer->imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("large.png"))};
  viewer->showImageAt(0);
  const QSize label = viewer->imageLabel()->size();
  // Guards the premise of the test: if the label were 2000 wide or more, the picture would not
  // have to shrink and the checks below would prove nothing.
  ASSERT_LT(label.width(), 2000);
  // The width binds (a 4:1 picture in a label less wide than 4:1).
  const double t = std::min(label.width() / 2000.0, label.height() / 500.0);
  EXPECT_NEAR(viewer->displayWidth, 2000 * t, 0.01);
  EXPECT_NEAR(viewer->displayHeight, 500 * t, 0.01);
  // The viewer keeps its display size as fractions while a pixmap has whole pixels. The width is
  // cut down to an integer, and the height may differ by up to one pixel after the proportions are
  // kept.
  EXPECT_EQ(Shown().width(), static_cast<int>(2000 * t));
  EXPECT_NEAR(Shown().height(), 500 * t, 1.0);
}

TEST_F(ImageViewerTest, UnreadablePictureShowsNothingAndStaysCurrent) {
  // The bytes begin like a JPEG but hold no image, so decoding fails on a file that exists. The
  // second record covers the other case, a file that was never written.
  Write(QStringLiteral("broken.jpg"), QByteArray("\xff\xd8\xff\xe0") + " not a picture");
  viewer->imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("broken.jpg")),
                             Record(QStringLiteral("e2"), QStringLiteral("missing.jpg"))};
  viewer->showImageAt(0);
  EXPECT_EQ(viewer->currentIndex, 0);
  EXPECT_TRUE(Shown().isNull());
  // Paging has to work from a record whose picture failed to load, otherwise one bad file would
  // block the way to the records after it.
  viewer->on_nextBtn_clicked();
  EXPECT_EQ(viewer->currentIndex, 1);
  EXPECT_TRUE(Shown().isNull());
  EXPECT_EQ(viewer->positionLabel()->text(), QStringLiteral("2/2"));
  // Nothing to rotate: no file is written.
  QSignalSpy modified(viewer.get(), &ZORMultiImageViewer::imageRecordModified);
  viewer->on_rotateLeftBtn_clicked();
  EXPECT_EQ(modified.count(), 0);
  EXPECT_FALSE(QFileInfo::exists(ZOR_GetImageFilePath(kServer, kUser, kProject, QStringLiteral("missing.jpg"), false)));
}

TEST_F(ImageViewerTest, ZoomStepsStopAtTheirLimits) {
  WritePng(QStringLiteral("wide.png"), Quarters(50, 10));
  viewer->imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("wide.png"))};
  viewer->showImageAt(0);
  // The display size is set by hand to start just below the upper limit. One step multiplies by
  // 1.1: 4990 becomes 5489 and 998 becomes 1097.8. The next step finds the width past the limit
  // and changes nothing.
  viewer->displayWidth = 4990.0f;
  viewer->displayHeight = 998.0f;
  viewer->on_zoomInBtn_clicked();
  EXPECT_NEAR(viewer->displayWidth, 5489.0f, 0.01f);
  EXPECT_NEAR(viewer->displayHeight, 1097.8f, 0.01f);
  // Drawn at the integer size, the picture's 5:1 kept.
  EXPECT_EQ(Shown().size(), QSize(5485, 1097));
  viewer->on_zoomInBtn_clicked();
  EXPECT_NEAR(viewer->displayWidth, 5489.0f, 0.01f);

  // The lower limit works the same way with a factor of 0.9: 10.5 becomes 9.45, and from there a
  // further step is refused. The check is made before the step, so the size may end slightly past
  // either limit.
  viewer->displayWidth = 10.5f;
  viewer->displayHeight = 2.1f;
  viewer->on_zoomOutBtn_clicked();
  EXPECT_NEAR(viewer->displayWidth, 9.45f, 0.001f);
  viewer->on_zoomOutBtn_clicked();
  EXPECT_NEAR(viewer->displayWidth, 9.45f, 0.001f);
}

// A pinch through the label's gesture handling: started, scaled, finished.
void Pinch(ZORLabel* label, double factor) {
  // One gesture object serves the three events, as in a real pinch. The total factor starts at 1.0
  // and keeps its last value through the finish, where the label reports it.
  QPinchGesture pinch;
  pinch.setTotalScaleFactor(1.0);
  SetState(&pinch, Qt::GestureStarted);
  {
    // The event holds only a pointer to the gesture, which has to outlive it. Sending is
    // synchronous, so the label has handled this state before the gesture is changed for the next
    // event.
    QGestureEvent event(QList<QGesture*>{&pinch});
    QCoreApplication::sendEvent(label, &event);
  }
  pinch.setTotalScaleFactor(factor);
  // The change flags tell the receiver which values are new in this update. They are cleared again
  // before the finish, so that the last event does not announce the factor a second time.
  pinch.setChangeFlags(QPinchGesture::ScaleFactorChanged);
  SetState(&pinch, Qt::GestureUpdated);
  {
    QGestureEvent event(QList<QGesture*>{&pinch});
    QCoreApplication::sendEvent(label, &event);
  }
  pinch.setChangeFlags({});
  SetState(&pinch, Qt::GestureFinished);
  QGestureEvent event(QList<QGesture*>{&pinch});
  QCoreApplication::sendEvent(label, &event);
}

TEST_F(ImageViewerTest, PinchDoublesBeyondTheZoomLimit) {
  WritePng(QStringLiteral("wide.png"), Quarters(50, 10));
  viewer->imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("wide.png"))};
  viewer->showImageAt(0);
  // This width lies between 4990, from which a zoom step still works, and 5489, from which it does
  // not. Doubling gives 10400 x 2080, far past the step limit, so a pinch is not held by it.
  viewer->displayWidth = 5200.0f;
  viewer->displayHeight = 1040.0f;
  QSignalSpy finished(viewer->imageLabel(), &ZORLabel::pinchFinished);
  Pinch(viewer->imageLabel(), 2.0);
  ASSERT_EQ(finished.count(), 1);
  EXPECT_FLOAT_EQ(finished.at(0).at(0).toFloat(), 2.0f);
  // The label's factor has to be back at 1 after the finish. A leftover 2 would carry over into
  // the next pinch.
  EXPECT_FLOAT_EQ(viewer->imageLabel()->scaleFactor, 1.0f);
  EXPECT_NEAR(viewer->displayWidth, 10400.0f, 0.01f);
  EXPECT_NEAR(viewer->displayHeight, 2080.0f, 0.01f);
  EXPECT_EQ(Shown().size(), QSize(10400, 2080));
}

TEST_F(ImageViewerTest, NoZoomPathGrowsPastThePixelBudget) {
  WritePng(QStringLiteral("photo.png"), Quarters(40, 30));
  viewer->imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("photo.png"))};
  viewer->showImageAt(0);
  // A small budget stands for the 64 megapixels, so the test stays light.
  viewer->maxDisplayPixels = 1000.0 * 1000.0;
  struct Path {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Path> paths = {
      {"zoom in", [&] { viewer->on_zoomInBtn_clicked(); }},
      {"pinch", [&] { Pinch(viewer->imageLabel(), 3.0); }},
  };
  for (const Path& path : paths) {
    // Both paths start at 750,000 pixels. Zooming in gives 1100 x 825, then would give 1210 x
    // 907.5, which is over the budget and is cut back to about 1154.7 x 866. A pinch by 3 meets
    // the budget at once. Four runs therefore bring either path to the limit and try to push
    // beyond it.
    viewer->displayWidth = 1000.0f;
    viewer->displayHeight = 750.0f;
    for (int step = 0; step < 4; ++step) path.run();
    // The small margin allows for rounding in the float sizes. The pixmap, counted in whole
    // pixels, gets no such margin below.
    EXPECT_LE(double(viewer->displayWidth) * viewer->displayHeight, 1000.0 * 1000.0 * 1.0001) << path.name;
    EXPECT_NEAR(viewer->displayWidth / viewer->displayHeight, 4.0 / 3.0, 1e-3) << path.name;
    const QImage shown = Shown();
    EXPECT_LE(qint64(shown.width()) * shown.height(), 1000 * 1000) << path.name;
    // Grown to the budget, not stopped short of it.
    EXPECT_GT(double(viewer->displayWidth) * viewer->displayHeight, 0.99 * 1000.0 * 1000.0) << path.name;
  }
}

TEST_F(ImageViewerTest, SwipesPageLeftUpBackRightDownOn) {
  ThreeRecords();
  viewer->showImageAt(1);
  struct Swipe {
    qreal angle;
    int expected;
  };
  // Left (180) and up (90) go back; right (0) and down (270) go on.
  const Swipe swipes[] = {{180, 0}, {0, 1}, {270, 2}, {90, 1}, {0, 2}, {0, 2}};
  // Starting at index 1, the swipes lead to 0, 1, 2, 1 and 2. The last one goes on from the final
  // record and has to stay at 2 rather than wrap round.
  for (const Swipe& s : swipes) {
    QSwipeGesture swipe;
    // Qt derives the direction from the angle. At these four exact angles only one axis has a
    // direction, so no swipe counts as both horizontal and vertical.
    swipe.setSwipeAngle(s.angle);
    SetState(&swipe, Qt::GestureFinished);
    QGestureEvent event(QList<QGesture*>{&swipe});
    QCoreApplication::sendEvent(viewer->imageLabel(), &event);
    EXPECT_EQ(viewer->currentIndex, s.expected) << "angle " << s.angle;
  }
  EXPECT_EQ(viewer->positionLabel()->text(), QStringLiteral("3/3"));
  // A swipe under way pages nothing.
  QSwipeGesture swipe;
  // The same angle with a finished state would lead from 2 to 1, so the unchanged index shows that
  // the state alone holds the paging back.
  swipe.setSwipeAngle(180);
  SetState(&swipe, Qt::GestureUpdated);
  QGestureEvent event(QList<QGesture*>{&swipe});
  QCoreApplication::sendEvent(viewer->imageLabel(), &event);
  EXPECT_EQ(viewer->currentIndex, 2);
}

TEST_F(ImageViewerTest, DeletingTheLastOfThreeShowsTheNewLast) {
  ThreeRecords();
  viewer->showImageAt(2);
  QSignalSpy removed(viewer.get(), &ZORMultiImageViewer::imageRecordRemoved);
  // The answer is arranged before the click, because the question is asked and settled inside
  // click() and the checks follow directly after it.
  AnswerNextBox(QMessageBox::Yes);
  viewer->deleteButton()->click();
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.at(0).at(0).toMap().value(QStringLiteral("ea_id")).toString(), QStringLiteral("e2"));
  // Index 2 would lie past the end of the two records left, so the viewer falls back to the new
  // last one. The width of 30 below identifies it as r1.png.
  EXPECT_EQ(viewer->currentIndex, 1);
  EXPECT_EQ(viewer->positionLabel()->text(), QStringLiteral("2/2"));
  EXPECT_EQ(Shown().width(), 30);
  // The picture file stays: the main window deals with it.
  EXPECT_TRUE(QFileInfo::exists(ZOR_GetImageFilePath(kServer, kUser, kProject, QStringLiteral("r2.png"), false)));
}

TEST_F(ImageViewerTest, DeletingTheOnlyRecordShowsNothing) {
  WritePng(QStringLiteral("one.png"), Quarters(20, 20));
  viewer->imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("one.png"))};
  viewer->showImageAt(0);
  // Declining comes first and has to leave the record in place, so that the second click still has
  // something to delete.
  AnswerNextBox(QMessageBox::No);
  viewer->deleteButton()->click();
  EXPECT_EQ(viewer->imageRecordList.size(), 1);
  AnswerNextBox(QMessageBox::Yes);
  viewer->deleteButton()->click();
  EXPECT_TRUE(viewer->imageRecordList.isEmpty());
  // An empty list is marked by index -1, and the label then reads "0/0".
  EXPECT_EQ(viewer->currentIndex, -1);
  EXPECT_TRUE(Shown().isNull());
  EXPECT_EQ(viewer->positionLabel()->text(), QStringLiteral("0/0"));
}

TEST_F(ImageViewerTest, RemoveAndSelectByIdentity) {
  ThreeRecords();
  viewer->showImageAt(0);
  QSignalSpy removed(viewer.get(), &ZORMultiImageViewer::imageRecordRemoved);
  // The file name is left empty on purpose: a record is found by its "ea_id" alone, so a caller
  // does not need the other values to match.
  viewer->selectImageRecord(Record(QStringLiteral("e2"), QString()));
  EXPECT_EQ(viewer->currentIndex, 2);
  viewer->removeImageRecord(Record(QStringLiteral("e2"), QString()));
  // Removal by call is silent, while the delete button emits imageRecordRemoved. The caller
  // already knows of the removal and is not told again.
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(viewer->imageRecordList.size(), 2);
  EXPECT_EQ(viewer->positionLabel()->text(), QStringLiteral("2/2"));
  viewer->removeImageRecord(Record(QStringLiteral("nothing"), QString()));
  EXPECT_EQ(viewer->imageRecordList.size(), 2);
}

// The written files: each write's descriptor names a file of its own.
QStringList& Writes() {
  // The write hook is a plain function pointer without any context, so the list has to be
  // reachable from a free function. It lives as long as the process, which is why a test clears it
  // before use.
  static QStringList writes;
  return writes;
}

ssize_t RecordingWrite(int fd, const void* bytes, size_t size) {
  char target[4096] = {};
  // On Linux this link names the file behind a descriptor, which is how the hook learns the path.
  // readlink adds no terminating zero, so the returned length is used. Successive writes to the
  // same file count once, which makes the entries stand for saves and not for chunks.
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
  const ssize_t n = ::readlink(link.constData(), target, sizeof(target) - 1);
  if (n > 0 && (Writes().isEmpty() || Writes().last() != QString::fromLocal8Bit(target, int(n))))
    Writes().append(QString::fromLocal8Bit(target, int(n)));
  return ::write(fd, bytes, size);
}

// Behaves like a full disk: no byte is written, and errno is set as write itself would set it.
ssize_t FailingWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

// The first quantisation value of the JPEG's first table: 2 at quality 95 in
// the IJG scaling (16 x 10 / 100, rounded), 8 at the default 75.
int FirstQuantValue(const QByteArray& jpeg) {
  // After the two marker bytes come two of length and one for precision and table number, so the
  // first value sits at offset 5. A result of -1 means that no table was found.
  const int dqt = jpeg.indexOf(QByteArray::fromHex("ffdb"));
  return dqt < 0 ? -1 : static_cast<unsigned char>(jpeg.at(dqt + 5));
}

// Tells a replaced file from one rewritten in place, which keeps its inode. A path that cannot be
// examined gives 0.
ino_t Inode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(ImageViewerTest, RotatingLeftThenRightSavesTwiceAtomicallyAndRestoresTheOrientation) {
  const QString path = Write(QStringLiteral("turn.jpg"), JpegWithOrientation(Quarters(60, 40), 1, 95));
  ::chmod(QFile::encodeName(path).constData(), 0640);
  viewer->imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("turn.jpg"))};
  viewer->showImageAt(0);
  const QStringList first = QuarterColours(QImage(path));
  ASSERT_EQ(first, (QStringList{"red", "green", "blue", "yellow"}));
  QSignalSpy modified(viewer.get(), &ZORMultiImageViewer::imageRecordModified);
  // Recording begins only once the photo exists and has been shown, so the list holds nothing but
  // the two saves.
  Writes().clear();
  RF_SetFileWriteFunction(&RecordingWrite);

  const ino_t before = Inode(path);
  viewer->on_rotateLeftBtn_clicked();
  const ino_t afterLeft = Inode(path);
  EXPECT_EQ(QImage(path).size(), QSize(40, 60));
  // A left turn: the top row (red, green) becomes the left column, green above.
  EXPECT_EQ(QuarterColours(QImage(path)), (QStringList{"green", "yellow", "red", "blue"}));
  EXPECT_EQ(QuarterColours(Shown()), (QStringList{"green", "yellow", "red", "blue"}));
  viewer->on_rotateRightBtn_clicked();
  const ino_t afterRight = Inode(path);

  EXPECT_EQ(QuarterColours(QImage(path)), first);
  EXPECT_EQ(QImage(path).size(), QSize(60, 40));
  ASSERT_EQ(modified.count(), 2);
  EXPECT_EQ(modified.at(1).at(0).toMap().value(QStringLiteral("ea_id")).toString(), QStringLiteral("e1"));
  // Two writes, each into a file of its own beside the photo, renamed over it.
  ASSERT_EQ(Writes().size(), 2);
  for (const QString& written : Writes()) {
    EXPECT_NE(written, path);
    EXPECT_EQ(QFileInfo(written).absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_FALSE(QFileInfo::exists(written));
  }
  // The new file is written while the old one still exists, so the two must have different inodes.
  // The first and the last are not compared, because the system may reuse a number once it is
  // free.
  EXPECT_NE(before, afterLeft);
  EXPECT_NE(afterLeft, afterRight);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // A newly created file would get default permissions. The save has to carry the photo's own mode
  // over to its replacement.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(FirstQuantValue(saved.readAll()), 2);
}

TEST_F(ImageViewerTest, FailedSaveEmitsNothingAndKeepsTheFile) {
  const QByteArray original = JpegWithOrientation(Quarters(60, 40), 1, 95);
  const QString path = Write(QStringLiteral("keep.jpg"), original);
  viewer->imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("keep.jpg"))};
  viewer->showImageAt(0);
  QSignalSpy modified(viewer.get(), &ZORMultiImageViewer::imageRecordModified);
  RF_SetFileWriteFunction(&FailingWrite);
  viewer->on_rotateRightBtn_clicked();
  // The normal write function returns before the checks, which look at the outcome of the single
  // failed save.
  RF_SetFileWriteFunction(nullptr);
  EXPECT_EQ(modified.count(), 0);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), original);
  // The turned picture stays on screen.
  EXPECT_EQ(viewer->currentImage.size(), QSize(40, 60));
  // The unfinished file beside the photo has to be gone too; the folder lists the photo and
  // nothing else.
  EXPECT_EQ(QFileInfo(path).absoluteDir().entryList(QDir::Files), QStringList{QStringLiteral("keep.jpg")});
}

// ---- a kill in the middle of the save ---------------------------------------------------------------

constexpr const char* kRole = "OFFLINE_WINDOW_TEST_ROLE";
// The parent passes its home directory to the child in this variable, and the role variable tells
// the child that it was started on purpose.
constexpr const char* kHome = "OFFLINE_WINDOW_TEST_HOME";

// Writes half of the bytes, then the process is killed.
ssize_t DyingWrite(int fd, const void* bytes, size_t size) {
  // Half of the data really reaches the file, which leaves a truncated JPEG. SIGKILL cannot be
  // caught, so no destructor or cleanup runs afterwards.
  const ssize_t half = ::write(fd, bytes, size / 2);
  (void)half;
  ::raise(SIGKILL);
  return -1;
}

// The child: rotates the photo in the given home and dies in the write.
TEST(ImageViewerKillChild, Role) {
  // This test is part of the same program, so an ordinary run meets it too. Without the role
  // variable it skips instead of killing the whole run.
  if (qgetenv(kRole) != "rotate") GTEST_SKIP() << "run by KillDuringTheSaveLeavesOldOrNewPhoto";
  // The directories must be redirected before RF_StartApp and before any path is looked up, so
  // that the child finds the parent's kill.jpg. The names are lowered, for example XDG_DATA_HOME
  // becomes xdg_data_home under the given home.
  const QByteArray home = qgetenv(kHome);
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    qputenv(name, home + '/' + QByteArray(name).toLower());
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Quillpad"), QString::fromLocal8Bit(home) + "/program");
  ZORMultiImageViewer viewer;
  viewer.server = kServer;
  viewer.user = kUser;
  viewer.projectId = kProject;
  viewer.imageRecordList = {Record(QStringLiteral("e1"), QStringLiteral("kill.jpg"))};
  viewer.resize(400, 360);
  viewer.showImageAt(0);
  // With no picture loaded, rotating would write nothing and the process would live on. Stopping
  // here separates a wrong path from a save that did not die.
  ASSERT_FALSE(viewer.currentImage.isNull());
  RF_SetFileWriteFunction(&DyingWrite);
  viewer.on_rotateLeftBtn_clicked();
  FAIL() << "the save went through";
}

TEST_F(ImageViewerTest, KillDuringTheSaveLeavesOldOrNewPhoto) {
  const QByteArray original = JpegWithOrientation(Quarters(600, 400), 1, 95);
  const QString path = Write(QStringLiteral("kill.jpg"), original);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kRole), QStringLiteral("rotate"));
  env.insert(QString::fromLatin1(kHome), home.Root());
  child.setProcessEnvironment(env);
  // Starts this same test program again, limited to the child's test, so that the kill hits a
  // separate process and the parent can look at what is left.
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ImageViewerKillChild.Role")});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(child.waitForFinished(60000));
  // Death by a signal counts as a crash exit. A child that skipped, failed or completed the save
  // exits normally, so this check proves that the kill happened; its output is shown if it did
  // not.
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray now = file.readAll();
  // The kill came before the rename: the old photo, whole.
  EXPECT_EQ(now, original);
  // Decoding the file as well confirms that what is left is a complete picture of the original
  // size.
  QImageReader reader(path);
  QImage image;
  ASSERT_TRUE(reader.read(&image));
  EXPECT_EQ(image.size(), QSize(600, 400));
}

}  // namespace
