#pragma once
// Diagnostic trace texts of the storage layer; they go nowhere in release builds.

namespace Vorel {

[[gnu::format(printf, 1, 2)]] inline void storageTrace(const char* /*format*/, ...) {}

} // namespace Vorel
