/*
 * Regenerates a free-text annotation's appearance without refitting its box to text.
 */
#include "reader/modules/FreeText/ft_annot.h"

#include "reader/modules/FreeText/ft_model.h"

void CFT_Annot::ResetAppearance() { FT_GenerateAppearance(this, false); }
