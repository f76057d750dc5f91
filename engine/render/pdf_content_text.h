// Text operators of the content interpreter (declared with the interpreter):
// text state and position, and the text objects and text clips that the
// showing operators make.
#pragma once

#include "engine/render/pdf_content_interpreter.h"
