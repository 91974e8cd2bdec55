#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorel {

// ITU-T G.711 expansion, mu-law (-32124..32124) or A-law (-32256..32256): one payload byte per sample.
// Each law has its own constant table, so decoders of the two laws never disturb one another.
class V5G711 {
public:
    enum class Law { muLaw, aLaw };

    V5G711() = default;
    V5G711(const V5G711&) = delete;
    V5G711& operator=(const V5G711&) = delete;

    void open(Law law, std::uint32_t samplesPerFrame);
    // Decodes min(samples per frame, length, capacity) bytes; returns the samples written.
    std::size_t decode(const std::uint8_t* payload, std::size_t length, std::int16_t* out,
                       std::size_t capacity) const;

    Law law() const { return law_; }
    std::uint32_t samplesPerFrame() const { return samplesPerFrame_; }

    static std::int16_t expand(Law law, std::uint8_t code);

private:
    Law law_ = Law::muLaw;
    std::uint32_t samplesPerFrame_ = 800;
};

} // namespace Vorel
