// A program that loads libnode and releases a shared pointer: linked once
// with the script module and once with libnode alone, so that the release
// check sees both a program that carries the module's definition and one
// that does not.
#include <v8.h>

#include <cstdio>
#include <memory>

int main() {
  auto shared = std::make_shared<int>(1);
  std::weak_ptr<int> weak = shared;
  shared.reset();
  std::printf("%s %d\n", v8::V8::GetVersion(), weak.expired() ? 1 : 0);
  return 0;
}
