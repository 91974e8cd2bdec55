#pragma once
// Picture buffers for every libavcodec video decoder of the process, in place of each context's own pool.
//
// A context's own pool keeps, for the context's whole life, as many pictures as it ever held at once: with
// one reference picture that is two a camera, the second one idle between decodes. With 32 cameras that is
// 32 idle D1 pictures. Here the idle buffers are shared: a decode takes any idle buffer of its size, and
// at most kKeepIdle idle buffers are kept in all (the rest go back to the system), so the pictures held
// are the decoders' references plus the few decodes under way.
//
// Thread-safe: decoders on several threads take and release buffers at once; a buffer may be released on
// any thread, also after its decoder context was closed.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
}

namespace Vorel::codec {

class AvPicturePool {
public:
    static constexpr std::size_t kKeepIdle = 8;

    struct Counts {
        std::size_t inUse = 0; // buffers handed out and not yet released
        std::size_t idle = 0;  // released buffers kept for the next decode
        std::size_t made = 0;  // buffers allocated since the process started
    };

    // The process's pool; it is never destroyed, so a buffer released at exit still finds it.
    static AvPicturePool& shared();

    // AVCodecContext::get_buffer2 over the shared pool: the frame's planes in one buffer, laid out as
    // libavcodec's own allocator lays them out (its alignment of sizes and rows). Decoders that do not take
    // buffers of the caller's (no direct rendering) get libavcodec's default.
    static int getBuffer2(AVCodecContext* context, AVFrame* frame, int flags);

    // A buffer of at least bytes (64-byte aligned), zeroed when newly made; null without memory.
    AVBufferRef* take(std::size_t bytes);

    Counts counts() const;

    AvPicturePool(const AvPicturePool&) = delete;
    AvPicturePool& operator=(const AvPicturePool&) = delete;

private:
    AvPicturePool() = default;
    static void release(void* opaque, std::uint8_t* data);
    void giveBack(std::uint8_t* block, std::size_t bytes);

    struct Idle {
        std::uint8_t* block; // from av_malloc, the buffer's data after a header that holds its size
        std::size_t bytes;
    };

    mutable std::mutex mutex_;
    std::vector<Idle> idle_; // under mutex_; the most recently released last
    std::size_t inUse_ = 0;  // under mutex_
    std::size_t made_ = 0;   // under mutex_
};

} // namespace Vorel::codec
