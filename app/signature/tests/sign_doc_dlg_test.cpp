// The sign dialog driven through its slots and by clicks, with the real
// signature module over a test reader; the options are read afterwards.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include "app/signature/sg_sign_doc_dlg.h"
#include "app/signature/sg_signature_ctrl.h"
#include "app/signature/sg_signature_dialogs.h"
#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/signature/rf_signature_preview.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/widgets/handwriting/crf_psi_widget.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "sign_dialog_test_support.h"

using namespace sgdlg_test;

namespace {

// Lets expectations compare against Qt strings. The cast relies on the wide string holding 16-bit
// units, and the explicit length means the result does not depend on where a terminator falls.
QString ToQt(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const ushort*>(text.c_str()), text.get_length());
}

// A 32-bit ARGB bitmap filled with one colour; caller owns.
vl_dib* NewBitmap(int width, int height, uint32_t argb) {
  // The holder frees the bitmap if create fails; release() gives it up on success. The tests pass
  // the result straight to AcceptHandwriting and do not free it themselves.
  vl_dib_holder dib(vl_new<vl_dib>());
  if (!dib || !dib->create(width, height, VL_DIB_ARGB)) return nullptr;
  dib->clear(argb);
  return dib.release();
}

// Adds two shortcuts to the shared fixture. Seals, reasons, the visible-seal list and the date
// default are put in place before Make, because the tests read what the dialog offers straight
// after construction.
class SignDocDlgTest : public DialogTest {
 protected:
  // The dialog keeps the pointer and writes through it while it is open, not just on signing, so
  // the options must outlive it. Declaring the options before the dialog in each scope gives that
  // order of destruction.
  std::unique_ptr<SG_SignDocDlg> Make(CSG_SignOptions& options) {
    return std::make_unique<SG_SignDocDlg>(&options, module.get(), nullptr);
  }
  // Returns the preview's live settings by reference, so each call shows the current state. Copy a
  // member out to compare a value from before a change with one from after it.
  static const CRF_SignatureSettings& Settings(const SG_SignDocDlg& dialog) {
    return dialog.Preview()->GetSettings();
  }
};

// Sign needs both a seal and a reason. Each half is tested by taking the other one away.
TEST_F(SignDocDlgTest, SignButtonFollowsSealAndReason) {
  AddSeal("alice", RF_SEAL_LOCAL);
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  // "Empty" first: no reason yet.
  EXPECT_FALSE(dialog->SignButton()->isEnabled());
  // Key events go through the editor as a user's typing would, so the button has to react to the
  // change itself.
  QTest::keyClicks(dialog->ReasonTextEdit(), "ok");
  EXPECT_TRUE(dialog->SignButton()->isEnabled());
  dialog->ReasonTextEdit()->clear();
  EXPECT_FALSE(dialog->SignButton()->isEnabled());
  // A handwriting image alone is a reason.
  dialog->AcceptHandwriting(NewBitmap(200, 50, 0xFF000000), 180);
  EXPECT_TRUE(dialog->HasHandwritingImage());
  EXPECT_TRUE(dialog->SignButton()->isEnabled());

  // Without a seal nothing enables it.
  dialog.reset();
  CSG_SignOptions bare;
  Prepare(bare);
  const vl_widestring alice = RF_QStringToWideString("alice");
  // The first dialog is already destroyed, so the store loses its seal while no dialog is open on
  // it.
  reader->GetCertificateStore()->Remove(alice);
  auto sealless = Make(bare);
  // A reason is supplied here so that the missing seal is the one thing left that can keep the
  // button disabled.
  QTest::keyClicks(sealless->ReasonTextEdit(), "ok");
  EXPECT_EQ(sealless->SealComboBox()->count(), 0);
  EXPECT_FALSE(sealless->SignButton()->isEnabled());
}

