// Installs the signing dialogs into the signature module: the sign dialog
// for signing and review signing, the certify and the clear dialog. Called
// once at start-up; the module's warning and question boxes stay as set.
#pragma once

void SG_InstallSignatureDialogs();
