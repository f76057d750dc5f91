// Internals of the client environment shared with its tests.
#pragma once

#include <json/json.h>

#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

#include "engine/base/vl_file_replace.h"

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

// Replaces the file at path by what write puts into a temporary file of the
// same folder (synced, then renamed over it). False, and the earlier file as
// it was, when write or any step fails; errno then tells why. The mode is
// vl_replace_file's: the permission bits of this user's plain file at the
// name, else newFileMode, or 0666 less the umask when that is negative.
bool RF_ReplaceFileAtomically(const QString& path, const std::function<bool(int fd)>& write, int newFileMode = -1);
// The same with every rule of vl_replace_file's options (links, read-only
// files, the change check).
bool RF_ReplaceFileAtomically(const QString& path, const std::function<bool(int fd)>& write,
                              const vl_replace_options& options);
// Writes every byte, retrying interrupted writes. False with errno set (a
// write that makes no progress counts as ENOSPC).
bool RF_WriteAll(int fd, const char* bytes, qint64 size);

// The write RF_WriteAll calls (null: write(2)). Tests put in one that fails
// with ENOSPC to play a full disk; set before any save runs, not thread-safe.
using RF_FileWriteFunction = ssize_t (*)(int fd, const void* bytes, size_t size);
void RF_SetFileWriteFunction(RF_FileWriteFunction write);