// While the editor holds an image, typed text is not passed on to the preview. Choosing a reason
// from the list ends that state and clears the bitmap from both the options and the preview.
TEST_F(SignDocDlgTest, HandwritingImageHoldsThePreviewUntilAReasonIsChosen) {
  AddSeal("alice", RF_SEAL_LOCAL);
  reader->signatureReasons = QStringList{"Approved", "Checked"};
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  QTest::keyClicks(dialog->ReasonTextEdit(), "typed");
  EXPECT_EQ(ToQt(Settings(*dialog).text), "typed");

  dialog->AcceptHandwriting(NewBitmap(580, 160, 0xFF000000), 180);
  ASSERT_NE(options.handwritingImage, nullptr);
  EXPECT_EQ(options.handwritingImage->width, 580);
  ASSERT_NE(Settings(*dialog).handwritingImage, nullptr);
  EXPECT_FLOAT_EQ(Settings(*dialog).handwritingResolutionX, 180);
  EXPECT_FLOAT_EQ(Settings(*dialog).handwritingResolutionY, 180);
  // Scaled into the editor less 10 pixels, aspect kept (580 x 160 is 3.625 : 1).
  const QImage inserted = dialog->ReasonTextEdit()
                              ->document()
                              ->resource(QTextDocument::ImageResource, QUrl("image"))
                              .value<QImage>();
  const QSize box(dialog->ReasonTextEdit()->width() - 10, dialog->ReasonTextEdit()->height() - 10);
  // Precondition for the two size checks below: the width must be the limiting side. With a box
  // 300 wide the image would be about 83 high, so the box has to be taller than that.
  ASSERT_LT(box.width() / 3.625, box.height());
  EXPECT_EQ(inserted.width(), box.width());
  // The scaled height is a whole number of pixels while the quotient is not, hence the tolerance
  // of one.
  EXPECT_NEAR(inserted.height(), box.width() / 3.625, 1.0);
  // A copy, not a reference: the settings object changes in place, and a reference would compare
  // the text with itself further down.
  const vl_widestring shown = Settings(*dialog).text;

  // Typing next to the image changes neither the preview nor the bitmap.
  QTest::keyClicks(dialog->ReasonTextEdit(), "xyz");
  EXPECT_TRUE(dialog->HasHandwritingImage());
  EXPECT_EQ(Settings(*dialog).text, shown);
  EXPECT_NE(ToQt(Settings(*dialog).text), "xyz");
  EXPECT_NE(options.handwritingImage, nullptr);
  EXPECT_NE(Settings(*dialog).handwritingImage, nullptr);

  // A chosen reason replaces the image and drops the bitmap.
  dialog->ReasonComboBox()->setCurrentIndex(2);
  EXPECT_EQ(dialog->ReasonTextEdit()->toPlainText(), "Checked");
  EXPECT_FALSE(dialog->HasHandwritingImage());
  EXPECT_EQ(options.handwritingImage, nullptr);
  EXPECT_EQ(Settings(*dialog).handwritingImage, nullptr);
  EXPECT_EQ(ToQt(Settings(*dialog).text), "Checked");
}

// The pen pad run from "Handwrite": cancelled changes nothing; accepted with
// ink gives its bitmap at pad scale x 72 dots per inch.
TEST_F(SignDocDlgTest, HandwritePadResultGoesToEditorOptionsAndPreview) {
  AddSeal("alice", RF_SEAL_LOCAL);
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  // Both passes use one dialog, with the cancelled one first. In the other order the accepted
  // image would still be there and the checks for "nothing changed" could not hold.
  for (bool accept : {false, true}) {
    float scale = 0;
    QSize padSize;
    // Queued before the slot is called, because the slot runs the pad modally and does not return
    // until it closes. The timer fires inside that inner event loop. Capturing the locals by
    // reference works for the same reason: they are still alive then.
    QTimer::singleShot(0, [accept, &scale, &padSize] {
      auto* pad = qobject_cast<RF_HandwrittingDlg*>(QApplication::activeModalWidget());
      // If no pad is open, scale stays 0 and the assertion after the slot reports it.
      if (!pad) return;
      scale = pad->scaleRatio();
      if (!accept) {
        pad->reject();
        return;
      }
      CRF_PSIWidget* widget = pad->pad();
      if (widget->bitmap) {
        // Clears to fully transparent, then draws an opaque black line over the left half of row
        // 1.
        widget->bitmap->clear(0);
        for (int x = 0; x < widget->bitmap->width / 2; ++x) widget->bitmap->set_pixel(x, 1, 0xFF000000);
        padSize = QSize(widget->bitmap->width, widget->bitmap->height);
        // Pixels written directly do not pass through the pad's pen handling, so the ink flag has
        // to be set by hand.
        widget->hasInk = 1;
      }
      pad->accept();
    });
    dialog->on_handwrittingButton_clicked();
    ASSERT_GT(scale, 0);
    if (!accept) {
      EXPECT_EQ(options.handwritingImage, nullptr);
      EXPECT_FALSE(dialog->HasHandwritingImage());
      continue;
    }
    ASSERT_NE(options.handwritingImage, nullptr);
    // The bitmap arrives at the full size of the pad, not cropped to the short line of ink.
    EXPECT_EQ(QSize(options.handwritingImage->width, options.handwritingImage->height), padSize);
    EXPECT_TRUE(dialog->HasHandwritingImage());
    // A pad scale of 1.5, for example, must give 108 dots per inch on both axes.
    EXPECT_FLOAT_EQ(Settings(*dialog).handwritingResolutionX, scale * 72);
    EXPECT_FLOAT_EQ(Settings(*dialog).handwritingResolutionY, scale * 72);
  }
}

