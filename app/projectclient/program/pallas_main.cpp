// The project-management client Pallas.
#include "app/browser/corvid.h"
#include "app/browser/corvid_startup.h"
#include "app/browser/crash/crash_handler.h"
#include "app/projectclient/project_client.h"
#include "reader/framework/form/rf_interform.h"

int main(int argc, char** argv) {
  // First of all: a crash from here on leaves its log in the user's folder.
  CrashHandler::Install();
#if VL_PROJECT_CLIENT_ADDITIONS
  RF_SetProjectSubmitFormats(true);
  Corvid::SetRetranslateWebActions(true);
#endif
  return RunCorvid(argc, argv, PallasProgram());
}
