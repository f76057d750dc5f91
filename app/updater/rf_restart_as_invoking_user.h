// Starts the restarted client with the rights of the user who asked for the
// update, never as root: the client runs web content, and its web engine
// refuses to run as root with its sandbox.
#pragma once

#include <QString>

#include <sys/types.h>

// The user the program is started as: the caller's own uid when the updater
// runs unelevated; under pkexec (running as root) the uid in PKEXEC_UID.
// False when there is none but root (root without PKEXEC_UID, or
// PKEXEC_UID=0): the program is then not started.
bool RF_InvokingUser(uid_t* uid, QString* error);

// True when the updater runs with more rights than its caller: a set-user-id
// start or root through pkexec.
bool RF_RunsElevated();

// Starts `program` (no arguments, detached, in its own session) as the
// invoking user, dropping groups, group and user id before the exec when
// running as root. True once the exec succeeded.
bool RF_RestartAsInvokingUser(const QString& program, QString* error);