TEST_F(SignDocDlgTest, DeliveredSealsOnlyWhereTheReaderAllowsThem) {
  struct Case {
    QStringList allowed;
    QStringList offered;
  };
  // An empty list sets no limit, so all four seals are offered. A non-empty list filters delivered
  // seals alone: {"nobody"} drops host-a and host-b but leaves local and token. The order of
  // adding is kept in each case.
  const Case cases[] = {
      {{}, {"local", "host-a", "token", "host-b"}},
      {{"host-b"}, {"local", "token", "host-b"}},
      {{"nobody"}, {"local", "token"}},
  };
  AddSeal("local", RF_SEAL_LOCAL);
  AddSeal("host-a", RF_SEAL_DELIVERED);
  AddSeal("token", RF_SEAL_TOKEN);
  AddSeal("host-b", RF_SEAL_DELIVERED);
  for (const Case& c : cases) {
    reader->visibleSeals = c.allowed;
    CSG_SignOptions options;
    Prepare(options);
    auto dialog = Make(options);
    QStringList offered;
    for (int i = 0; i < dialog->SealComboBox()->count(); ++i) offered << dialog->SealComboBox()->itemText(i);
    EXPECT_EQ(offered, c.offered) << c.allowed.join(",").toStdString();
    EXPECT_EQ(dialog->SealComboBox()->currentIndex(), 0);
  }
}

TEST_F(SignDocDlgTest, ReasonsSizesAndTheStartingPreview) {
  AddSeal("alice", RF_SEAL_LOCAL);
  reader->signatureReasons = QStringList{"Approved", "Checked"};
  struct Case {
    bool keepPosition;
    QString first;
    QString firstData;
  };
  // Keeping the position swaps the first entry from "Empty" to "Fill". The editor starts with the
  // entry's data rather than its label, so it is blank in the first case and reads "Fill" in the
  // second.
  for (const Case& c : {Case{false, "Empty", ""}, Case{true, "Fill", "Fill"}}) {
    CSG_SignOptions options;
    Prepare(options);
    options.keepPosition = c.keepPosition;
    auto dialog = Make(options);
    QComboBox* reasons = dialog->ReasonComboBox();
    ASSERT_EQ(reasons->count(), 3);
    EXPECT_EQ(reasons->itemText(0), c.first);
    EXPECT_EQ(reasons->itemData(0).toString(), c.firstData);
    EXPECT_EQ(reasons->itemText(1), "Approved");
    EXPECT_EQ(reasons->itemText(2), "Checked");
    EXPECT_EQ(dialog->ReasonTextEdit()->toPlainText(), c.firstData);
  }
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  QStringList names;
  QList<float> points;
  // Fills two parallel lists: the name at an index belongs to the point size at the same index.
  // The combo box must keep that pairing, with the name as text and the size as item data.
  RF_GetChineseFontSizeNames(names, points);
  ASSERT_EQ(names.size(), 16);
  QComboBox* sizes = dialog->FontSizeComboBox();
  ASSERT_EQ(sizes->count(), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(sizes->itemText(i), names.at(i));
    EXPECT_FLOAT_EQ(sizes->itemData(i).toFloat(), points.at(i));
  }
  // No translation here: "五号" is not among the names, so the first is current;
  // the preview still starts at 10.5.
  const int wuhao = names.indexOf(QString::fromUtf16(u"\u4e94\u53f7"));
  EXPECT_EQ(sizes->currentIndex(), wuhao >= 0 ? wuhao : 0);
  EXPECT_FLOAT_EQ(Settings(*dialog).textFontSize, 10.5f);
  EXPECT_FLOAT_EQ(Settings(*dialog).dateFontSize, 10.5f);
  // Picking a size changes the text size only.
  sizes->setCurrentIndex(9);
  EXPECT_FLOAT_EQ(Settings(*dialog).textFontSize, 12.0f);
  EXPECT_FLOAT_EQ(Settings(*dialog).dateFontSize, 10.5f);
}

