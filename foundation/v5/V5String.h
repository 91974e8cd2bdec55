#pragma once

// The base library's wide string: UTF-16 code units, whose narrow form is always UTF-8.

#include "foundation/v5/V5Format.h"
#include "foundation/v5/V5Object.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Vorel {

class V5String : public V5Object {
public:
    // Count value of substring() meaning "up to the end".
    static constexpr uint32_t toEnd = 0xFFFFFFFFu;
    // Longest UTF-8 form that save() and write() can store (their length field is 16 bits).
    static constexpr std::size_t maxStoredBytes = 0xFFFF;

    V5String() = default;
    V5String(const V5String& other) = default;
    V5String(V5String&& other) noexcept = default;
    V5String(const char16_t* text);
    V5String(std::u16string text) : text_(std::move(text)) {}
    // From narrow (UTF-8) text; ill-formed bytes become U+FFFD.
    explicit V5String(const char* utf8);
    explicit V5String(std::string_view utf8);
    ~V5String() override = default;

    V5String& operator=(const V5String& other) = default;
    V5String& operator=(V5String&& other) noexcept = default;

    // Take narrow text; the text ends at its first NUL.
    void assignUtf8(const char* utf8);
    void assignNarrow(const std::string& narrow);
    // The UTF-8 form, up to the first NUL.
    std::string toNarrow() const;

    // count characters from start (toEnd: the rest). Throws V5RangeException when start is not inside
    // the text or the range runs past its end.
    V5String substring(uint32_t start, uint32_t count = toEnd) const;

    // This string becomes the format expanded over the arguments (printf-like; "%@" places an
    // object's text). Formats must be literals.
    template <class... Args>
    V5String& format(V5FormatString fmt, const Args&... args) {
        const V5FormatArg list[] = {V5FormatArg(args)..., V5FormatArg()};
        _v5_wstring_vformat(text_, fmt.text, std::span<const V5FormatArg>(list, sizeof...(Args)));
        return *this;
    }

    const std::u16string& str() const { return text_; }
    uint32_t length() const { return static_cast<uint32_t>(text_.size()); }
    bool empty() const { return text_.empty(); }
    void clear() { text_.clear(); }
    bool operator==(const V5String& other) const { return text_ == other.text_; }

    std::unique_ptr<V5Object> clone() const override;
    void save(V5Archive& archive) const override;
    void load(V5Archive& archive) override;
    void write(V5Stream& stream) const override;
    void read(V5Stream& stream) override;
    int hashCode() const override;
    V5String toString() const override;

private:
    std::string storedForm(const char* where) const;

    std::u16string text_;
};

V5String concatV5String(const V5String& a, const V5String& b);

} // namespace Vorel
