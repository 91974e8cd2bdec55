#pragma once

// The base library's printf-like formatter over UTF-16 text. Arguments are passed type-safely
// (V5FormatArg), so a directive without a matching argument cannot read past the list: it is copied
// to the output as it stands, as are directives this formatter does not know.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace Vorel {

class V5Object;

// A format text that can only be built from a string literal, so that no table or data text is
// ever used as a format.
struct V5FormatString {
    template <std::size_t N>
    consteval V5FormatString(const char16_t (&s)[N]) : text(s, N - 1) {}
    std::u16string_view text;
};

// One formatter argument with its kind.
class V5FormatArg {
public:
    enum class Kind { none, integer, real, narrowChar, wideChar, narrowText, wideText, pointer, object };

    V5FormatArg() = default;
    template <std::integral T>
    V5FormatArg(T v)
        : kind_(Kind::integer), int_(static_cast<int64_t>(v)), unsigned_(std::is_unsigned_v<T>) {}
    template <class T>
    requires std::is_enum_v<T> V5FormatArg(T v) : V5FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    template <std::floating_point T>
    V5FormatArg(T v) : kind_(Kind::real), real_(static_cast<double>(v)) {}
    V5FormatArg(char c) : kind_(Kind::narrowChar), int_(static_cast<unsigned char>(c)) {}
    V5FormatArg(char16_t c) : kind_(Kind::wideChar), int_(c) {}
    V5FormatArg(const char* s) : kind_(Kind::narrowText), nullText_(s == nullptr) {
        if (s)
            narrow_ = std::string_view(s);
    }
    V5FormatArg(std::string_view s) : kind_(Kind::narrowText), narrow_(s) {}
    V5FormatArg(const std::string& s) : kind_(Kind::narrowText), narrow_(s) {}
    V5FormatArg(const char16_t* s) : kind_(Kind::wideText), nullText_(s == nullptr) {
        if (s)
            wide_ = std::u16string_view(s);
    }
    V5FormatArg(std::u16string_view s) : kind_(Kind::wideText), wide_(s) {}
    V5FormatArg(const std::u16string& s) : kind_(Kind::wideText), wide_(s) {}
    V5FormatArg(const void* p) : kind_(Kind::pointer), pointer_(p) {}
    V5FormatArg(std::nullptr_t) : kind_(Kind::pointer) {}
    V5FormatArg(const V5Object* o) : kind_(Kind::object), pointer_(o), object_(o) {}
    V5FormatArg(const V5Object& o) : kind_(Kind::object), pointer_(&o), object_(&o) {}

    Kind kind() const { return kind_; }
    int64_t integer() const { return int_; }
    bool isUnsigned() const { return unsigned_; }
    double real() const { return real_; }
    std::string_view narrow() const { return narrow_; }
    std::u16string_view wide() const { return wide_; }
    bool isNullText() const { return nullText_; }
    const void* pointer() const { return pointer_; }
    const V5Object* object() const { return object_; }

private:
    Kind kind_ = Kind::none;
    int64_t int_ = 0;
    bool unsigned_ = false;
    double real_ = 0.0;
    std::string_view narrow_;
    std::u16string_view wide_;
    bool nullText_ = false;
    const void* pointer_ = nullptr;
    const V5Object* object_ = nullptr;
};

// out = fmt expanded over args. Directives: "%%", and '%' [flags] [width] [.precision] [size]
// letter with letters "@diouxXeEfFgGaAcCsSp"; "ll" and "I64" select 64-bit integers, any other size
// 32-bit. Lower- and upper-case c and s take narrow or wide characters alike (the argument's kind
// decides). Anything else, and a directive whose argument is missing or of another kind, is copied
// literally.
void _v5_wstring_vformat(std::u16string& out, std::u16string_view fmt, std::span<const V5FormatArg> args);

} // namespace Vorel