TEST_F(SignDocDlgTest, WhatShowsForWhichSigning) {
  AddSeal("alice", RF_SEAL_LOCAL);
  ASSERT_NE(OpenForm(), nullptr);
  CRF_Widget* note = Widget("note");
  ASSERT_NE(note, nullptr);
  struct Case {
    bool certify, reviewed, keepPosition;
    int signWithDate;
    bool lockShown, dateShown;
  };
  // In these rows the lock box shows only when none of the three flags is set, and the date box
  // only when certify is set. The last row sets all three flags to show that certify still brings
  // up the date box and the lock box stays hidden.
  const Case cases[] = {
      {false, false, false, 1, true, false}, {true, false, false, 1, false, true},
      {false, true, false, 0, false, false}, {false, false, true, 0, false, false},
      {true, true, true, 1, false, true},
  };
  for (const Case& c : cases) {
    reader->defaultSignWithDate = c.signWithDate;
    CSG_SignOptions options;
    Prepare(options);
    options.certify = c.certify;
    options.keepPosition = c.keepPosition;
    if (c.reviewed) options.reviewedWidget = note;
    auto dialog = Make(options);
    const std::string label =
        std::to_string(c.certify) + std::to_string(c.reviewed) + std::to_string(c.keepPosition);
    // isHidden() is asked instead of isVisible() because the dialog is not shown in this test.
    // Children of an unshown window all count as not visible, whereas isHidden() still tells which
    // ones were hidden explicitly.
    EXPECT_EQ(!dialog->LockAllFieldsCheckBox()->isHidden(), c.lockShown) << label;
    EXPECT_EQ(!dialog->ShowDatetimeCheckBox()->isHidden(), c.dateShown) << label;
    // Shown or not, the box (the reader's default) decides the date.
    EXPECT_EQ(dialog->ShowDatetimeCheckBox()->isChecked(), c.signWithDate != 0) << label;
    EXPECT_EQ(Settings(*dialog).showDate, c.signWithDate) << label;
    // The reason is marked required in every case, while the review group gets its mark and red
    // colour only when a field is under review.
    EXPECT_EQ(dialog->ReasonGroup()->title(), "Approval reason [Required]");
    EXPECT_EQ(dialog->ReasonGroup()->styleSheet(), "QGroupBox{color: red;}");
    EXPECT_EQ(dialog->ReviewGroupBox()->title(), c.reviewed ? "Data modify [Required]" : "Data modify")
        << label;
    EXPECT_EQ(dialog->ReviewGroupBox()->styleSheet(), c.reviewed ? "QGroupBox{color: red;}" : "") << label;
    EXPECT_EQ(dialog->ReviewGroupBox()->isHidden(), !c.reviewed) << label;
    QWidget* root = dialog->findChild<QWidget*>("__tabula_dialog_root_widget__");
    ASSERT_NE(root, nullptr);
    // Equal minimum and maximum sizes fix the root widget at 674 x 508, scaled for the screen's
    // resolution.
    EXPECT_EQ(root->minimumSize(), RF_ScaleSizeByDpi(QSize(674, 508)));
    EXPECT_EQ(root->maximumSize(), RF_ScaleSizeByDpi(QSize(674, 508)));
  }
}

