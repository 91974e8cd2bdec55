#pragma once
// The bytes of a decoded picture as the pipeline and the screen view pass them on.
//
// A picture buffer is reserved at two bytes a pixel while a 4:2:0 picture fills one and a half. Growing a
// buffer leaves the new bytes unset, and a picture-sized buffer is mapped on its own (not carved from the
// heap, where it could land on memory touched before), so the part that no picture is written into is never
// touched and takes no memory. Whoever reads a picture reads only the bytes its decode wrote.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vorel {

// Blocks of 128 KiB and more are anonymous mappings of their own; smaller ones come from operator new.
// Elements are default-initialised: new bytes are left as they are.
void* allocatePictureBlock(std::size_t bytes);
void freePictureBlock(void* block, std::size_t bytes) noexcept;
// False in address-sanitizer builds, which keep every picture on the heap so that a step past one is caught.
bool picturesAreMapped();

template <class T>
struct PictureAllocator {
    using value_type = T;
    PictureAllocator() noexcept = default;
    template <class U>
    PictureAllocator(const PictureAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocatePictureBlock(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freePictureBlock(p, n * sizeof(T)); }

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const PictureAllocator<U>&) const noexcept {
        return true;
    }
};

using PictureBytes = std::vector<std::uint8_t, PictureAllocator<std::uint8_t>>;

} // namespace Vorel
