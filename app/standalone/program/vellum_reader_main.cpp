// The stand-alone form reader.
#include <memory>

#include "app/standalone/standalone_startup.h"

// libnode (built without type information) calls the program's copy of the
// shared-pointer release code when a script engine is torn down; this file
// is built without the vptr check and comes first on the link line, so its
// copy is the one taken.
std::shared_ptr<int> VellumReaderKeepSharedRelease() {
  auto shared = std::make_shared<int>(0);
  std::weak_ptr<int> weak = shared;
  shared.reset();
  return weak.lock();
}

int main(int argc, char** argv) { return RunVellumReader(argc, argv); }
