// Text objects in the page renderer.
#include "engine/render/pdf_renderer.h"

// Until the text painter is connected, text draws nothing.
bool pdf_render_status::process_text(const pdf_pageobject_text*, const vl_matrix&, vl_path_data*) { return true; }
