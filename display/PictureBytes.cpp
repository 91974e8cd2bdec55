#include "display/PictureBytes.h"

#include <sys/mman.h>

namespace Vorel {

namespace {

// A small picture's buffer (below a CIF picture's) is not worth a mapping of its own.
constexpr std::size_t kMapped = 128 * 1024;

// The address sanitizer watches heap blocks, not mappings.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapPictures = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapPictures = false;
#else
constexpr bool kMapPictures = true;
#endif
#else
constexpr bool kMapPictures = true;
#endif

bool mapped(std::size_t bytes) {
    return kMapPictures && bytes >= kMapped;
}

} // namespace

bool picturesAreMapped() {
    return kMapPictures;
}

void* allocatePictureBlock(std::size_t bytes) {
    if (!mapped(bytes))
        return ::operator new(bytes);
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void freePictureBlock(void* block, std::size_t bytes) noexcept {
    if (!block)
        return;
    if (!mapped(bytes))
        ::operator delete(block);
    else
        munmap(block, bytes);
}

} // namespace Vorel
