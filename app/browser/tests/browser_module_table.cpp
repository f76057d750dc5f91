// The browser tests' reader module table (empty, no "Link" handler) and the
// leak checker's suppressions: besides fontconfig, the web engine, the
// offscreen platform (its screen, with what hangs on it) and udev keep
// blocks of their own until exit; among the screen's, the pictures the
// capture screens' icons decoded, their textures and pixmaps, and the weak
// references to them (module-wide: the fast unwinder stops inside Qt's
// libraries).
#include "reader/framework/rf_reader.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};

IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libQt5WebEngineCore.so\nleak:libqoffscreen.so\nleak:libudev.so\n"
         "leak:QScreen::QScreen\nleak:libQt5Quick.so\nleak:QImageData::create\n"
         "leak:QPlatformIntegration::createPlatformPixmap\nleak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}