TEST_F(SignDocDlgTest, SignFillsTheOptions) {
  // Two seals, so that picking the second one proves the choice comes from the box and not from
  // the default entry.
  CRF_Seal* alice = AddSeal("alice", RF_SEAL_LOCAL);
  CRF_Seal* bob = AddSeal("bob", RF_SEAL_LOCAL);
  struct Case {
    bool keepPosition;
    bool lock;
    bool image;
  };
  // Three ways to sign: typed text with the lock set, a handwriting image without it, and typed
  // text in an existing position, where the rectangle must not move.
  for (const Case& c : {Case{false, true, false}, Case{false, false, true}, Case{true, false, false}}) {
    CSG_SignOptions options;
    Prepare(options);
    // Page to view: scaled by 1.5, y turned down.
    options.pageMatrix = vl_matrix(1.5f, 0, 0, -1.5f, 0, 1188);
    options.keepPosition = c.keepPosition;
    // An appearance left over from earlier. Signing has to replace it, so "stale" must not survive
    // in the text checked below.
    options.appearance = std::make_unique<CRF_SignatureSettings>();
    options.appearance->text = RF_QStringToWideString("stale");
    const vl_float_rect before = options.rect;
    auto dialog = Make(options);
    dialog->SealComboBox()->setCurrentIndex(1);
    // Needed when the position is kept: that dialog starts with "Fill" in the editor, which would
    // otherwise mix with the typed reason.
    dialog->ReasonTextEdit()->clear();
    if (c.image)
      dialog->AcceptHandwriting(NewBitmap(100, 40, 0xFF000000), 144);
    else
      QTest::keyClicks(dialog->ReasonTextEdit(), "Reviewed and approved");
    if (!dialog->LockAllFieldsCheckBox()->isHidden() && c.lock)
      dialog->LockAllFieldsCheckBox()->setChecked(true);
    // Works out the expected rectangle once the reason is in and before Sign is clicked, since the
    // fit depends on the preview's content and signing rewrites options.rect.
    vl_float_rect expected = before;
    if (!c.keepPosition) {
      vl_float_rect mapped = before;
      // The fit is done in view space. The starting rectangle, x 100 to 200 and y 700 to 740, maps
      // to x 150 to 300 and y 138 to 78 (1188 - 1.5 x 700 and 1188 - 1.5 x 740). The inverse
      // matrix then takes the fitted result back to page space.
      options.pageMatrix.transform_rect(mapped);
      expected = dialog->Preview()->FitRect(mapped);
      options.pageMatrix.get_inverse().transform_rect(expected);
    }
    QTest::mouseClick(dialog->SignButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(options.seal, bob);
    EXPECT_NE(options.seal, alice);
    // Signing by the button leaves the seal locked; the fingerprint route further down is the one
    // that sets this flag.
    EXPECT_FALSE(options.sealUnlocked);
    EXPECT_EQ(options.permission, 0);
    EXPECT_EQ(options.lockAll, c.lock);
    // U+FFFC is the character a Qt text document uses in plain text where an inline image stands.
    // The reason carries it as it is, but the appearance text stays empty because the bitmap
    // itself is drawn.
    EXPECT_EQ(ToQt(options.reason), c.image ? QString(QChar(0xFFFC)) : QString("Reviewed and approved"));
    ASSERT_NE(options.appearance, nullptr);
    EXPECT_EQ(ToQt(options.appearance->text), c.image ? QString() : QString("Reviewed and approved"));
    EXPECT_EQ(options.appearance->handwritingImage != nullptr, c.image);
    EXPECT_FLOAT_EQ(options.appearance->textFontSize, Settings(*dialog).textFontSize);
    // The options own their appearance through a unique_ptr and are read after the dialog has
    // gone, so they need an object of their own, not the preview's.
    EXPECT_NE(options.appearance.get(), &dialog->Preview()->GetSettings());
    EXPECT_FLOAT_EQ(options.rect.left, expected.left);
    EXPECT_FLOAT_EQ(options.rect.right, expected.right);
    EXPECT_FLOAT_EQ(options.rect.bottom, expected.bottom);
    EXPECT_FLOAT_EQ(options.rect.top, expected.top);
    if (c.keepPosition) {
      EXPECT_FLOAT_EQ(options.rect.right, before.right);
      EXPECT_FLOAT_EQ(options.rect.bottom, before.bottom);
    }
  }
}

TEST_F(SignDocDlgTest, ReviewedFieldShowsTitlesAndReturnsCodes) {
  AddSeal("alice", RF_SEAL_LOCAL);
  ASSERT_NE(OpenForm(), nullptr);
  struct Case {
    const char* field;
    QString oldShown;
    bool readOnly, choose;
    QString typed;     // set as the new value's display text
    QString returned;  // what the options carry
  };
  // The code list belongs to the field. For "sex", "Female" goes back as code 2, while "Unknown"
  // matches no title and is returned unchanged. "note" has no list, so "Male" typed there stays
  // "Male" instead of becoming 1.
  const Case cases[] = {
      {"sex", "Male", true, true, "Female", "2"},
      {"sex", "Male", true, true, "Unknown", "Unknown"},
      {"note", "hello", false, false, "Male", "Male"},
  };
  for (const Case& c : cases) {
    CSG_SignOptions options;
    Prepare(options);
    options.reviewedWidget = Widget(c.field);
    ASSERT_NE(options.reviewedWidget, nullptr);
    auto dialog = Make(options);
    EXPECT_EQ(dialog->Review().reviewKind, "text");
    EXPECT_EQ(dialog->ReviewOldTextEdit()->toPlainText(), c.oldShown) << c.field;
    EXPECT_EQ(dialog->ReviewNewTextEdit()->toPlainText(), c.oldShown) << c.field;
    EXPECT_EQ(dialog->ReviewNewTextEdit()->isReadOnly(), c.readOnly) << c.field;
    EXPECT_EQ(!dialog->ReviewChooseButton()->isHidden(), c.choose) << c.field;
    EXPECT_TRUE(dialog->ReviewFormGroupBox()->isHidden());
    // Plays the part of the picker: setPlainText works on a read-only editor too, where key events
    // would be ignored.
    dialog->ReviewNewTextEdit()->setPlainText(c.typed);
    // The preview shows the title as displayed; translation to the code is checked on the options
    // after signing.
    EXPECT_EQ(ToQt(Settings(*dialog).reviewText), c.typed);
    EXPECT_EQ(Settings(*dialog).showReviewText, 1);
    // Without a reason the Sign button is disabled and the click would do nothing.
    QTest::keyClicks(dialog->ReasonTextEdit(), "r");
    QTest::mouseClick(dialog->SignButton(), Qt::LeftButton);
    EXPECT_EQ(ToQt(options.reviewValue), c.returned) << c.field << " " << c.typed.toStdString();
  }
  // A check box may be reviewed to empty.
  CSG_SignOptions options;
  Prepare(options);
  options.reviewedWidget = Widget("agree");
  auto dialog = Make(options);
  EXPECT_TRUE(dialog->Review().allowsEmpty);
  QVector<QString> entries;
  QMap<QString, QString> map;
  SG_SignReview::BuildChoices(dialog->Review().optionValues, dialog->Review().optionLabels,
                              dialog->Review().allowsEmpty, "Empty", entries, map);
  EXPECT_EQ(entries, (QVector<QString>{"Yes:Agreed", ":Empty"}));
  EXPECT_EQ(map.value(":Empty"), QString());
  // The check above cannot tell an entry that maps to empty from a missing one, because
  // QMap::value() returns an empty string for both. This one proves the entry exists.
  EXPECT_TRUE(map.contains(":Empty"));
}

TEST_F(SignDocDlgTest, ReviewListRowsBuildTheOptionsList) {
  AddSeal("alice", RF_SEAL_LOCAL);
  ASSERT_NE(OpenForm(), nullptr);
  // Loaded before the dialog is made, since the review list is hidden when there is no
  // specification. "sex" and "note" match fields of the form, whose values "1" and "hello" become
  // the old values of the rows.
  ASSERT_TRUE(reader->dataSpec->LoadJson(
      R"({"data_spec_table_list": [{"name": "DM", "cn_name": "Demographics", "data_specs": [
            {"name": "sex", "cn_name": "Sex", "type": "text",
             "code_list": [{"item_code": "1", "item_title": "Male"}, {"item_code": "2", "item_title": "Female"}]},
            {"name": "note", "cn_name": "Note", "type": "text"},
            {"name": "visit", "cn_name": "Visit", "type": "date", "format": "yyyy-MM-dd HH:mm"}]}]})"));
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  ASSERT_FALSE(dialog->ReviewFormGroupBox()->isHidden());
  QPushButton* add = dialog->findChild<QPushButton*>("reviewFormAddButton");
  ASSERT_NE(add, nullptr);
  // Adds a row as a user would and returns its index; a new row goes to the end. A null text
  // leaves the row at the field's old value, whereas an empty but non-null one would overwrite it.
  auto addRow = [&](const char* altName, const QString& text) {
    QTest::mouseClick(add, Qt::LeftButton);
    const int row = dialog->ReviewFormListWidget()->count() - 1;
    QComboBox* combo = dialog->RowFieldComboBox(row);
    combo->setCurrentIndex(combo->findText(altName));
    if (!text.isNull()) dialog->RowValueTextEdit(row)->setPlainText(text);
    return row;
  };
  const int sexRow = addRow("Sex", QString());
  // The old value shows as its title, fixed to the picker.
  EXPECT_EQ(dialog->RowValueTextEdit(sexRow)->toPlainText(), "Male");
  EXPECT_TRUE(dialog->RowValueTextEdit(sexRow)->isReadOnly());
  EXPECT_FALSE(dialog->RowChooseButton(sexRow)->isHidden());
  dialog->RowValueTextEdit(sexRow)->setPlainText("Female");
  const int noteRow = addRow("Note", "typed note");
  EXPECT_FALSE(dialog->RowValueTextEdit(noteRow)->isReadOnly());
  EXPECT_TRUE(dialog->RowChooseButton(noteRow)->isHidden());
  // A second row for the same field. It replaces the first one's value but keeps its place, so the
  // list has two entries, sex before note, and sex is back to "1" although "Female" was set
  // earlier.
  addRow("Sex", "Male");
  ASSERT_EQ(options.reviewFields.size(), 2);
  EXPECT_EQ(options.reviewFields[0].value("name").toString(), "sex");
  EXPECT_EQ(options.reviewFields[0].value("value").toString(), "1");
  EXPECT_EQ(options.reviewFields[0].value("old_val").toString(), "1");
  EXPECT_EQ(options.reviewFields[1].value("name").toString(), "note");
  EXPECT_EQ(options.reviewFields[1].value("value").toString(), "typed note");
  EXPECT_EQ(options.reviewFields[1].value("old_val").toString(), "hello");
  // The text for people uses the display names and titles, while the list above holds field names
  // and codes.
  EXPECT_EQ(ToQt(Settings(*dialog).reviewText), "Sex:Male\nNote:typed note");
  EXPECT_EQ(Settings(*dialog).showReviewText, 1);

  // Removing every row empties the list, the text and the flag.
  QPushButton* remove = dialog->ReviewFormRemoveButton();
  while (dialog->ReviewFormListWidget()->count() > 0) {
    // Remove acts on the current row and needs one to be enabled, so a row is selected before each
    // click.
    dialog->ReviewFormListWidget()->setCurrentRow(0);
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
  }
  EXPECT_TRUE(options.reviewFields.isEmpty());
  EXPECT_TRUE(Settings(*dialog).reviewText.is_empty());
  EXPECT_EQ(Settings(*dialog).showReviewText, 0);
  EXPECT_FALSE(remove->isEnabled());
}

