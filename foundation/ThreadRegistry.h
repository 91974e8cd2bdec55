#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Vorel {

class Thread;

// The process-wide list of threads whose bodies are running, guarded by one mutex.
class ThreadRegistry {
public:
    static void add(Thread* thread);
    static void remove(Thread* thread);
    static std::size_t count();
    static std::vector<std::string> names();
};

} // namespace Vorel
