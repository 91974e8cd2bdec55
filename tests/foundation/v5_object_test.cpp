/*
 * Tests the base object's exception routing and request protocol, and the exception classes with
 * their stored forms. invoke() runs a member function and hands whatever it throws to the matching
 * handler of the same object. request() reports its progress to an observer and turns a thrown
 * exception into a failure reply that the observer reads back. The small classes at the top stand
 * in for the two sides and record what reached them.
 */
#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Exception.h"
#include "foundation/v5/V5MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace Vorel;

namespace {

// Overrides the four handlers, each leaving its own prefix or word in routed, so a test can tell
// which one ran.
class Target : public V5Object {
public:
    std::string routed;
    void nothing() {}
    void throwsRange() { throw V5RangeException(V5String(u"r"), {0, 1, 2}); }
    void throwsString() { throw V5String(u"thrown text"); }
    void throwsStd() { throw std::out_of_range("K\xC3\xA4se"); }
    void throwsInt() { throw 42; }

    void onV5Exception(V5Exception& e) override { routed = "v5:" + e.toString().toNarrow(); }
    void onV5Object(V5Object& o) override { routed = "object:" + o.toString().toNarrow(); }
    void onStdException(std::exception& e) override { routed = std::string("std:") + e.what(); }
    void onUnknownException() override { routed = "unknown"; }
};

// Overrides no handler, so the defaults of V5Object take effect.
class Plain : public V5Object {
public:
    void throwsInt() { throw 42; }
};

// Answers a request in the way that mode selects: accepted, refused, or ended by an exception.
class Server : public V5Object {
public:
    enum Mode { accept, refuse, fail, writeUninitialised } mode = accept;
    bool handleRequest(V5Object*, V5MemoryStream& reply) override {
        switch (mode) {
        case accept:
            return true;
        case refuse:
            return false;
        case fail:
            throw V5Exception(V5String(u"busy"), 5);
        case writeUninitialised:
            // Expected to throw, so the return below it is not reached and the request counts as
            // failed.
            reply.writeU32(1); // the reply has no buffer yet
            return true;
        }
        return true;
    }
};

// Records each notification in order and decodes the exception carried by a failure reply.
class Observer : public V5Object {
public:
    std::vector<int> statuses;
    std::vector<int> ids;
    V5Exception failure;
    void notifyRequest(V5Object*, int id, int status, V5MemoryStream& reply) override {
        statuses.push_back(status);
        ids.push_back(id);
        if (status == requestFailed) {
            // The reply must arrive rewound, or read() would start behind the data.
            EXPECT_EQ(reply.tell(), 0u);
            failure.read(reply);
        }
    }
};

} // namespace

TEST(V5Object, InvokeRoutesEachKindOfException) {
    struct Case {
        void (Target::*fn)();
        bool result;
        const char* routed;
    };
    // The range case shows the order of the three values: minimum 0, maximum 1, offending value 2.
    const Case cases[] = {
        {&Target::nothing, true, ""},
        {&Target::throwsRange, false, "v5:\"r\", 2 in [0, 1]"},
        {&Target::throwsString, false, "object:thrown text"},
        {&Target::throwsStd, false, "std:K\xC3\xA4se"},
        {&Target::throwsInt, false, "unknown"},
    };
    for (const Case& c : cases) {
        // A fresh object per case keeps the text of one handler from passing for the next.
        Target t;
        EXPECT_EQ(t.invoke(c.fn), c.result);
        EXPECT_EQ(t.routed, c.routed);
    }
}

TEST(V5ObjectDeathTest, DefaultHandlersEndTheProcess) {
    // This style starts the test program again for the child instead of only forking, which also
    // works when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Plain p;
    EXPECT_DEATH(p.invoke(&Plain::throwsInt), "unhandled exception");
}

TEST(V5Object, RequestNotifiesItsObserver) {
    struct Case {
        Server::Mode mode;
        std::vector<int> statuses;
    };
    // Each request starts with status 1 and ends with 2 when accepted, 4 when refused or 5 when an
    // exception was thrown.
    const Case cases[] = {
        {Server::accept, {1, 2}},
        {Server::refuse, {1, 4}},
        {Server::fail, {1, 5}},
        {Server::writeUninitialised, {1, 5}},
    };
    for (const Case& c : cases) {
        Server s;
        s.mode = c.mode;
        Observer o;
        s.request(17, nullptr, &o);
        EXPECT_EQ(o.statuses, c.statuses);
        // Every notification must carry the id given to request().
        EXPECT_EQ(o.ids, std::vector<int>(c.statuses.size(), 17));
        if (c.mode == Server::fail) {
            EXPECT_EQ(o.failure.message().toNarrow(), "busy");
            EXPECT_EQ(o.failure.code(), 5);
        }
        // The error raised inside the stream travels the same way as one thrown by the handler
        // itself.
        if (c.mode == Server::writeUninitialised) {
            EXPECT_EQ(o.failure.message().toNarrow(), "MemoryStream::reallocIfNeeded()");
        }
    }
    Server quiet;
    quiet.mode = Server::fail;
    quiet.request(1, nullptr, nullptr); // without an observer the failure is only absorbed
}