// Covers the mapping helpers on plain data, so it needs neither the fixture nor a reader.
TEST(SignReview, MappingsChoicesAndLists) {
  SG_SignReview review;
  // Parallel lists: value 1 pairs with "Male". The third label equals its value, which stands for
  // a choice without a title of its own.
  review.optionValues = QStringList{"1", "2", "3"};
  review.optionLabels = QStringList{"Male", "Female", "3"};
  struct Case {
    const char* kind;
    QString value, label;  // ValueToLabel(value) == label; LabelToValue(label) back
    QString labelBack;
  };
  // Only the "text" kind is translated; "date" and "integer" return the value as it is even though
  // the lists hold a match. The unknown "9" also passes through unchanged in both directions.
  const Case cases[] = {
      {"text", "1", "Male", "1"}, {"text", "2", "Female", "2"}, {"text", "9", "9", "9"},
      {"date", "1", "1", "1"},    {"integer", "2", "2", "2"},
  };
  for (const Case& c : cases) {
    review.reviewKind = c.kind;
    EXPECT_EQ(review.ValueToLabel(c.value), c.label) << c.kind;
    EXPECT_EQ(review.LabelToValue(c.label), c.labelBack) << c.kind;
  }
  review.reviewKind = "text";
  review.optionValues.clear();
  review.optionLabels.clear();
  EXPECT_EQ(review.ValueToLabel("1"), "1");

  QVector<QString> entries;
  QMap<QString, QString> map;
  // Entries read "value:label", but "3" stands alone since its label adds nothing. Allowing empty
  // appends ":Empty", which maps back to an empty value.
  SG_SignReview::BuildChoices({"1", "2", "3"}, {"Male", "Female", "3"}, true, "Empty", entries, map);
  EXPECT_EQ(entries, (QVector<QString>{"1:Male", "2:Female", "3", ":Empty"}));
  EXPECT_EQ(map.value("2:Female"), "2");
  EXPECT_EQ(map.value("3"), "3");
  EXPECT_EQ(map.value(":Empty"), "");

  const QVariantList codes = {QVariantMap{{"code", "1"}, {"title", "Male"}},
                              QVariantMap{{"code", "2"}, {"title", "Female"}}};
  auto description = [&](const QString& name, const QString& alt, const QVariantList& list) {
    return QVariantMap{{"name", name}, {"alt_name", alt}, {"codes", list}};
  };
  // Five rows come down to two. The rows without a field name are skipped, the second "sex" row
  // overrides "Female" with "Male" in the first row's place, and "note" follows.
  const QList<SG_SignReview::Row> rows = {
      {description("sex", "Sex", codes), "Female"},
      {description("", "Nameless", {}), "x"},
      {description("note", "Note", {}), "n1"},
      {description("sex", "Sex", codes), "Male"},
      {QVariantMap(), "y"},
  };
  const QList<QVariantMap> list = SG_SignReview::BuildReviewList(rows);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].value("name").toString(), "sex");
  EXPECT_EQ(list[0].value("value").toString(), "1");
  EXPECT_EQ(list[1].value("value").toString(), "n1");
  EXPECT_EQ(SG_SignReview::ReviewText(list), "Sex:Male\nNote:n1");
  EXPECT_EQ(SG_SignReview::ReviewText({}), "");

  // Month and minute letters trade case, in one pass.
  EXPECT_EQ(SG_SignReview::PickerFormat("yyyy-MM-dd HH:mm"), "yyyy-mm-dd HH:MM");
  // Two replacements in a row would fail here: turning mm into MM gives "MM/MM", and turning MM
  // into mm then gives "mm/mm". Each letter has to be swapped once, from the original text.
  EXPECT_EQ(SG_SignReview::PickerFormat("mm/MM"), "MM/mm");
}

