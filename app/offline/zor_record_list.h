// The rows of the offline main window's record list, read from the local
// stores for one navigation state: a subject's record forms of one kind, its
// image records, or the visit items of one visit with their redo and
// appended copies. No widgets: the window turns the rows into list items.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// The navigation state the rows are read for (the settings' values and the
// current subject's map).
struct ZORRecordListState {
  QString server;
  QString user;
  QString projectId;
  QString centerId;
  QString trialGroup;
  QString subjectId;
  QString visit;
  QString trialItem;
  QVariantMap subject;
};

struct ZORRecordRow {
  QVariantMap data;  // the entry or visit item, with "trial_item" and "item_type"
  QString label;
  bool notSynchronized = false;
  bool redo = false;
  bool serverFilled = false;
  int isCompleted = 0;
  int fillFlag = 0;
  bool marked = false;  // a row to select; the last marked one wins
};

struct ZORRecordRows {
  QList<ZORRecordRow> rows;
  // For "image_record": the subject's image records, all of them, for the viewer.
  bool imageVisit = false;
  QList<QVariantMap> images;
};

// selectRecord names a redo or appended record to mark (by "record_name");
// empty marks the row of state.trialItem. A state without user, project or
// centre gives no rows.
ZORRecordRows ZOR_BuildRecordRows(const ZORRecordListState& state, const QVariantMap& selectRecord);
