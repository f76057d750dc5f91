// The certify and the clear dialog, driven through their slots and clicks.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "app/signature/sg_certify_doc_dlg.h"
#include "app/signature/sg_sign_clear_dlg.h"
#include "app/signature/sg_signature_ctrl.h"
#include "app/signature/sg_signature_dialogs.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/signature/rf_signature_preview.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "sign_dialog_test_support.h"

using namespace sgdlg_test;

namespace {

// The cast reads the text as UTF-16, so it holds only while a vl_widestring unit is 16 bits wide.
// The length is passed along, so the conversion does not depend on a terminating null.
QString ToQt(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const ushort*>(text.c_str()), text.get_length());
}

class CertifyDocDlgTest : public DialogTest {
 protected:
  // The dialog keeps working on the caller's options through the pointer and fills them when
  // Certify is clicked. Each test therefore declares its options before the dialog, so the dialog
  // is destroyed first.
  std::unique_ptr<SG_CertifyDocDlg> Make(CSG_SignOptions& options) {
    return std::make_unique<SG_CertifyDocDlg>(&options, module.get(), nullptr);
  }
};

// Seals are added only after the first block, so that block sees an empty store: no rows and a
// disabled Certify button. The second part reopens the dialog under three different allowed lists.
TEST_F(CertifyDocDlgTest, SealsFollowTheAllowedListAndNoSealDisablesCertify) {
  {
    CSG_SignOptions options;
    Prepare(options);
    auto dialog = Make(options);
    EXPECT_EQ(dialog->SealComboBox()->count(), 0);
    EXPECT_FALSE(dialog->SignButton()->isEnabled());
    EXPECT_EQ(dialog->SignButton()->text(), "Certify");
    QWidget* root = dialog->findChild<QWidget*>("__tabula_dialog_root_widget__");
    ASSERT_NE(root, nullptr);
    // The form size is given for the base resolution and goes through the same scaling as the
    // dialog, so the check also holds on a scaled screen.
    EXPECT_EQ(root->maximumSize(), RF_ScaleSizeByDpi(QSize(676, 537)));
    EXPECT_TRUE(dialog->findChild<QWidget*>("readHandwrittingButton")->isHidden());
  }
  AddSeal("local", RF_SEAL_LOCAL);
  AddSeal("host", RF_SEAL_DELIVERED);
  AddSeal("token", RF_SEAL_TOKEN);
  struct Case {
    QStringList allowed;
    QStringList offered;
  };
  // The list governs delivered seals only. An empty list lets "host" through, {"other"} drops it,
  // and {"host"} names it again; "local" and "token" are offered in all three cases.
  for (const Case& c : {Case{{}, {"local", "host", "token"}}, Case{{"other"}, {"local", "token"}},
                        Case{{"host"}, {"local", "host", "token"}}}) {
    // Has to be set before Make(), because the combo box is already filled when the constructor
    // returns.
    reader->visibleSeals = c.allowed;
    CSG_SignOptions options;
    Prepare(options);
    auto dialog = Make(options);
    QStringList offered;
    for (int i = 0; i < dialog->SealComboBox()->count(); ++i) offered << dialog->SealComboBox()->itemText(i);
    // Compares the order as well: the rows follow the order in which the seals were added.
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(dialog->SealComboBox()->currentIndex(), 0);
    // An empty reason is accepted.
    EXPECT_TRUE(dialog->SignButton()->isEnabled());
  }
}

TEST_F(CertifyDocDlgTest, PermissionNumberAndFlags) {
  AddSeal("local", RF_SEAL_LOCAL);
  struct Case {
    int clicked;  // 0: the defaults
    int permission;
  };
  // Choice 3 is the preselected one, so the untouched dialog (clicked 0) and an explicit 3 both
  // have to give permission 3.
  for (const Case& c : {Case{0, 3}, Case{1, 1}, Case{2, 2}, Case{3, 3}}) {
    CSG_SignOptions options;
    Prepare(options);
    auto dialog = Make(options);
    EXPECT_FALSE(dialog->PermissionRadioButton(1)->isEnabled());
    EXPECT_FALSE(dialog->PermissionRadioButton(2)->isEnabled());
    EXPECT_TRUE(dialog->PermissionRadioButton(3)->isChecked());
    // The disabled choices cannot be clicked.
    QTest::mouseClick(dialog->PermissionRadioButton(1), Qt::LeftButton);
    EXPECT_TRUE(dialog->PermissionRadioButton(3)->isChecked());
    // The slots are called directly because buttons 1 and 2 are disabled and take no mouse click.
    // This still covers the way from each slot to options.permission.
    if (c.clicked == 1) dialog->on_permission1RadioButton_clicked(true);
    if (c.clicked == 2) dialog->on_permission2RadioButton_clicked(true);
    if (c.clicked == 3) dialog->on_permission3RadioButton_clicked(true);
    QTest::mouseClick(dialog->SignButton(), Qt::LeftButton);
    // The dialog is never run modally; accepting it sets result(), which can be read right after
    // the click.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(options.permission, c.permission) << c.clicked;
    EXPECT_TRUE(options.certify);
    EXPECT_FALSE(options.lockAll);
    // The seal was picked in the combo box, not matched by a fingerprint, so it must not be
    // reported as unlocked. The fingerprint test expects the opposite.
    EXPECT_FALSE(options.sealUnlocked);
    EXPECT_EQ(ToQt(options.seal->name), "local");
  }
}