// ---- fingerprint -------------------------------------------------------------

TEST_F(SignDocDlgTest, FingerprintOnAnOfferedSealSignsAtOnce) {
  AddSeal("alice", RF_SEAL_LOCAL);
  CRF_Seal* bob = AddSeal("bob", RF_SEAL_TOKEN);
  // Set before the dialog is made, because the monitor thread starts with the dialog and may
  // report its match right away.
  Script().match = bob;
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  // The match comes from another thread as a queued signal, so the event loop has to run before
  // the result can change.
  ASSERT_TRUE(WaitFor([&] { return dialog->result() == QDialog::Accepted; }));
  EXPECT_EQ(options.seal, bob);
  EXPECT_TRUE(options.sealUnlocked);
  // A fingerprint signs with no reason entered, a state in which the Sign button would be
  // disabled.
  EXPECT_TRUE(options.reason.is_empty());
  EXPECT_NE(options.appearance, nullptr);
  EXPECT_EQ(dialog->SealComboBox()->currentText(), "bob");
  // Waited for separately, so a picture that arrives after the result still counts.
  EXPECT_TRUE(WaitFor([&] { return !dialog->FingerImageLabel()->pixmap(Qt::ReturnByValue).isNull(); }));
}

TEST_F(SignDocDlgTest, FingerprintOnASealNotOfferedIsIgnored) {
  AddSeal("alice", RF_SEAL_LOCAL);
  CRF_Seal* hidden = AddSeal("host", RF_SEAL_DELIVERED);
  // The allowed list names someone else, so this delivered seal is in the store but not in the
  // combo box. The monitor can still match it.
  reader->visibleSeals = QStringList{"someone-else"};
  Script().match = hidden;
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  ASSERT_TRUE(WaitFor(
      [&] { return dialog->FingerOutputLabel()->text() == "The matched seal is not offered here."; }));
  // Gives a late acceptance time to arrive; checking at once could pass before it did.
  QTest::qWait(50);
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(options.seal, nullptr);
  EXPECT_FALSE(options.sealUnlocked);
}

