// The stand-alone form reader.
#include "app/standalone/standalone_startup.h"

int main(int argc, char** argv) { return RunVellumReader(argc, argv); }
