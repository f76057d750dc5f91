// The main client program.
#include "app/browser/corvid_startup.h"

int main(int argc, char** argv) { return RunCorvid(argc, argv); }
