// One application, test reader and document with the script engine started:
// the set-up every script benchmark measures against. Each benchmark program
// includes this header once (it also defines the reader's module table, with
// the scripting module alone, and no Link handler).
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "engine/base/vl_global_context.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/JavaScript/vljs_engine.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

struct ScriptBenchReader {
  ScriptBenchReader() {
    RF_EnsureTestApplication();
    vl_global_context_init();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReaderBench"), QDir::tempPath());
    reader = std::make_unique<RF_TestReader>();
    document = std::make_unique<CRF_Document>(reader.get());
    VLJS_StartEngine();
  }
  // Writes the bytes into a folder of its own and opens them as the
  // document, ready for scripts.
  void LoadForm(const QByteArray& bytes) {
    const QString path = formFolder.filePath(QStringLiteral("form.pdf"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    file.close();
    document->LoadFromFile(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()), path.size()), 0);
    document->ready = 1;
  }
  std::unique_ptr<RF_TestReader> reader;
  std::unique_ptr<CRF_Document> document;
  QTemporaryDir formFolder;
};
