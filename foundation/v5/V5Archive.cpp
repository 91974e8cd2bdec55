/*
 * Stores a tree of typed items, found by one-byte ids, in a stream. Siblings form a chain through
 * next, and a node points to its first child; new items go to the end of the stream and are then
 * linked in. open_ is the path of entered nodes, with the root at the bottom, and searches and
 * additions work on its last entry. putObject() and getObject() enter a node, let the object save
 * or load itself through this same archive, and leave again. lastChild_ remembers the tail of the
 * current chain and must be dropped whenever the current node changes.
 */
#include "foundation/v5/V5Archive.h"

#include "foundation/v5/V5Exception.h"
#include "foundation/v5/V5Object.h"
#include "foundation/v5/V5Stream.h"

namespace Vorel {

namespace {

void storeInt(uint8_t* p, uint32_t v, int n, bool big) {
    // Shifts work on the value, so the host's byte order does not matter. For 0x1234 in two bytes,
    // big gives 12 34 and little gives 34 12.
    for (int k = 0; k < n; ++k)
        p[big ? n - 1 - k : k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t loadInt(const uint8_t* p, int n, bool big) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k)
        v |= uint32_t{p[big ? n - 1 - k : k]} << (8 * k);
    return v;
}

[[noreturn]] void fail(const char* where, int code) {
    throw V5Exception(V5String(where), code);
}

} // namespace

V5Archive::V5Archive(V5Stream& stream, V5ArchiveObserver* observer) : stream_(stream), observer_(observer) {
    Entry root;
    // An empty stream gets a root header at position 0. Otherwise the item found there must be a
    // node, or the constructor throws.
    if (stream_.size() == 0) {
        root.header.id = 1;
        writeHeader(0, root.header);
    } else {
        if (stream_.size() < headerSize)
            fail("V5Archive::V5Archive()", errorBadItem);
        root.header = readHeader(0, "V5Archive::V5Archive()");
        if (root.header.type != typeNode)
            fail("V5Archive::V5Archive()", errorBadItem);
    }
    open_.push_back(root);
}

V5Archive::Header V5Archive::readHeader(uint32_t position, const char* where) {
    // Summed in 64 bits, as a position near the 32-bit limit would wrap and pass the check.
    if (uint64_t{position} + headerSize > stream_.size())
        fail(where, errorBadItem);
    uint8_t b[headerSize];
    stream_.seek(position);
    stream_.read(b, headerSize);
    const bool big = stream_.byteOrder() == V5Stream::bigEndian;
    Header h;
    h.id = b[0];
    h.type = b[1];
    h.next = loadInt(b + 2, 4, big);
    // node has two meanings: for a node it is the position of the first child, 0 meaning none; for
    // other types it is the payload size. Zero can mean "none" because position 0 belongs to the
    // root.
    h.node = loadInt(b + 6, 4, big);
    return h;
}

void V5Archive::writeHeader(uint32_t position, const Header& h) {
    uint8_t b[headerSize];
    const bool big = stream_.byteOrder() == V5Stream::bigEndian;
    b[0] = h.id;
    b[1] = h.type;
    storeInt(b + 2, h.next, 4, big);
    storeInt(b + 6, h.node, 4, big);
    stream_.seek(position);
    stream_.write(b, headerSize);
}

void V5Archive::checkLink(uint32_t from, uint32_t to, const char* where) const {
    // Links must point forward. Each step of a chain thus moves towards the end of the stream, and
    // a damaged archive cannot send the search round in a loop.
    if (to <= from || uint64_t{to} + headerSize > stream_.size())
        fail(where, errorBadItem);
}

bool V5Archive::findChild(uint8_t id, Entry& entry, const char* where) {
    const Entry& current = open_.back();
    if (current.header.node == 0)
        return false;
    checkLink(current.position, current.header.node, where);
    uint32_t position = current.header.node;
    for (;;) {
        const Header h = readHeader(position, where);
        if (h.id == id) {
            entry = {position, h};
            return true;
        }
        if (h.next == 0) {
            // A failed search has reached the tail anyway; keeping it spares append() a second
            // walk.
            lastChild_ = Entry{position, h};
            return false;
        }
        checkLink(position, h.next, where);
        position = h.next;
    }
}

// On success the stream stands at the first payload byte, and callers read or write there at once.
// A missing id returns false, while an id present with another type or size throws. For nodes size
// is not looked at.
bool V5Archive::findItem(uint8_t id, uint8_t type, uint32_t size) {
    static const char* const where = "V5Archive::findItem()";
    Entry e;
    if (!findChild(id, e, where))
        return false;
    if (e.header.type != type)
        fail(where, errorBadItem);
    if (type != typeNode) {
        if (e.header.node != size)
            fail(where, errorBadSize);
        if (uint64_t{e.position} + headerSize + size > stream_.size())
            fail(where, errorBadItem);
    }
    stream_.seek(e.position + headerSize);
    return true;
}

uint32_t V5Archive::append(uint8_t id, uint8_t type, const void* payload, uint32_t size) {
    static const char* const where = "V5Archive::append()";
    const uint32_t p = stream_.size();
    Header h;
    h.id = id;
    h.type = type;
    h.node = type == typeNode ? 0 : size;
    // The item is written completely before anything links to it, so an exception from these
    // writes leaves the existing chain as it was. The payload relies on the stream standing right
    // after the header.
    writeHeader(p, h);
    if (size > 0)
        stream_.write(payload, size);

    Entry& current = open_.back();
    if (current.header.node != 0) {
        // putLeaf() and putObject() come here after a failed search, which has set lastChild_ if
        // the node has children; the walk covers the case where it is empty.
        if (!lastChild_) {
            uint32_t position = current.header.node;
            checkLink(current.position, position, where);
            Header last = readHeader(position, where);
            while (last.next != 0) {
                checkLink(position, last.next, where);
                position = last.next;
                last = readHeader(position, where);
            }
            lastChild_ = Entry{position, last};
        }
        lastChild_->header.next = p;
        writeHeader(lastChild_->position, lastChild_->header);
    } else {
        // The first child changes the node's own header. The copy in open_ is updated along with
        // the stream, since later searches start from that copy.
        current.header.node = p;
        writeHeader(current.position, current.header);
    }
    lastChild_ = Entry{p, h};
    return p;
}

void V5Archive::putLeaf(uint8_t id, uint8_t type, const void* payload, uint32_t size) {
    // An existing item is overwritten in place, which works because findItem() has insisted on the
    // same type and size; a blob cannot change its length this way.
    if (findItem(id, type, size)) {
        if (size > 0)
            stream_.write(payload, size);
        if (observer_)
            observer_->itemChanged(*this, id);
        return;
    }
    append(id, type, payload, size);
    if (observer_)
        observer_->itemAdded(*this, id);
}

bool V5Archive::getU16(uint8_t id, uint16_t& value) {
    // Bytes are read into a local buffer first, so value keeps its old content when the item is
    // missing.
    uint8_t b[2];
    if (!getBlobOfType(id, typeU16, b, 2))
        return false;
    value = static_cast<uint16_t>(loadInt(b, 2, stream_.byteOrder() == V5Stream::bigEndian));
    return true;
}

bool V5Archive::getI32(uint8_t id, int32_t& value) {
    uint8_t b[4];
    if (!getBlobOfType(id, typeI32, b, 4))
        return false;
    value = static_cast<int32_t>(loadInt(b, 4, stream_.byteOrder() == V5Stream::bigEndian));
    return true;
}

bool V5Archive::getU32(uint8_t id, uint32_t& value) {
    uint8_t b[4];
    if (!getBlobOfType(id, typeU32, b, 4))
        return false;
    value = loadInt(b, 4, stream_.byteOrder() == V5Stream::bigEndian);
    return true;
}

bool V5Archive::getBlob(uint8_t id, void* destination, uint32_t size) {
    return getBlobOfType(id, typeBlob, destination, size);
}

bool V5Archive::getBlobOfType(uint8_t id, uint8_t type, void* destination, uint32_t size) {
    if (!findItem(id, type, size))
        return false;
    if (size > 0)
        stream_.read(destination, size);
    return true;
}

void V5Archive::putU16(uint8_t id, uint16_t value) {
    uint8_t b[2];
    storeInt(b, value, 2, stream_.byteOrder() == V5Stream::bigEndian);
    putLeaf(id, typeU16, b, 2);
}

void V5Archive::putI32(uint8_t id, int32_t value) {
    uint8_t b[4];
    // The cast keeps the bit pattern: -2 is stored as FFFFFFFE, and getI32() casts it back.
    storeInt(b, static_cast<uint32_t>(value), 4, stream_.byteOrder() == V5Stream::bigEndian);
    putLeaf(id, typeI32, b, 4);
}

void V5Archive::putU32(uint8_t id, uint32_t value) {
    uint8_t b[4];
    storeInt(b, value, 4, stream_.byteOrder() == V5Stream::bigEndian);
    putLeaf(id, typeU32, b, 4);
}

void V5Archive::putBlob(uint8_t id, const void* source, uint32_t size) {
    putLeaf(id, typeBlob, source, size);
}

void V5Archive::putObject(uint8_t id, const V5Object& object) {
    // An existing node is entered again, not emptied: children that save() does not put this time
    // keep their old values.
    const bool existed = findItem(id, typeNode, 0);
    if (!existed)
        append(id, typeNode, nullptr, 0);
    pathInto(id);
    try {
        object.save(*this);
    } catch (...) {
        // Without this an exception would leave the child open, and the caller's next items would
        // go into the wrong node. What save() had already written stays.
        leave();
        throw;
    }
    leave();
    // Told after leave(), so the observer sees the archive back at the parent node.
    if (observer_) {
        if (existed)
            observer_->itemChanged(*this, id);
        else
            observer_->itemAdded(*this, id);
    }
}

bool V5Archive::getObject(uint8_t id, V5Object& object) {
    if (!findItem(id, typeNode, 0))
        return false;
    pathInto(id);
    try {
        object.load(*this);
    } catch (...) {
        leave();
        throw;
    }
    leave();
    return true;
}

void V5Archive::pathInto(uint8_t id) {
    static const char* const where = "V5Archive::pathInto";
    Entry e;
    if (!findChild(id, e, where))
        fail(where, errorNoSuchNode);
    if (e.header.type != typeNode)
        fail(where, errorBadItem);
    open_.push_back(e);
    // The remembered tail belongs to the parent. Its header copy could also be this very node
    // without its children, and writing that back later would lose them.
    lastChild_.reset();
}

void V5Archive::leave() {
    // The root is never popped, so open_.back() is valid at all times.
    if (open_.size() > 1)
        open_.pop_back();
    lastChild_.reset();
}

} // namespace Vorel
