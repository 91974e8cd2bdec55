/*
 * Keeps one list of raw Thread pointers behind one mutex, which the static methods hold for their
 * whole body. The list owns nothing: names() reads through the pointers, so a thread has to be
 * removed before it is destroyed. Removal goes by address, not by name or id.
 */
#include "foundation/ThreadRegistry.h"

#include "foundation/Thread.h"
#include "foundation/Trace.h"

#include <algorithm>
#include <mutex>

namespace Vorel {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<Thread*> threads;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

void ThreadRegistry::add(Thread* thread) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.threads.push_back(thread);
    // Traced under the lock, so the total belongs to this very change; a trace hook must therefore
    // not call back into ThreadRegistry.
    Trace::print("Thread[\"%s\":%d] is started. (total %d threads)\n", thread->name(), thread->threadId(),
                 static_cast<int>(r.threads.size()));
}

void ThreadRegistry::remove(Thread* thread) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = std::find(r.threads.begin(), r.threads.end(), thread);
    // An unlisted thread is ignored without a trace.
    if (it == r.threads.end())
        return;
    r.threads.erase(it);
    Trace::print("Thread[\"%s\":%d] is finished. (total %d threads)\n", thread->name(), thread->threadId(),
                 static_cast<int>(r.threads.size()));
}

std::size_t ThreadRegistry::count() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.threads.size();
}

std::vector<std::string> ThreadRegistry::names() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::string> out;
    out.reserve(r.threads.size());
    for (const Thread* t : r.threads)
        out.emplace_back(t->name());
    return out;
}

} // namespace Vorel
