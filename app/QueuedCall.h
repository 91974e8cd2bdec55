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
// f. So is the carrier Qt builds around the call: each copy of Call marks itself once made, and is taken
// over before it is read (only Qt's own dispatch reads the carrier before that). The way back is marked
// too: Qt frees the queued call on whichever thread lets go of it last, the caller's included, so what f
// did is seen as done before the call is freed.
template <class F>
void postTo(QObject* receiver, F&& f) {
    struct Call {
        std::shared_ptr<std::decay_t<F>> f;
        Call(const Call& other) : f(other.f) { handOver(this); }
        Call(Call&& other) noexcept : f(std::move(other.f)) { handOver(this); }
        Call& operator=(const Call&) = delete;
        explicit Call(std::shared_ptr<std::decay_t<F>> made) : f(std::move(made)) {}
        ~Call() {
            takeOver(this);
            if (f)
                takeOver(f.get());
        }
        void operator()() const {
            takeOver(this);
            takeOver(f.get());
            (*f)();
            handOver(f.get());
        }
    };
    auto made = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    handOver(made.get());
    QMetaObject::invokeMethod(receiver, Call(std::move(made)), Qt::QueuedConnection);
}

} // namespace Vorel