// A read-only preset also disables the field, so the typed "7" is lost and the number stays
// "CN-0042". An editable preset takes the key at its end and gives "CN-00427".
TEST_F(CertifyDocDlgTest, CertifyNumberPreset) {
  AddSeal("local", RF_SEAL_LOCAL);
  for (int readOnly : {0, 1}) {
    reader->certifyNumber = RF_QStringToWideString("CN-0042");
    reader->certifyNumberReadOnly = readOnly;
    CSG_SignOptions options;
    Prepare(options);
    auto dialog = Make(options);
    QLineEdit* number = dialog->CertifySNLineEdit();
    EXPECT_EQ(number->text(), "CN-0042");
    EXPECT_EQ(number->isReadOnly(), readOnly != 0);
    EXPECT_EQ(number->isEnabled(), readOnly == 0);
    QTest::keyClicks(number, "7");
    QTest::mouseClick(dialog->SignButton(), Qt::LeftButton);
    EXPECT_EQ(ToQt(options.certifyNumber), readOnly ? "CN-0042" : "CN-00427");
  }
}

TEST_F(CertifyDocDlgTest, VisibleOrInvisible) {
  AddSeal("local", RF_SEAL_LOCAL);
  for (bool visible : {true, false}) {
    CSG_SignOptions options;
    Prepare(options);
    // A matrix that scales by 1.5 and turns the y axis over: y 0 goes to 1188 and y 792 goes to 0.
    // With the identity matrix from Prepare(), a forgotten mapping or a forgotten inverse would go
    // unnoticed.
    options.pageMatrix = vl_matrix(1.5f, 0, 0, -1.5f, 0, 1188);
    // Copied before the dialog exists, because certifying overwrites options.rect.
    const vl_float_rect before = options.rect;
    auto dialog = Make(options);
    // Typed while the signature is still visible. The reason must reach the options in both
    // rounds, even when no appearance is stored.
    QTest::keyClicks(dialog->ReasonTextEdit(), "Certified copy");
    if (!visible) {
      QTest::mouseClick(dialog->VisibleCertifyCheckBox(), Qt::LeftButton);
      EXPECT_FALSE(dialog->AppearanceGroupBox()->isEnabled());
      EXPECT_FALSE(dialog->PreviewGroupBox()->isEnabled());
      EXPECT_FALSE(dialog->ShowDatetimeCheckBox()->isEnabled());
      EXPECT_FALSE(dialog->HorizontalAlignCheckBox()->isEnabled());
      EXPECT_TRUE(dialog->PreviewCtrl()->isHidden());
    }
    // The expected rectangle is worked out in three steps: page space to view space, grown there
    // by the preview's FitRect, then back through the inverse matrix. It is taken before the
    // click, from the preview as the user would see it.
    vl_float_rect mapped = before;
    options.pageMatrix.transform_rect(mapped);
    vl_float_rect expected = dialog->Preview()->FitRect(mapped);
    options.pageMatrix.get_inverse().transform_rect(expected);
    QTest::mouseClick(dialog->SignButton(), Qt::LeftButton);
    EXPECT_EQ(ToQt(options.reason), "Certified copy");
    if (visible) {
      ASSERT_NE(options.appearance, nullptr);
      EXPECT_EQ(ToQt(options.appearance->text), "Certified copy");
      EXPECT_FLOAT_EQ(options.rect.left, expected.left);
      EXPECT_FLOAT_EQ(options.rect.right, expected.right);
      EXPECT_FLOAT_EQ(options.rect.bottom, expected.bottom);
      EXPECT_FLOAT_EQ(options.rect.top, expected.top);
    } else {
      // An invisible certification is told by both signs together: no appearance and a rectangle
      // of zeros. The rectangle that Prepare() set must not survive.
      EXPECT_EQ(options.appearance, nullptr);
      EXPECT_FLOAT_EQ(options.rect.left, 0);
      EXPECT_FLOAT_EQ(options.rect.right, 0);
      EXPECT_FLOAT_EQ(options.rect.bottom, 0);
      EXPECT_FLOAT_EQ(options.rect.top, 0);
    }
  }
  // Checking "Visible" again brings the controls and the preview back.
  CSG_SignOptions options;
  // Fresh options and a fresh dialog, as the last round above ended with an invisible
  // certification. The two clicks go from visible to hidden and back.
  Prepare(options);
  auto dialog = Make(options);
  QTest::mouseClick(dialog->VisibleCertifyCheckBox(), Qt::LeftButton);
  QTest::mouseClick(dialog->VisibleCertifyCheckBox(), Qt::LeftButton);
  EXPECT_TRUE(dialog->AppearanceGroupBox()->isEnabled());
  EXPECT_TRUE(dialog->ShowDatetimeCheckBox()->isEnabled());
  EXPECT_FALSE(dialog->PreviewCtrl()->isHidden());
}

