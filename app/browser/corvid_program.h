// Which program of the browser client family runs: the main client or one
// of its project-management builds. The start-up records it once; the
// settings, the user agent, the log lines and the window icon read it.
#pragma once

#include <QSettings>
#include <QString>

struct CorvidProgram {
  // The application name: the settings file, the user agent's product and
  // the start and end lines of the log.
  QString name = QStringLiteral("Corvid");
  // The window icon (a resource path).
  QString logo = QStringLiteral(":/Corvid/Resources/logo256.png");
  // The application title the reader layer reports.
  QString title = QStringLiteral("ORB Client Application");
  // The single-instance guard's server: a program of its own never hands
  // its start over to another program of the family.
  QString instanceKey = QStringLiteral("mw_zor_client");
};

// The organisation every program of the suite stores its settings under.
inline const QString& CorvidOrganisation() {
  static const QString organisation = QStringLiteral("MORROW");
  return organisation;
}

// The running program; the main client's description until the start-up
// records another one.
const CorvidProgram& CorvidRunningProgram();
void CorvidSetRunningProgram(const CorvidProgram& program);

// The running program's settings: organisation "MORROW", its name.
QSettings CorvidProgramSettings();
