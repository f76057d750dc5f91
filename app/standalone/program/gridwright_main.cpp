// The stand-alone template designer.
#include "app/standalone/standalone_startup.h"

int main(int argc, char** argv) { return RunGridwright(argc, argv); }