TEST_F(CertifyDocDlgTest, DateBoxStartsFromTheReaderAndDecidesThePreview) {
  AddSeal("local", RF_SEAL_LOCAL);
  for (int withDate : {1, 0}) {
    reader->defaultSignWithDate = withDate;
    CSG_SignOptions options;
    Prepare(options);
    auto dialog = Make(options);
    EXPECT_EQ(dialog->ShowDatetimeCheckBox()->isChecked(), withDate != 0);
    EXPECT_FALSE(dialog->ShowDatetimeCheckBox()->isHidden());
    // showDate is an integer flag, compared with 1 or 0. With withDate 1 the box starts checked
    // and the flag is 1; the click below turns it to 0, and the other round runs the other way.
    EXPECT_EQ(dialog->Preview()->GetSettings().showDate, withDate);
    QTest::mouseClick(dialog->ShowDatetimeCheckBox(), Qt::LeftButton);
    EXPECT_EQ(dialog->Preview()->GetSettings().showDate, withDate ? 0 : 1);
  }
}

// With "nobody" as the allowed list, the delivered "host" is left out of the combo box while
// "token" stays in. The same match event therefore has to be refused for the first and accepted
// for the second.
TEST_F(CertifyDocDlgTest, FingerprintMatchCertifiesOnlyWithAnOfferedSeal) {
  AddSeal("local", RF_SEAL_LOCAL);
  CRF_Seal* token = AddSeal("token", RF_SEAL_TOKEN);
  CRF_Seal* host = AddSeal("host", RF_SEAL_DELIVERED);
  reader->visibleSeals = QStringList{"nobody"};
  {
    // Set before the dialog is made: the scripted monitor reads the match once, soon after it
    // starts.
    Script().match = host;
    CSG_SignOptions options;
    Prepare(options);
    auto dialog = Make(options);
    // The prompt arrives first and is replaced by the answer to the match. Waiting only for a text
    // that is not empty could stop at the prompt.
    ASSERT_TRUE(WaitFor([&] {
      return !dialog->FingerOutputLabel()->text().isEmpty() &&
             dialog->FingerOutputLabel()->text() != "Put your finger on the reader";
    }));
    EXPECT_EQ(dialog->FingerOutputLabel()->text(), "The matched seal is not offered here.");
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    // A refused match must leave the options as they were, so no seal is set.
    EXPECT_EQ(options.seal, nullptr);
  }
  // The first dialog went out of scope above and its monitor with it, so the new match can reach
  // only the dialog made below.
  Script().match = token;
  CSG_SignOptions options;
  Prepare(options);
  auto dialog = Make(options);
  // Nothing is clicked here: the match alone fills the options and accepts the dialog.
  ASSERT_TRUE(WaitFor([&] { return dialog->result() == QDialog::Accepted; }));
  EXPECT_EQ(options.seal, token);
  EXPECT_TRUE(options.sealUnlocked);
  EXPECT_TRUE(options.certify);
  EXPECT_EQ(options.permission, 3);
  // The combo box starts at "local", its first row, and has to move to the matched seal.
  EXPECT_EQ(dialog->SealComboBox()->currentText(), "token");
}

