// The capture library's resources (screens and icons): compiled into this
// static library, where nothing else refers to their object, so registered
// by hand before first use. Safe to call more than once.
#pragma once

void ZOR_InitCaptureResources();