TEST(V5Object, Defaults) {
    Plain p;
    EXPECT_EQ(p.clone(), nullptr);
    EXPECT_EQ(p.hashCode(), 0);
    EXPECT_TRUE(p.toString().empty());
}

TEST(V5Exception, CopiesPrintTheirOwnValues) {
    V5RangeException original(V5String(u"MemoryStream"), {0, 31, 40});
    const V5RangeException copy = original;
    // Overwrites the source after copying. A copy that still pointed at the source's values would
    // now print 3 in [1, 2].
    original = V5RangeException(V5String(u"other"), {1, 2, 3});
    EXPECT_EQ(copy.toString().toNarrow(), "\"MemoryStream\", 40 in [0, 31]");
    // detail() points into the object itself, so copying and cloning have to aim it at the new
    // object's own values.
    EXPECT_EQ(copy.detail(), &copy.range());
    auto cloned = copy.clone();
    auto* c = dynamic_cast<V5RangeException*>(cloned.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->detail(), &c->range());
    EXPECT_EQ(c->toString().toNarrow(), "\"MemoryStream\", 40 in [0, 31]");

    const V5BadAllocException bad(V5String(u"V5MemoryStream::init()"), 4000000000u);
    const V5BadAllocException badCopy(bad);
    EXPECT_EQ(badCopy.toString().toNarrow(), "\"V5MemoryStream::init()\", allocSize=4000000000");
    // Here detail() leads to the requested size, an unsigned 32-bit number; 4000000000 would not
    // fit a signed one.
    EXPECT_EQ(*static_cast<const uint32_t*>(badCopy.detail()), 4000000000u);
    EXPECT_NE(badCopy.detail(), bad.detail());
}

TEST(V5Exception, BaseTextPrintsTheDetailAsAPointer) {
    const V5Exception plain(V5String(u"V5Archive::pathInto"), 4);
    // "(nil)" is how glibc prints a null pointer.
    EXPECT_EQ(plain.toString().toNarrow(), "\"V5Archive::pathInto\", 4, (nil)");
    const V5RangeException range(V5String(u"x"), {0, 1, 2});
    char expected[64];
    std::snprintf(expected, sizeof expected, "\"x\", 0, %p", range.detail());
    // The qualified call bypasses the override in V5RangeException and so shows the base text,
    // with code 0 and the address of the range.
    EXPECT_EQ(range.V5Exception::toString().toNarrow(), expected);
}

TEST(V5Exception, StreamAndArchiveForms) {
    const V5Exception e(V5String("Kan\xC3\xA4l"), -3);
    V5MemoryStream m;
    // The exception takes 12 bytes, more than the 8 given here, so the stream also has to grow.
    m.init(8, true, 0);
    e.write(m);
    // A two-byte length, low byte first, counts UTF-8 bytes: six for five characters. The text
    // follows without a terminator, then -3 as four bytes, low byte first.
    const uint8_t expected[] = {6, 0, 'K', 'a', 'n', 0xC3, 0xA4, 'l', 0xFD, 0xFF, 0xFF, 0xFF};
    // Fatal, so that memcmp() below does not read past a shorter stream.
    ASSERT_EQ(m.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(m.data(), expected, sizeof expected), 0);
    // Writing left the position at the end, and reading starts from the current position.
    m.seek(0);
    V5Exception back;
    back.read(m);
    EXPECT_EQ(back.toString(), e.toString());

    // The range values are not part of the stored forms.
    V5MemoryStream a;
    a.init(8, true, 0);
    V5Archive archive(a);
    archive.putObject(1, V5RangeException(V5String(u"r"), {4, 5, 6}));
    V5Exception loaded;
    // A new archive over the same stream finds the object by its id. It is loaded into the base
    // class, which has room for the message and code only.
    ASSERT_TRUE(V5Archive(a).getObject(1, loaded));
    EXPECT_EQ(loaded.message().toNarrow(), "r");
    EXPECT_EQ(loaded.code(), 0);
}
