// Binds the security layer to the application object and its readers:
// the security host over CRF_App (folders, client flag, OCSP settings,
// preferences, logger, the active reader's trust store), the PKCS#11
// registry hooks of CRF_App::GetSecurityProvider, and the seal-store hooks of
// CRF_Reader::GetCertificateStore. Programs call it once at start-up, after
// RF_StartApp; RF_RemoveSecurityLayer undoes it before the application goes.
#pragma once

class IRF_SealReader;
class CRF_Reader;

void RF_InstallSecurityLayer();
void RF_RemoveSecurityLayer();

// The seal reader of a CRF_Reader (as the seal-store hook makes it): its user,
// caching flags, main widget and host events, with the default prompts.
IRF_SealReader* RF_CreateReaderSealBinding(CRF_Reader* reader);
