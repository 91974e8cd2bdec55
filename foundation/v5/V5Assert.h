#pragma once

// Assertions of the base library. A failed V5ASSERT calls the current handler; the default one
// prints the failure, writes a crash report and ends the process.

#include "foundation/v5/V5String.h"

namespace Vorel {

using V5AssertHandler = void (*)(const V5String& expression, const V5String& message,
                                 const V5String& function, const V5String& file, int line);

// Installs a handler (null restores the default) and returns the previous one.
V5AssertHandler setAssertHandler(V5AssertHandler handler);
V5AssertHandler assertHandler();

// Prints "V5ASSERT(expression, message) - function (file name,line)" to standard error, writes a
// crash report named after that text and aborts.
[[noreturn]] void defaultAssertHandler(const V5String& expression, const V5String& message,
                                       const V5String& function, const V5String& file, int line);

// Calls the current handler; returns only when that handler does.
void v5AssertFailed(const V5String& expression, const V5String& message, const V5String& function,
                    const V5String& file, int line);

// The last component of a path ('/' or '\' separated); a separator at the very end is ignored.
V5String fileNameOfPath(const V5String& path);

// Writes a crash report named after name (made safe for a file name).
void reportCrash(const V5String& name);
void writeCrashDump(const V5String& name);

} // namespace Vorel

#define V5ASSERT(expression, message)                                                                        \
    ((expression)                                                                                            \
         ? (void)0                                                                                           \
         : ::Vorel::v5AssertFailed(::Vorel::V5String(u"" #expression), ::Vorel::V5String(message),           \
                                   ::Vorel::V5String(__func__), ::Vorel::V5String(__FILE__), __LINE__))
