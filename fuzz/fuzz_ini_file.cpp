// The ini reader and writer on arbitrary text: lookups stay within the text, a written value reads back,
// and a write never disturbs another key's value.
#include "platform/IniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Vorel::IniFile;
    if (size < 2)
        return 0;
    // The first byte splits the rest into a section name, a key name and the file text.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = std::min<std::size_t>(data[0] % 8, text.size());
    const std::string section = text.substr(0, cut), key = text.substr(cut, cut / 2 + 1);
    IniFile f(text);
    const auto before = f.value("OSDSetup", "DateTimeFmt");
    (void)IniFile::parseInt(before.value_or(std::string()), 0);
    if (f.setValue(section, key, "65539")) {
        const auto after = f.value(section, key);
        if (!after || *after != "65539")
            __builtin_trap();
    }
    IniFile g(text);
    if (g.setValue("ViewSetup", "DrawModeEx", "3967") && g.value("OSDSetup", "DateTimeFmt") != before)
        __builtin_trap();
    return 0;
}
