#pragma once

namespace Vorel {

// Process-wide file-system object created with the file pool and deleted at shutdown. It has no
// operations; it exists so that its lifetime brackets the pool's.
class IFileSystem {
public:
    virtual ~IFileSystem() = default;
};

} // namespace Vorel
