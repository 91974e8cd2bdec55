#pragma once

// A tree of identified, typed items kept in a V5Stream, through which base-library objects save and
// load themselves. Each item is a 10-byte header (id, type, next sibling, first child or payload
// size) followed by its payload. Every link is checked before it is followed: it must point forward
// and lie inside the stream, so a damaged archive can neither loop nor send a read outside it.

#include <cstdint>
#include <optional>
#include <vector>

namespace Vorel {

class V5Archive;
class V5Object;
class V5Stream;

class V5ArchiveObserver {
public:
    virtual ~V5ArchiveObserver() = default;
    virtual void itemAdded(V5Archive& archive, uint8_t id) = 0;
    virtual void itemChanged(V5Archive& archive, uint8_t id) = 0;
};

class V5Archive {
public:
    enum ItemType : uint8_t { typeNode = 0, typeU16 = 5, typeI32 = 6, typeU32 = 7, typeBlob = 12 };
    static constexpr uint32_t headerSize = 10;

    // Error codes of the V5Exception the walkers throw.
    static constexpr int errorNoSuchNode = 4;
    static constexpr int errorBadItem = 6; // other type, a non-node entered, or a damaged link
    static constexpr int errorBadSize = 7;

    struct Header {
        uint8_t id = 0;
        uint8_t type = typeNode;
        uint32_t next = 0;
        uint32_t node = 0; // nodes: first child position (0 none); leaves: payload size
    };

    // Opens the archive kept in stream: an empty stream gets a root node at position 0; otherwise the
    // root node is read from position 0.
    explicit V5Archive(V5Stream& stream, V5ArchiveObserver* observer = nullptr);

    // Looks among the current node's children for id; true with the stream at its payload.
    bool findItem(uint8_t id, uint8_t type, uint32_t size);

    bool getU16(uint8_t id, uint16_t& value);
    bool getI32(uint8_t id, int32_t& value);
    bool getU32(uint8_t id, uint32_t& value);
    bool getBlob(uint8_t id, void* destination, uint32_t size);
    void putU16(uint8_t id, uint16_t value);
    void putI32(uint8_t id, int32_t value);
    void putU32(uint8_t id, uint32_t value);
    void putBlob(uint8_t id, const void* source, uint32_t size);

    void putObject(uint8_t id, const V5Object& object);
    bool getObject(uint8_t id, V5Object& object);

    void pathInto(uint8_t id);
    void leave();

    V5Stream& stream() { return stream_; }
    std::size_t depth() const { return open_.size(); }

private:
    struct Entry {
        uint32_t position = 0;
        Header header;
    };

    Header readHeader(uint32_t position, const char* where);
    void writeHeader(uint32_t position, const Header& h);
    // Checks that a link read from the archive may be followed from position from.
    void checkLink(uint32_t from, uint32_t to, const char* where) const;
    // Finds the child with id of the current node; false when there is none. Fills entry.
    bool findChild(uint8_t id, Entry& entry, const char* where);
    bool getBlobOfType(uint8_t id, uint8_t type, void* destination, uint32_t size);
    void putLeaf(uint8_t id, uint8_t type, const void* payload, uint32_t size);
    uint32_t append(uint8_t id, uint8_t type, const void* payload, uint32_t size);

    V5Stream& stream_;
    V5ArchiveObserver* observer_;
    std::vector<Entry> open_;
    std::optional<Entry> lastChild_; // the current node's last child, when known
};

} // namespace Vorel
