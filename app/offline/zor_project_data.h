// Readers and writers of the project data files the synchronisation
// downloads ("projects.json" of the user folder; "forms.json",
// "subjects.json", "trial_contents.json" of the project folder), and the two
// builders of what a form being filled receives: the field mapping and the
// record header.
//
// Free functions without state, on any thread. None reports an error: bytes
// that do not parse, or a root of the wrong kind, give an empty result.
// Member texts follow ZOR_JsonText (zor_store.h); "converted to text by Qt"
// below means QVariant::toString (empty when absent).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace Json {
class Value;
}

// One map per object element of a JSON array; other elements skipped.
QList<QVariantMap> ZOR_ParseMapList(const QByteArray& bytes);
// With onlyModified, only the objects whose "is_modified" counts as set: a
// non-zero integer, a real non-zero when truncated, true, or a string that
// starts (after blanks and a sign) with a non-zero decimal number.
QList<QVariantMap> ZOR_ParseRecordList(const QByteArray& bytes, bool onlyModified);
// As ZOR_ParseRecordList; with byCentreAndGroup also only the subjects whose
// "tc_id" text is centreId and whose "trial_group" text is trialGroup.
QList<QVariantMap> ZOR_ParseSubjectList(const QByteArray& bytes, bool onlyModified, bool byCentreAndGroup,
                                        const QString& centreId, const QString& trialGroup);

// The first project whose "project_id" text is projectId; empty otherwise.
QVariantMap ZOR_FindProject(const QByteArray& projects, const QString& projectId);
// The object elements of that project's "centers".
QList<QVariantMap> ZOR_GetProjectCenters(const QByteArray& projects, const QString& projectId);
// That project's "trial_group" text split at ";" (empty parts kept); empty
// when the project is missing or the text empty.
QStringList ZOR_GetProjectTrialGroups(const QByteArray& projects, const QString& projectId);

// Form maps: the object's members, with "init_script" and "control_script"
// replaced by the text of their object's string "script" (else empty) and
// "verify_scripts" by ZOR_GetVerifyScriptsText.
QList<QVariantMap> ZOR_ParseFormList(const QByteArray& bytes);
// The compact JSON text of the form's "verify_scripts" array with a final
// line feed; empty when that is not an array.
QString ZOR_GetVerifyScriptsText(const Json::Value& form);
// Maps of exactly "script" and "dvp_no" (texts), one per object element
// whose "script" is a string. "dvp_no": integers in decimal, reals as "%g",
// strings as they are, anything else empty.
QList<QVariantMap> ZOR_ParseVerifyScripts(const QByteArray& bytes);
// The first form map of the project's "forms.json" (no folder made) whose
// "RZBH" and "version" are code and version; empty otherwise.
QVariantMap ZOR_FindForm(const QString& server, const QString& user, const QString& projectId, const QString& code,
                         const QString& version);
// The first object of the project's "subjects.json" whose "dm_id" text is
// subjectId; empty for an empty id or none.
QVariantMap ZOR_FindSubject(const QString& server, const QString& user, const QString& projectId,
                            const QString& subjectId);

// The subject array with "dm_VISITNUM", "dm_VISITNAME", "dm_DosingPeriod"
// and "dm_PeriodIndex" set as strings on every object element from the
// item's "VISITNUM", "VISITNAME", "period_name" and "period"; compact with
// a final line feed. Empty when the bytes are not a JSON array.
QByteArray ZOR_SetSubjectsVisit(const QByteArray& subjects, const QVariantMap& item);
// After the subject's upload: sets "is_modified" and, when present,
// "is_local" to the integer 0 on the first entry whose "dm_id" equals the
// subject's (the server's copy then wins the next downloads until the entry
// is changed again); nothing when none does.
void ZOR_ClearSubjectModified(QList<QVariantMap>& subjects, const QVariantMap& subject);

// A compact JSON array of objects with a final line feed: "[]\n" for an
// empty list; an empty map inside it is a null element.
QByteArray ZOR_SerializeMapList(const QList<QVariantMap>& list);
// A compact JSON object with a final line feed; "null\n" for an empty map.
QByteArray ZOR_SerializeMap(const QVariantMap& map);

// The record header stamped on a saved record: 23 texts from the project,
// centre, subject and current item.
QMap<QString, QString> ZOR_BuildRecordHeader(const QVariantMap& centre, const QVariantMap& subject,
                                             const QVariantMap& item, const QVariantMap& project);
// The field mapping a form receives: a compact JSON object of 53 string
// members ("prj_", "dm_", "file_") with a final line feed.
QByteArray ZOR_BuildFieldMapping(const QVariantMap& project, const QVariantMap& centre, const QString& trialGroup,
                                 const QVariantMap& subject, const QVariantMap& item);
