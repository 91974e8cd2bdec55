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
// f. The way back is marked too: Qt frees the queued call on whichever thread lets go of it last, the
// caller's included, so what f did is seen as done before the call is freed.
template <class F>
void postTo(QObject* receiver, F&& f) {
    struct Call {
        std::shared_ptr<std::decay_t<F>> f;
        Call(const Call&) = default;
        Call(Call&&) noexcept = default;
        Call& operator=(const Call&) = delete;
        explicit Call(std::shared_ptr<std::decay_t<F>> made) : f(std::move(made)) {}
        ~Call() {
            if (f)
                takeOver(f.get());
        }
        void operator()() const {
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
