// Start-up of the page-object layer: fills the document hooks' page-object
// entries (destroy, box, clone) and content-parser entries, so that the page
// and form holders can parse their content and release, measure and copy the
// objects they hold. Call once at start-up.
#pragma once

void vl_render_register_content_hooks();
