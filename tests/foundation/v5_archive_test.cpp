/*
 * Checks an archive that stores a tree of numbered items in a memory stream, comparing it with
 * bytes laid out by hand so that reader and writer are not only tested against each other. An
 * archive keeps a current node: pathInto() and leave() move it, and the get and put calls look up
 * ids among that node's children. Failures arrive as exceptions whose codes codeThrown() turns
 * into plain numbers. Later tests feed in damaged links and lengths, which must end in an error
 * and not in a loop or an overrun.
 */
#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Exception.h"
#include "foundation/v5/V5MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Vorel;

namespace {

// Little-endian archive bytes laid out by hand, independent of the writer.
struct Bytes {
    std::string b;
    // Writes the ten-byte header. Offsets count from the start of the stream, and a next of 0 ends
    // the chain of siblings. The last field is the offset of the first child for a node (type 0)
    // and the payload length for a leaf.
    Bytes& item(uint8_t id, uint8_t type, uint32_t next, uint32_t node) {
        b.push_back(static_cast<char>(id));
        b.push_back(static_cast<char>(type));
        u32(next);
        u32(node);
        return *this;
    }
    Bytes& u32(uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b.push_back(static_cast<char>(v >> (8 * k)));
        return *this;
    }
    Bytes& u16(uint16_t v) {
        b.push_back(static_cast<char>(v));
        b.push_back(static_cast<char>(v >> 8));
        return *this;
    }
    Bytes& raw(std::string_view s) {
        b.append(s);
        return *this;
    }
};

void load(V5MemoryStream& m, const std::string& bytes) {
    m.init(static_cast<uint32_t>(bytes.size() + 1), true, 0);
    m.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string contents(const V5MemoryStream& m) {
    return std::string(reinterpret_cast<const char*>(m.data()), m.size());
}

// An object with a 16-bit item and a blob.
class Pair : public V5Object {
public:
    uint16_t number = 0;
    std::string text;
    void save(V5Archive& a) const override {
        a.putU16(1, number);
        a.putBlob(2, text.data(), static_cast<uint32_t>(text.size()));
    }
    void load(V5Archive& a) override {
        a.getU16(1, number);
        // getBlob() fills memory the caller provides and the length must match the stored one, so
        // this class can load only texts of three bytes.
        text.assign(3, '\0');
        a.getBlob(2, text.data(), 3);
    }
};

class Empty : public V5Object {};

// root { 1: u32 0x01020304, 2: node { 1: u16 7, 2: blob "abc" }, 3: i32 -5 }
std::string sampleTree() {
    Bytes t;
    t.item(1, 0, 0, 10);                               // root at 0
    // The next sibling starts after the header and payload: 10 + 10 + 4 = 24. In the same way the
    // blob at 46 ends at 46 + 10 + 3 = 59, where the root's third child begins.
    t.item(1, 7, 24, 4).u32(0x01020304);               // at 10
    t.item(2, 0, 59, 34);                              // at 24
    t.item(1, 5, 46, 2).u16(7);                        // at 34
    t.item(2, 12, 0, 3).raw("abc");                    // at 46
    t.item(3, 6, 0, 4).u32(static_cast<uint32_t>(-5)); // at 59
    return t.b;
}

int codeThrown(const std::function<void()>& fn) {
    try {
        // A range error gives -2 and no exception gives -1, so neither can be taken for one of the
        // codes expected here.
        fn();
    } catch (const V5RangeException&) {
        return -2;
    } catch (const V5Exception& e) {
        return e.code();
    }
    return -1;
}

class Recorder : public V5ArchiveObserver {
public:
    std::string log;
    void itemAdded(V5Archive&, uint8_t id) override { log += "+" + std::to_string(id); }
    void itemChanged(V5Archive&, uint8_t id) override { log += "~" + std::to_string(id); }
};

} // namespace

TEST(V5Archive, WalksAHandMadeTree) {
    V5MemoryStream m;
    load(m, sampleTree());
    V5Archive a(m);
    uint32_t u = 0;
    int32_t i = 0;
    ASSERT_TRUE(a.getU32(1, u));
    EXPECT_EQ(u, 0x01020304u);
    ASSERT_TRUE(a.getI32(3, i));
    EXPECT_EQ(i, -5);
    EXPECT_FALSE(a.getU32(4, u));
    Pair p;
    ASSERT_TRUE(a.getObject(2, p));
    EXPECT_EQ(p.number, 7);
    EXPECT_EQ(p.text, "abc");
    // Ids are local to a node: item 1 is a 32-bit value in the root but a 16-bit one in here.
    a.pathInto(2);
    uint16_t v = 0;
    ASSERT_TRUE(a.getU16(1, v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(a.getI32(3, i)); // item 3 belongs to the root
    a.leave();
    a.leave(); // leaving the root does nothing
    EXPECT_TRUE(a.getI32(3, i));
}

TEST(V5Archive, WriterProducesTheSameLayout) {
    V5MemoryStream m;
    m.init(16, true, 0);
    Recorder rec;
    V5Archive a(m, &rec);
    a.putU32(1, 0x01020304);
    Pair p;
    p.number = 7;
    p.text = "abc";
    a.putObject(2, p);
    a.putI32(3, -5);
    EXPECT_EQ(contents(m), sampleTree());
    // A node is reported after its contents: the middle +1+2 comes from the fields of p, and the
    // +2 after it from the object itself.
    EXPECT_EQ(rec.log, "+1+1+2+2+3");

    // Writing an existing leaf again overwrites it in place.
    const uint32_t size = m.size();
    a.putU32(1, 0xCAFEF00D);
    a.putI32(3, 9);
    p.number = 8;
    a.putObject(2, p);
    EXPECT_EQ(m.size(), size);
    EXPECT_EQ(rec.log, "+1+1+2+2+3~1~3~1~2~2");
    uint32_t u = 0;
    ASSERT_TRUE(V5Archive(m).getU32(1, u));
    EXPECT_EQ(u, 0xCAFEF00Du);
}

TEST(V5Archive, AppendsAfterReopeningFindTheLastChild) {
    V5MemoryStream m;
    load(m, sampleTree());
    {
        V5Archive a(m);
        a.putU16(9, 99);
    }
    // This archive knows of item 9 only through the stream, so the append must have linked it
    // behind item 3, the former end of the chain.
    V5Archive b(m);
    uint16_t v = 0;
    ASSERT_TRUE(b.getU16(9, v));
    EXPECT_EQ(v, 99);
    int32_t i = 0;
    EXPECT_TRUE(b.getI32(3, i));
}

TEST(V5Archive, TypeSizeAndPathErrors) {
    V5MemoryStream m;
    load(m, sampleTree());
    V5Archive a(m);
    int32_t i = 0;
    char buf[8];
    EXPECT_EQ(codeThrown([&] { a.getI32(1, i); }), 6); // an unsigned item read as signed
    // The length of 4 fits the stored item, so only the type can be wrong.
    EXPECT_EQ(codeThrown([&] { a.getBlob(1, buf, 4); }), 6);
    EXPECT_EQ(codeThrown([&] { a.putU16(1, 1); }), 6);
    EXPECT_EQ(codeThrown([&] { a.pathInto(1); }), 6); // a leaf is not a node
    EXPECT_EQ(codeThrown([&] { a.pathInto(7); }), 4); // no such child
    EXPECT_EQ(codeThrown([&] {
                  a.pathInto(2);
                  a.pathInto(1);
              }),
              6);
    // The first step into node 2 had already succeeded. Without going back, the next pathInto(2)
    // would meet the blob with id 2 inside that node and give 6 instead of 7.
    a.leave();
    EXPECT_EQ(codeThrown([&] {
                  a.pathInto(2);
                  a.getBlob(2, buf, 4);
              }),
              7); // blob of 3 bytes
    a.leave();

    // A node without children.
    V5MemoryStream e;
    e.init(16, true, 0);
    V5Archive b(e);
    b.putObject(1, Empty());
    V5Archive c(e);
    c.pathInto(1);
    EXPECT_EQ(codeThrown([&] { c.pathInto(5); }), 4);
    V5MemoryStream empty;
    empty.init(8, true, 0);
    // An empty stream can be opened; only the search for a child fails.
    V5Archive d(empty);
    EXPECT_EQ(codeThrown([&] { d.pathInto(1); }), 4);
}

TEST(V5Archive, DamagedLinksAreErrorsNotLoops) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Links may only lead forward, to a place with room for a whole header. In the fourth row the
    // stream has 28 bytes, so a header at 20 would end at 30. In the last, 0xFFFFFFFC + 10 wraps
    // to 6 in 32 bits and would look as if it fitted.
    const Case cases[] = {
        {"next points at itself", Bytes().item(1, 0, 0, 10).item(1, 7, 10, 4).u32(1).b},
        {"next points back", Bytes().item(1, 0, 0, 10).item(1, 7, 24, 4).u32(1).item(2, 7, 10, 4).u32(2).b},
        {"next points past the end", Bytes().item(1, 0, 0, 10).item(1, 7, 4000, 4).u32(1).b},
        {"next leaves no room for a header",
         Bytes().item(1, 0, 0, 10).item(1, 7, 20, 4).u32(1).raw("xxxx").b},
        {"first child points back", Bytes().item(1, 0, 0, 10).item(1, 0, 0, 5).b},
        {"first child past the end", Bytes().item(1, 0, 0, 0xFFFFFFF0u).b},
        {"next wraps", Bytes().item(1, 0, 0, 10).item(1, 7, 0xFFFFFFFCu, 4).u32(1).b},
    };
    for (const Case& c : cases) {
        V5MemoryStream m;
        load(m, c.bytes);
        int code = -1;
        try {
            V5Archive a(m);
            uint32_t v = 0;
            a.getU32(3, v); // walks the whole chain
            a.pathInto(1);
            a.getU32(3, v);
        } catch (const V5Exception& e) {
            code = e.code();
        }
        EXPECT_EQ(code, 6) << c.what;
    }
}

TEST(V5Archive, LeafPayloadMustLieInsideTheStream) {
    V5MemoryStream m;
    load(m, Bytes().item(1, 0, 0, 10).item(1, 12, 0, 0x7FFFFFFF).raw("short").b);
    V5Archive a(m);
    std::vector<char> buf(8);
    // The length asked for equals the one stored, so comparing the two finds nothing wrong; the
    // payload has to be measured against the end of the stream.
    EXPECT_EQ(codeThrown([&] { a.findItem(1, V5Archive::typeBlob, 0x7FFFFFFF); }), 6);
    // A memory stream loading from it checks the blob before making room for it.
    V5MemoryStream m2;
    load(m2,
         Bytes().item(1, 0, 0, 10).item(1, 7, 24, 4).u32(0x7FFFFFFF).item(2, 12, 0, 0x7FFFFFFF).raw("xy").b);
    V5MemoryStream target;
    V5Archive b(m2);
    EXPECT_EQ(codeThrown([&] { target.load(b); }), 6);
    EXPECT_FALSE(target.isOpen());
}

TEST(V5Archive, OpeningChecksTheRoot) {
    // The first input is shorter than a header, and the second is a complete item but a leaf,
    // while the root has to be a node.
    for (const std::string& bytes : {std::string("abc"), Bytes().item(1, 7, 0, 4).u32(0).b}) {
        V5MemoryStream m;
        load(m, bytes);
        EXPECT_EQ(codeThrown([&] { V5Archive a(m); }), 6);
    }
}
