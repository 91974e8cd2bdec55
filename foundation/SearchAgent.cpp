/*
 * Carries one job through its states: arm() sets the group and flags, finish() or fail() takes
 * them back. run() does the whole sequence on the calling thread, while a worker may call the
 * steps one by one.
 */
#include "foundation/SearchAgent.h"

#include "foundation/Exception.h"
#include "foundation/Trace.h"

#include <exception>

namespace Vorel {

void SearchAgent::arm(StorageGroup* group) {
    group_.store(group);
    stopRequested_.store(false);
    // Set last, so a requestStop that sees the agent running cannot have its request erased by the
    // line above.
    running_.store(true);
}

void SearchAgent::abandon() {
    running_.store(false);
    stopRequested_.store(false);
    group_.store(nullptr);
}

void SearchAgent::start(StorageGroup* group) {
    arm(group);
    onBegin();
}

void SearchAgent::finish() {
    running_.store(false);
    // The stop request is still set here, so onEnd can tell a stopped job from a completed one.
    onEnd();
    stopRequested_.store(false);
    running_.store(false);
    group_.store(nullptr);
}

void SearchAgent::requestStop() {
    if (!running_.load())
        return;
    stopRequested_.store(true);
    onStopRequested();
}

void SearchAgent::fail(std::exception_ptr error) {
    Exception report;
    // Rethrowing recovers the exception's type, and each handler fills the same report.
    try {
        std::rethrow_exception(error);
    } catch (Exception& e) {
        report = e;
    } catch (const std::exception& e) {
        report.set("std::exception", e.what(), nullptr, 0, nullptr, 0);
    } catch (...) {
        report.set("unknown exception", nullptr, nullptr, 0, nullptr, 0);
    }
    abandon();
    try {
        onException(report);
    } catch (...) {
        Trace::warn("SearchAgent::onException(): exception thrown while reporting \"%s\"\n", report.name());
    }
}

void SearchAgent::run(StorageGroup* group) {
    try {
        start(group);
        searchFunc();
        finish();
    } catch (...) {
        fail(std::current_exception());
    }
}

} // namespace Vorel
