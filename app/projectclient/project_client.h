// The project-management programs of the browser client family: the main
// client's start-up under their own names, logos and single-instance keys.
#pragma once

#include "app/browser/corvid_program.h"

CorvidProgram PallasProgram();
CorvidProgram CastorProgram();
