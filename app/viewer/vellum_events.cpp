/*
 * Queues heap-allocated events for a receiver, choosing the priority from the event type and
 * deleting an event that has nowhere to go.
 */
#include "app/viewer/vellum_events.h"

#include <QCoreApplication>

void VellumPostEvent(QObject* receiver, QEvent* event) {
  if (!event) return;
  if (!receiver) {
    delete event;
    return;
  }
  // Read before posting, since the event may already be delivered and deleted once postEvent
  // returns.
  const int type = static_cast<int>(event->type());
  const int priority = type == VELLUM_EVENT_PROGRESS || type == VELLUM_EVENT_END_DIALOG ? Qt::NormalEventPriority
                                                                                       : Qt::LowEventPriority;
  QCoreApplication::postEvent(receiver, event, priority);
}
