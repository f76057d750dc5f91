// The offline data-collection program: the start-up with the program's main
// window, maximised once shown, then its automatic update check.
#include <memory>

#include "app/browser/capture/zor_capture_widget.h"
#include "app/offline/startup/quillpad_startup.h"
#include "app/offline/window/quillpad.h"


int main(int argc, char** argv) {
  QuillpadStartupOptions options;
  options.createMainWindow = [](const QuillpadLogin& login) -> std::unique_ptr<QWidget> {
    // The camera of Take Photo: the client's photo dialog and the system's
    // camera list.
    ZOR_InstallReaderCapture();
    auto window = std::make_unique<Quillpad>();
    window->loginPassword = login.password;
    return window;
  };
  options.mainWindowShown = [](QWidget* shown) {
    auto* window = static_cast<Quillpad*>(shown);
    window->toggleMaximized();
    window->checkForUpdate(false);
  };
  return RunQuillpad(argc, argv, options);
}
