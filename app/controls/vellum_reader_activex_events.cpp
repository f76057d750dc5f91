// The reader control's event bridge (the reader's host events as signals),
// its script runner and the page's script slot.
#include <json/json.h>

#include <QPointer>
#include <memory>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_log.h"

using namespace vrax;

namespace {

// The reader always sends the texts a row reads; a shorter list reads the
// missing ones as empty texts.
QString Text(const QStringList& arguments, int index) { return arguments.value(index); }
// Missing texts and texts that aren't whole numbers give 0: " 7 " reads as 7, but "x" and "12.5"
// read as 0. Flags compare the result with 0, so an unreadable flag counts as false.
int Number(const QStringList& arguments, int index) { return arguments.value(index).trimmed().toInt(); }

}  // namespace

// Turns an event name and its texts into the matching signal. An unknown name is logged and
// otherwise ignored. A new event needs a branch here, and a name in ResetSignals if Reset should
// cut its host connections.
void VellumReaderActiveX::FireEvent(const QString& event, const QStringList& arguments) {
  // Handled before the log line below, so script output, which can be frequent, adds nothing to
  // the reader log.
  if (event == QLatin1String("javascriptLog")) {
    emit javascriptLog(Text(arguments, 0));
    return;
  }
  RF_WriteLog(RF_LOG_READER, "FireEvent(%s)", event.toUtf8().constData());
  // The control may go while a page handler runs (the upload below waits in
  // a local event loop): nothing is emitted for a control that went.
  QPointer<VellumReaderActiveX> self(this);
  if (event == QLatin1String("documentReady")) {
    // The properties go out first, so a page that reacts to documentReady already finds the new
    // page count, name and address.
    EmitDocumentState();
    emit documentReady();
  } else if (event == QLatin1String("currentPageChanged")) {
    // The page comes from the getter, not from the arguments, so the signal agrees with what the
    // property answers. The other property signals here work the same way.
    emit currentPageChanged(currentPage());
  } else if (event == QLatin1String("isModifiedChanged")) {
    emit isModifiedChanged(isModified());
    emit isAnnotModifiedChanged(isAnnotModified());
  } else if (event == QLatin1String("currentToolChanged")) {
    emit currentToolChanged(currentTool());
  } else if (event == QLatin1String("openOptionsURL")) {
    emit openOptionsURL(Text(arguments, 0));
  } else if (event == QLatin1String("certPassVerified")) {
    const QString name = Text(arguments, 0);
    const QString password = Text(arguments, 1);
    // The password is uploaded only when an address is set for it, the window caches user
    // passwords, and the name is that of the window's own user. Another signer's password is only
    // announced.
    if (!certPassUrl.isEmpty() && window && window->cacheUserPass && name == Q(window->userName))
      SaveCertPass(name, password);
    // The upload may wait long enough for the control to go. The signal is sent whether or not the
    // upload took place, and its result is not looked at.
    if (self) emit certPassVerified(name, password);
  } else if (event == QLatin1String("warningMessageBox")) {
    emit warningMessageBox(Text(arguments, 0));
  } else if (event == QLatin1String("markFieldClicked")) {
    emit markFieldClicked(Text(arguments, 0));
  } else if (event == QLatin1String("markFieldDoubleClicked")) {
    emit markFieldDoubleClicked(Text(arguments, 0));
  } else if (event == QLatin1String("execExternalScript")) {
    emit execExternalScript(Text(arguments, 0));
  } else if (event == QLatin1String("execExternalEvent")) {
    emit execExternalEvent(Text(arguments, 0), Text(arguments, 1));
  } else if (event == QLatin1String("urlSaveSuccess")) {
    // The first text is a flag sent as a number: "1" arrives as true, "0" or an empty text as
    // false.
    emit urlSaveSuccess(Number(arguments, 0) != 0, Text(arguments, 1));
  } else if (event == QLatin1String("urlSaveFailed")) {
    emit urlSaveFailed(Number(arguments, 0) != 0, Number(arguments, 1), Text(arguments, 2));
  } else if (event == QLatin1String("signatureStarted")) {
    emit signatureStarted(Text(arguments, 0));
  } else if (event == QLatin1String("signatureFinished")) {
    // The count is announced before the signature itself, so a handler of signatureFinished reads
    // a count that includes the change. Clearing keeps the same order.
    emit signatureCountChanged(signatureCount());
    emit signatureFinished(Text(arguments, 0));
  } else if (event == QLatin1String("signatureCleared")) {
    emit signatureCountChanged(signatureCount());
    emit signatureCleared(Text(arguments, 0));
  } else if (event == QLatin1String("fieldSetFocus")) {
    emit fieldSetFocus(Text(arguments, 0));
  } else if (event == QLatin1String("fieldKillFocus")) {
    emit fieldKillFocus(Text(arguments, 0));
  } else if (event == QLatin1String("fieldSelected")) {
    emit fieldSelected(Text(arguments, 0));
  } else if (event == QLatin1String("fieldUnselected")) {
    emit fieldUnselected(Text(arguments, 0));
  } else if (event == QLatin1String("fieldClicked")) {
    emit fieldClicked(Text(arguments, 0));
  } else if (event == QLatin1String("fieldChanged")) {
    emit fieldChanged(Text(arguments, 0));
  } else if (event == QLatin1String("javascriptError")) {
    emit javascriptError(Text(arguments, 0));
  } else if (event == QLatin1String("playSound")) {
    emit playSound(Number(arguments, 0));
  } else if (event == QLatin1String("viewerLayoutChanged")) {
    // One layout event stands for four properties and doesn't say which of them changed, so all
    // are sent; a receiver may get a value it already has.
    emit showNavigateBarChanged(showNavigateBar());
    emit showNavigatePanelChanged(showNavigatePanel());
    emit navigateModeChanged(navigateMode());
    emit showRightPanelChanged(showRightPanel());
  } else if (event == QLatin1String("imageCaptured")) {
    emit imageCaptured(Text(arguments, 0), Text(arguments, 1));
  } else if (event == QLatin1String("externalBackClicked")) {
    emit externalBackClicked();
  } else if (event == QLatin1String("externalCustomClicked")) {
    emit externalCustomClicked();
  } else if (event == QLatin1String("richTextFieldClicked")) {
    emit richTextFieldClicked(Text(arguments, 0));
  } else if (event == QLatin1String("richTextFieldDoubleClicked")) {
    emit richTextFieldDoubleClicked(Text(arguments, 0));
  }
}

