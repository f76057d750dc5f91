// What every program of the suite does with its command line before its
// window: "--help" or "-h" gives the usage on standard output and exit code
// 0; an option the program does not know gives a message naming it on
// standard error and exit code 2.
#pragma once

#include <QString>
#include <QStringList>

// True when the raw command line asks for the usage. Read before the GUI
// toolkit starts, so the answer needs no display. The values of the options
// in `valued` (without dashes) are skipped: a file named "-h" stays a file.
bool VL_AsksForHelp(int argc, char** argv, const QStringList& valued = {});

// The first argument after the program's own path that starts with "-" and
// is not one of `known` (names without dashes, given with one or two) nor
// "-" itself; the values of the options in `valued` are skipped. Empty when
// every option is known. Read from the application object's arguments, from
// which the toolkit has taken its own options.
QString VL_UnknownOption(const QStringList& arguments, const QStringList& known, const QStringList& valued = {});

// Writes "<program>: unknown option <option>" and the usage to standard
// error; the exit code for it.
int VL_RefuseOption(const QString& program, const QString& option, const QString& usage);
// Writes the usage to standard output; the exit code for it.
int VL_PrintUsage(const QString& usage);
