// Internals of the client environment shared with its tests.
#pragma once

#include <json/json.h>

#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

// What the system-information record reads of one network interface.
struct RF_InterfaceInfo {
  QNetworkInterface::InterfaceFlags flags;
  QString systemName;
  QString readableName;
  QString hardwareAddress;
  QList<QHostAddress> addresses;
};

// The "network_interfaces" array: interfaces that are up, running, can
// broadcast and multicast and are not loopback, with their non-IPv6 addresses.
Json::Value RF_NetworkInterfacesJson(const QList<RF_InterfaceInfo>& interfaces);

// The system-version text from an os-release file's content and uname's
// fields (the pure half of RF_GetSystemVersion).
QString RF_SystemVersionFrom(const QByteArray& osRelease, const QString& kernelName, const QString& kernelRelease,
                             const QString& machine);