bool VellumReaderActiveX::ExecScript(const QString& name, const QStringList& arguments) {
  // Joined for the log only, and without quotes: the texts 1 and a,b appear as [1,a,b], so the
  // line doesn't show where one argument ends.
  const QString joined = QLatin1Char('[') + arguments.join(QLatin1Char(',')) + QLatin1Char(']');
  RF_WriteLog(RF_LOG_READER, "ExecScript(%s, %s)", name.toUtf8().constData(), joined.toUtf8().constData());
  return false;
}

// Takes the arguments as a JSON array and turns each element into text, in order, before calling
// the overload above. For example, [1, 2.5, "a", true, null] becomes the texts 1, 2.500000, a,
// true and an empty one.
bool VellumReaderActiveX::ExecScript(const QString& name, const QString& argumentsJson) {
  QStringList texts;
  const QByteArray utf8 = argumentsJson.toUtf8();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // Text that doesn't parse, or whose top level isn't an array, leaves the list empty. The call
  // still goes on with no arguments, and the parser's message is not passed on.
  if (reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &root, &errors) && root.isArray()) {
    for (const Json::Value& element : root) {
      switch (element.type()) {
        case Json::intValue:
          texts << QString::asprintf("%d", element.asInt());
          break;
        case Json::uintValue:
          texts << QString::asprintf("%u", element.asUInt());
          break;
        case Json::realValue:
          // Always six decimals: 3.0 becomes 3.000000, while a plain 3 is an integer and stays 3.
          // Smaller fractions are lost, so 0.0000001 becomes 0.000000.
          texts << QString::asprintf("%f", element.asDouble());
          break;
        case Json::stringValue:
          texts << QString::fromStdString(element.asString());
          break;
        case Json::booleanValue:
          texts << QString::fromLatin1(element.asBool() ? "true" : "false");
          break;
        // Null, nested arrays and objects become an empty text instead of being left out, so the
        // arguments after them keep their positions.
        default:
          texts << QString();
      }
    }
  }
  return ExecScript(name, texts);
}
