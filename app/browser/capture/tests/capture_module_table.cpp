// The capture tests' reader module table (empty, no "Link" handler) and the
// leak checker's suppressions: besides fontconfig, the offscreen platform
// (its screen, with what hangs on it) keeps blocks of its own until exit;
// among them the picture a shown Quick image decoded, its texture and
// pixmap, and the weak reference to it (module-wide: the fast unwinder
// stops inside Qt's libraries).
#include "reader/framework/rf_reader.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};

IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libqoffscreen.so\nleak:QScreen::QScreen\n"
         "leak:libQt5Quick.so\nleak:QImageData::create\nleak:QPlatformIntegration::createPlatformPixmap\n"
         "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}
