// Image, inline image, form XObject, shading and marked-content operators of
// the content interpreter (declared with the interpreter), and the
// inline-image abbreviation tables the content generator also uses.
#pragma once

#include "engine/render/pdf_content_interpreter.h"
