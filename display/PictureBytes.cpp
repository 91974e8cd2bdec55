#include "display/PictureBytes.h"

#include <sys/mman.h>

namespace Vorel {

namespace {

// A small picture's buffer (below a CIF picture's) is not worth a mapping of its own.
constexpr std::size_t kMapped = 128 * 1024;

} // namespace

void* allocatePictureBlock(std::size_t bytes) {
    if (bytes < kMapped)
        return ::operator new(bytes);
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void freePictureBlock(void* block, std::size_t bytes) noexcept {
    if (!block)
        return;
    if (bytes < kMapped)
        ::operator delete(block);
    else
        munmap(block, bytes);
}

} // namespace Vorel