// ---- clear dialog --------------------------------------------------------------

class SignClearDlgTest : public DialogTest {};

TEST_F(SignClearDlgTest, ReasonEnablesClear) {
  reader->signatureReasons = QStringList{"Wrong person", "Signed too early"};
  SG_SignClearDlg dialog(module.get(), nullptr);
  // Two reasons from the reader plus the leading "Empty" row make three.
  ASSERT_EQ(dialog.ReasonComboBox()->count(), 3);
  EXPECT_EQ(dialog.ReasonComboBox()->currentText(), "Empty");
  // The row shows "Empty" but carries an empty string as its data, so choosing it clears the
  // editor and does not write the word into it.
  EXPECT_EQ(dialog.ReasonComboBox()->itemData(0).toString(), "");
  EXPECT_EQ(dialog.ReasonTextEdit()->toPlainText(), "");
  EXPECT_FALSE(dialog.ClearButton()->isEnabled());
  QWidget* root = dialog.findChild<QWidget*>("__tabula_dialog_root_widget__");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->maximumSize(), RF_ScaleSizeByDpi(QSize(368, 181)));
  struct Step {
    int choose;         // a combo entry, or -1 to type
    const char* typed;  // typed after clearing the editor
    QString text;
    bool enabled;
  };
  // The steps share one dialog, so each begins with what the one before left behind.
  // setCurrentIndex() signals only a real change, hence each choosing step names a row other than
  // the current one: 0 to 1, back to 0, then 2, which also replaces the typed blanks.
  const Step steps[] = {
      {1, nullptr, "Wrong person", true},
      {0, nullptr, "", false},
      {-1, "   ", "   ", true},  // whitespace is a reason
      {2, nullptr, "Signed too early", true},
  };
  for (const Step& s : steps) {
    if (s.choose >= 0) {
      dialog.ReasonComboBox()->setCurrentIndex(s.choose);
    } else {
      dialog.ReasonTextEdit()->clear();
      QTest::keyClicks(dialog.ReasonTextEdit(), s.typed);
    }
    EXPECT_EQ(dialog.ReasonTextEdit()->toPlainText(), s.text);
    EXPECT_EQ(dialog.ClearButton()->isEnabled(), s.enabled) << s.text.toStdString();
  }
  // Reasons are read when a dialog is made, so a second dialog is needed to see the emptied list;
  // only the "Empty" row is left.
  reader->signatureReasons.clear();
  SG_SignClearDlg none(module.get(), nullptr);
  EXPECT_EQ(none.ReasonComboBox()->count(), 1);
}

// All three rounds type the same reason. Only Clear answers 1 and hands the text over; Cancel and
// closing the window answer 0 and leave options.reason empty.
TEST_F(SignClearDlgTest, OnlyClearAnswersOneAndTheReasonReachesTheOptions) {
  SG_InstallSignatureDialogs();
  enum Action { kClear, kCancel, kClose };
  for (Action action : {kClear, kCancel, kClose}) {
    CSG_SignOptions options;
    // Queued before run(), which does not return until the dialog is closed. The timer fires
    // inside the dialog's own event loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, [action] {
      auto* dialog = qobject_cast<SG_SignClearDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      QTest::keyClicks(dialog->ReasonTextEdit(), "duplicate entry");
      if (action == kClear)
        QTest::mouseClick(dialog->ClearButton(), Qt::LeftButton);
      else if (action == kCancel)
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
      else
        dialog->close();
    });
    const int answer = SG_GetDialogHooks().run(SG_DIALOG_CLEAR, options, module.get(), nullptr);
    EXPECT_EQ(answer, action == kClear ? 1 : 0);
    EXPECT_EQ(ToQt(options.reason), action == kClear ? "duplicate entry" : "");
  }
  // The hooks outlive the test, so empty ones are put back for the tests that follow.
  SG_SetDialogHooks(SG_DialogHooks());
}

TEST_F(SignClearDlgTest, ReaderPresetsAreResetWithTheReader) {
  reader->signatureReasons = QStringList{"a"};
  reader->certifyNumber = RF_QStringToWideString("N-1");
  reader->Reset();
  EXPECT_TRUE(reader->signatureReasons.isEmpty());
  EXPECT_TRUE(reader->certifyNumber.is_empty());
}

}  // namespace
