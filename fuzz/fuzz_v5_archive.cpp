// Feeds arbitrary bytes to the base library's readers: UTF-8 decoding, the memory stream's and the
// objects' stream forms, the archive walkers and loaders, and the formatters with the bytes as format.
// Every failure must be a V5Exception; nothing may read outside its buffer or loop.
#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Exception.h"
#include "foundation/v5/V5MemoryStream.h"
#include "foundation/v5/V5String.h"
#include "foundation/v5/V5Time.h"
#include "foundation/v5/V5TimeFormatter.h"
#include "foundation/v5/V5Utf8.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace Vorel;

namespace {

void loadStream(V5MemoryStream& m, const uint8_t* data, size_t size) {
    m.init(static_cast<uint32_t>(size + 16), true, 1u << 20);
    m.write(data, static_cast<uint32_t>(size));
    m.seek(0);
}

template <class F>
void guarded(F fn) {
    try {
        fn();
    } catch (const V5Exception&) {
    }
}

void walkArchive(V5Archive& a, int depth) {
    for (uint8_t id = 1; id <= 6; ++id) {
        guarded([&] {
            uint16_t v16;
            int32_t i32;
            uint32_t u32;
            char blob[16];
            a.getU16(id, v16);
            a.getI32(id, i32);
            a.getU32(id, u32);
            a.getBlob(id, blob, id);
        });
        guarded([&] {
            V5String s;
            a.getObject(id, s);
        });
        guarded([&] {
            V5MemoryStream m;
            a.getObject(id, m);
        });
        guarded([&] {
            V5Exception e;
            a.getObject(id, e);
        });
        guarded([&] {
            V5TimeFormatter f;
            a.getObject(id, f);
        });
        if (depth < 3) {
            guarded([&] {
                a.pathInto(id);
                walkArchive(a, depth + 1);
                a.leave();
            });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Decoding is total, and its output re-encodes and decodes to itself.
    const std::u16string wide = utf8ToUtf16(bytes);
    if (utf8ToUtf16(utf16ToUtf8(wide)) != wide)
        __builtin_trap();

    {
        V5MemoryStream m;
        loadStream(m, data, size);
        guarded([&] {
            V5MemoryStream target;
            target.read(static_cast<V5Stream&>(m));
        });
        m.seek(0);
        guarded([&] {
            V5String s;
            s.read(m);
            V5Exception e;
            e.read(m);
            V5TimeFormatter f;
            f.read(m);
        });
    }
    {
        V5MemoryStream m;
        loadStream(m, data, size);
        guarded([&] {
            V5Archive a(m);
            walkArchive(a, 0);
            // Appending after a walk must also keep to the links' rules.
            a.putU32(7, 1);
            a.putObject(8, V5String(u"added"));
        });
    }
    {
        // The bytes as a runtime format, taken as UTF-16 code units.
        std::u16string fmt;
        for (size_t i = 0; i + 1 < size && fmt.size() < 512; i += 2)
            fmt.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        const V5String object(u"obj");
        const V5FormatArg args[] = {V5FormatArg(42),   V5FormatArg("text"),
                                    V5FormatArg(2.5),  V5FormatArg(object),
                                    V5FormatArg(u'c'), V5FormatArg(static_cast<const void*>(data))};
        std::u16string out;
        _v5_wstring_vformat(out, fmt, args);
        const V5TimeFormatter tf{V5String(fmt)};
        tf.formatTime(V5Time(PackedTime(2009, 3, 29, 13, 7, 5)));
    }
    return 0;
}
