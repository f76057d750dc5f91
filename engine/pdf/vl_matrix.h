// The matrix type lives in engine/base so the graphics layer can use it.
#pragma once
#include "engine/base/vl_matrix.h"
