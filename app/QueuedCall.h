#pragma once

// A call queued to another thread's object through Qt's event queue.

#include "foundation/HandOver.h"

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <type_traits>
#include <utility>

namespace Vorel {

// Runs f on receiver's thread (dropped unrun with the receiver). Qt's queue hands f over under a lock the
// race checker cannot see, so the hand-over is marked: what the caller wrote before, f included, is seen by
// f. The queued event holds the only reference: f is freed where it ran (or where the event is dropped),
// never by the caller after f changed what it holds.
template <class F>
void postTo(QObject* receiver, F&& f) {
    auto call = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    handOver(call.get());
    QMetaObject::invokeMethod(
        receiver,
        [call = std::move(call)] {
            takeOver(call.get());
            (*call)();
        },
        Qt::QueuedConnection);
}

} // namespace Vorel
