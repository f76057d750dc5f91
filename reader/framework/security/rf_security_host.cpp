#include "reader/framework/security/rf_security_host.h"

#include <QDebug>
#include <atomic>

namespace {
std::atomic<IRF_SecurityHost*> g_host{nullptr};
}

void RF_SetSecurityHost(IRF_SecurityHost* host) { g_host.store(host); }
IRF_SecurityHost* RF_GetSecurityHost() { return g_host.load(); }

QString RF_SecurityAppFolder() {
  IRF_SecurityHost* host = g_host.load();
  return host ? host->GetAppFolder() : QString();
}

QString RF_SecurityUserDataFolder() {
  IRF_SecurityHost* host = g_host.load();
  return host ? host->GetUserDataFolder() : QString();
}

bool RF_SecurityIsClientMode() {
  IRF_SecurityHost* host = g_host.load();
  return host && host->IsClientMode();
}

QString RF_SecurityOcspUrl() {
  IRF_SecurityHost* host = g_host.load();
  return host ? host->GetOcspUrl() : QString();
}

QString RF_SecurityMapDomain(const QString& host_name) {
  IRF_SecurityHost* host = g_host.load();
  return host ? host->MapDomain(host_name) : QString();
}

x509_store_st* RF_SecurityTrustStore() {
  IRF_SecurityHost* host = g_host.load();
  return host ? host->GetTrustStore() : nullptr;
}

void RF_SecurityWriteLog(int32_t kind, const QString& text) {
  qDebug().noquote() << text;
  if (IRF_SecurityHost* host = g_host.load()) host->WriteLog(kind, text);
}
