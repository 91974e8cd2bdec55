/*
 * Expands a time format by walking it from one '%' to the next, copying the text between and
 * converting each directive separately. Handling them one at a time lets the object's own AM and
 * PM texts replace "%p" while strftime does the rest. The three texts are archived under fixed
 * field numbers and streamed one after another.
 */
#include "foundation/v5/V5TimeFormatter.h"

#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Stream.h"
#include "foundation/v5/V5Time.h"
#include "foundation/v5/V5Utf8.h"

#include <ctime>

namespace Vorel {

namespace {

constexpr std::u16string_view directiveLetters = u"@AaBbCcDdEeFGgHhIjklMmnOpRrSsTtUuVvWwXxYyZz";

} // namespace

// Built on the first call and shared by all later callers; C++ makes that initialisation
// thread-safe.
const V5TimeDirectives& V5TimeDirectives::get() {
    static const V5TimeDirectives directives;
    return directives;
}

V5String V5TimeFormatter::formatTime(const V5Time& time) const {
    std::tm tm{};
    if (!time.toTm(tm))
        return V5String();
    const V5String& ampm = tm.tm_hour < 12 ? am_ : pm_;
    const std::u16string& f = format_.str();
    std::u16string out;
    std::size_t i = 0;
    // With "at %H:%M" at 09:05, "at " is copied, "%H" becomes "09", ":" is copied and "%M" becomes
    // "05".
    while (i < f.size()) {
        const std::size_t pct = f.find(u'%', i);
        if (pct == std::u16string::npos) {
            out.append(f, i);
            break;
        }
        out.append(f, i, pct - i);
        // Must come before the letter search, which would skip the second '%' and take a later
        // letter as the directive.
        if (pct + 1 < f.size() && f[pct + 1] == u'%') {
            out.push_back(u'%');
            i = pct + 2;
            continue;
        }
        // Searching for the letter, not just taking the next character, keeps flags and widths
        // between '%' and the letter in the directive, as in "%-d".
        const std::size_t letter = f.find_first_of(directiveLetters, pct + 1);
        if (letter == std::u16string::npos) {
            out.append(f, pct);
            break;
        }
        if (f[letter] == u'p' && !ampm.empty()) {
            out += ampm.str();
        } else {
            const std::string directive = utf16ToUtf8(std::u16string_view(f).substr(pct, letter + 1 - pct));
            char buf[256];
            // The result 0 stands for an empty expansion as well as one too long for buf; either
            // way nothing is appended.
            const std::size_t n = std::strftime(buf, sizeof buf, directive.c_str(), &tm);
            out += utf8ToUtf16(std::string_view(buf, n));
        }
        i = letter + 1;
    }
    return V5String(std::move(out));
}

std::unique_ptr<V5Object> V5TimeFormatter::clone() const {
    return std::make_unique<V5TimeFormatter>(*this);
}

void V5TimeFormatter::save(V5Archive& archive) const {
    archive.putObject(1, format_);
    archive.putObject(2, am_);
    archive.putObject(3, pm_);
}

void V5TimeFormatter::load(V5Archive& archive) {
    archive.getObject(1, format_);
    archive.getObject(2, am_);
    archive.getObject(3, pm_);
}

void V5TimeFormatter::write(V5Stream& stream) const {
    format_.write(stream);
    am_.write(stream);
    pm_.write(stream);
}

// The stream carries no field numbers, so this order must match write().
void V5TimeFormatter::read(V5Stream& stream) {
    format_.read(stream);
    am_.read(stream);
    pm_.read(stream);
}

V5String V5TimeFormatter::toString() const {
    V5String s;
    s.format(u"format=\"%@\", am=\"%@\", pm=\"%@\"", format_, am_, pm_);
    return s;
}

} // namespace Vorel
