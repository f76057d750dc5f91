/*
 * Keeps one process-wide set of hooks, empty at first use.
 */
#include "app/browser/corvid_hooks.h"

CorvidHooks& Corvid_Hooks() {
  static CorvidHooks hooks;
  return hooks;
}
