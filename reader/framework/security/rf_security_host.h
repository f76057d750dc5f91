// What the security layer needs of the application and the reader, reached
// through one narrow interface so the layer builds and tests without them.
//
// The application object installs its implementation at start-up with
// RF_SetSecurityHost (and removes it, passing null, before it goes away);
// tests install a fake. Without a host every getter gives its empty default:
// no folders, not client mode, no OCSP URL, no domain mapping, no trust store,
// and log lines go to the Qt debug stream only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

struct x509_store_st;

class IRF_SecurityHost {
 public:
  virtual ~IRF_SecurityHost() = default;

  // The program's own folder (parent of "/certs" and "/seals").
  virtual QString GetAppFolder() const = 0;
  // The per-user data folder where this layer may write (CRL cache).
  virtual QString GetUserDataFolder() const = 0;
  virtual bool IsClientMode() const = 0;
  // OCSP responder set by the host control; empty by default.
  virtual QString GetOcspUrl() const = 0;
  // Replacement host name for `host`, or an empty text when none is mapped.
  virtual QString MapDomain(const QString& host) const = 0;
  // The reader's trust store (borrowed), or null.
  virtual x509_store_st* GetTrustStore() const = 0;
  // One line to the main log (kind as the application's logger takes it).
  // The text is data, never a format.
  virtual void WriteLog(int32_t kind, const QString& text) = 0;
  // Preference text of a dotted key, `fallback` when absent.
  virtual QString GetPreferenceString(const QString& key, const QString& fallback) const = 0;
  // Values of attribute `attribute` of every child `child` of the preference
  // node `key`, in document order (used for "app.signature.pkcs11").
  virtual QStringList GetPreferenceChildAttributes(const QString& key, const QString& child,
                                                   const QString& attribute) const = 0;
  // Horizontal and vertical UI scale factors of the application.
  virtual float GetScaleX() const = 0;
  virtual float GetScaleY() const = 0;
};

// Installs the process-wide host (null removes it). Not owned.
void RF_SetSecurityHost(IRF_SecurityHost* host);
IRF_SecurityHost* RF_GetSecurityHost();

// Convenience wrappers over the installed host with the defaults above.
QString RF_SecurityAppFolder();
QString RF_SecurityUserDataFolder();
bool RF_SecurityIsClientMode();
QString RF_SecurityOcspUrl();
QString RF_SecurityMapDomain(const QString& host);
x509_store_st* RF_SecurityTrustStore();
void RF_SecurityWriteLog(int32_t kind, const QString& text);