TEST_F(SignDocDlgTest, DestructorStopsTheMonitorAndWaitsABoundedTime) {
  AddSeal("alice", RF_SEAL_LOCAL);
  {
    CSG_SignOptions options;
    Prepare(options);
    auto dialog = Make(options);
    // The monitor must be running before the dialog goes, or the stop request would not be tested
    // on a live thread.
    ASSERT_TRUE(WaitFor([] { return Script().running.load(); }));
    dialog.reset();
    // Read at once, with no further wait: the destructor itself must have waited until the monitor
    // saw the request.
    EXPECT_TRUE(Script().sawStop);
  }
  // A monitor that does not stop holds the window at most the bound.
  Script().sawStop = false;
  // From here on the scripted monitor ignores the stop request until it is released.
  Script().hold = true;
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  ASSERT_TRUE(WaitFor([] { return Script().running.load(); }));
  QElapsedTimer timer;
  timer.start();
  dialog.reset();
  const qint64 waited = timer.elapsed();
  // The lower limit allows 50 ms for timer inaccuracy and the upper one 1500 ms for a slow
  // machine. Together they show that the destructor does wait, and that it gives up.
  EXPECT_GE(waited, qint64(RF_HandwrittingDlg::kMonitorStopWaitMs) - 50);
  EXPECT_LT(waited, qint64(RF_HandwrittingDlg::kMonitorStopWaitMs) + 1500);
  // The thread has outlived its dialog. It is released and seen to notice the stop here, so that
  // it does not run on into the next test.
  Script().hold = false;
  EXPECT_TRUE(WaitFor([] { return Script().sawStop.load(); }));
  // The thread deletes itself once it has finished.
  QTest::qWait(50);
  // The test body runs outside exec(), so pending deleteLater() requests are delivered explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SignDocDlgTest, WithoutAFingerprintLayerTheNoDeviceMonitorSaysSo) {
  // With no factory set, the dialog falls back to the monitor that reports a missing device. It
  // has to be cleared before the dialog is made.
  RF_SetFingerMonitorFactory(nullptr);
  AddSeal("alice", RF_SEAL_LOCAL);
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  EXPECT_TRUE(WaitFor([&] { return dialog->FingerOutputLabel()->text() == "Finger engine init fail"; }));
  QElapsedTimer timer;
  timer.start();
  dialog.reset();
  // This monitor has nothing to wait for, so closing must be quick.
  EXPECT_LT(timer.elapsed(), 1000);
}

// ---- the module opens the real dialog -----------------------------------------

TEST_F(SignDocDlgTest, TheInstalledHookRunsTheDialogAndAnswersOneOnSign) {
  AddSeal("alice", RF_SEAL_LOCAL);
  // It captures nothing, so the unary plus turns it into a plain function pointer that can be
  // stored as a hook and compared afterwards.
  auto warning = [](CRF_Reader*, const QString&, const QString&) {};
  // Starts with no run hook and a known warning hook. Installing must fill in the first and leave
  // the second as it was.
  SG_SetDialogHooks({nullptr, +warning, nullptr});
  SG_InstallSignatureDialogs();
  ASSERT_NE(SG_GetDialogHooks().run, nullptr);
  EXPECT_EQ(SG_GetDialogHooks().warning, +warning);
  for (bool sign : {true, false}) {
    CSG_SignOptions options;
    Prepare(options);
    // Queued before the hook is called, since the hook blocks in the dialog's modal loop until the
    // dialog is signed or rejected.
    QTimer::singleShot(0, [sign] {
      auto* dialog = qobject_cast<SG_SignDocDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (sign) {
        QTest::keyClicks(dialog->ReasonTextEdit(), "ok");
        QTest::mouseClick(dialog->SignButton(), Qt::LeftButton);
      } else {
        dialog->reject();
      }
    });
    EXPECT_EQ(SG_GetDialogHooks().run(SG_DIALOG_SIGN, options, module.get(), nullptr), sign ? 1 : 0);
    // Rejecting must leave the options without a seal, in step with the answer 0.
    EXPECT_EQ(options.seal != nullptr, sign);
  }
  // The hooks are shared by the whole process, so they are cleared to keep this dialog from
  // opening in later tests.
  SG_SetDialogHooks(SG_DialogHooks());
}

}  // namespace
