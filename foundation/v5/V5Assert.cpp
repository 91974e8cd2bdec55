/*
 * Routes failed assertions through one process-wide handler pointer and builds the names of crash
 * reports. v5AssertFailed loads the pointer and calls it; the default handler formats the failure,
 * prints it to standard error, has the dump written and only then aborts. The pointer starts at
 * the default handler and is never null.
 */
#include "foundation/v5/V5Assert.h"

#include "foundation/v5/CrashDumpWriter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Vorel {

namespace {

std::atomic<V5AssertHandler> currentHandler{&defaultAssertHandler};

} // namespace

V5AssertHandler setAssertHandler(V5AssertHandler handler) {
    // Null is swapped for the default here, so v5AssertFailed can call without a check. The atomic
    // exchange hands back exactly the handler it replaced.
    return currentHandler.exchange(handler ? handler : &defaultAssertHandler);
}

V5AssertHandler assertHandler() {
    return currentHandler.load();
}

void defaultAssertHandler(const V5String& expression, const V5String& message, const V5String& function,
                          const V5String& file, int line) {
    V5String text;
    text.format(u"V5ASSERT(%@, %@) - %@ (%@,%d)", expression, message, function, fileNameOfPath(file), line);
    // The debugger line is bounded like the original output buffer.
    V5String shown;
    shown.format(u"%.1023s\n", text);
    std::fputs(shown.toNarrow().c_str(), stderr);
    std::fflush(stderr);
    reportCrash(text);
    std::abort();
}

void v5AssertFailed(const V5String& expression, const V5String& message, const V5String& function,
                    const V5String& file, int line) {
    currentHandler.load()(expression, message, function, file, line);
}

V5String fileNameOfPath(const V5String& path) {
    const std::u16string& s = path.str();
    // Returns "" and "/" as they are, which also keeps end - 1 a valid index below.
    if (s.size() <= 1)
        return path;
    // For "a/b/" end drops from 4 to 3, the search back from index 2 finds the separator at 1, and
    // "b" is returned.
    std::size_t end = s.size();
    if (s[end - 1] == u'/' || s[end - 1] == u'\\')
        --end;
    const std::size_t sep = s.find_last_of(u"/\\", end - 1);
    if (sep == std::u16string::npos)
        return V5String(s.substr(0, end));
    return V5String(s.substr(sep + 1, end - sep - 1));
}

void reportCrash(const V5String& name) {
    writeCrashDump(V5String(CrashDumpWriter::safeName(name)));
}

void writeCrashDump(const V5String& name) {
    CrashDumpWriter::instance().writeDump(name);
}

} // namespace Vorel
