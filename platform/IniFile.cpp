/*
 * Reads and edits INI settings while leaving the other lines of the text, comments included, as
 * they were. splitLines cuts the text into classified lines; value searches them, and setValue
 * uses their offsets to change the text in place. The static calls wrap this for a path: each
 * reads the whole file anew, and a write goes from readFile through setValue to writeFile, which
 * swaps in a complete new file. Nothing is cached or locked between calls, so of two overlapping
 * writers the later rename wins.
 */
#include "platform/IniFile.h"

#include "foundation/ReplaceFile.h"
#include "foundation/WriteAll.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

// No '\n' here, since lines are already split at it; '\r' is included, so a stray one beside a
// name or value is dropped.
constexpr std::string_view blanks = " \t\r\v\f";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// Folds ASCII letters only, whatever the locale; bytes above 127 must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// One line of the text: where it starts, its length without the line ending, and what it is.
struct Line {
    enum class Kind { Other, Section, Key };
    std::size_t begin = 0;
    std::size_t length = 0;
    Kind kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
};

// The lines hold views into text and offsets from its start, so they are valid only until that
// text changes. For "a\r\nb" they begin at 0 and 3, each with length 1; a final line ending adds
// no empty line after it.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        // Leaves the '\r' outside the length, so replacing a line's body keeps its CRLF ending.
        if (end > pos && text[end - 1] == '\r')
            --end;
        Line line;
        line.begin = pos;
        line.length = end - pos;
        const std::string_view body = trim(text.substr(pos, end - pos));
        if (!body.empty() && body.front() == '[') {
            const auto close = body.find(']');
            line.kind = Line::Kind::Section;
            // Without a ']' the rest of the line is the name; with one, whatever follows it is
            // ignored, so "[Main] x" gives "Main".
            line.name = trim(body.substr(1, close == std::string_view::npos ? body.size() - 1 : close - 1));
        } else if (!body.empty() && body.front() != ';' && body.front() != '#') {
            // The first '=' splits the line, so a value may contain more of them. A line without
            // one stays Other and is never matched.
            const auto eq = body.find('=');
            if (eq != std::string_view::npos) {
                line.kind = Line::Kind::Key;
                line.name = trim(body.substr(0, eq));
                line.value = trim(body.substr(eq + 1));
            }
        }
        lines.push_back(line);
        pos = next;
    }
    return lines;
}

} // namespace

// The first matching key wins, also across repeated sections of the same name. Keys before the
// first header are never found, because inSection starts false.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    section = trim(section);
    key = trim(key);
    bool inSection = false;
    for (const Line& line : splitLines(text_)) {
        if (line.kind == Line::Kind::Section) {
            inSection = equalsNoCase(line.name, section);
        } else if (inSection && line.kind == Line::Kind::Key && equalsNoCase(line.name, key)) {
            std::string_view v = line.value;
            // Strips one pair of quotes, which lets a value keep blanks at its ends. The size test
            // leaves a lone quote as it is.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
    }
    return std::nullopt;
}

// Replaces the first matching key in any section of that name, the same one value() would find.
// Failing that, it adds the key to the first such section, or appends a new section. When it
// returns false the text is unchanged.
bool IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    section = trim(section);
    key = trim(key);
    // Refuses what would read back as something else: a line break would start another line, a ']'
    // would end the section name early, an '=' would end the key early, and a leading '[', ';' or
    // '#' would make the key line a header or a comment.
    if (section.empty() || key.empty() || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
        key.front() == '[' || key.front() == ';' || key.front() == '#')
        return false;
    // New lines follow the text's own style: one CRLF anywhere selects CRLF.
    const std::string eol = text_.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::vector<Line> lines = splitLines(text_);

    bool inSection = false;
    bool inFirst = false;
    bool sectionSeen = false;
    std::size_t insertAt = 0; // after the last key line (or the header) of the first matching section
    for (const Line& line : lines) {
        if (line.kind == Line::Kind::Section) {
            inSection = equalsNoCase(line.name, section);
            inFirst = inSection && !sectionSeen;
            if (inFirst) {
                sectionSeen = true;
                insertAt = line.begin + line.length;
            }
            continue;
        }
        if (!inSection || line.kind != Line::Kind::Key)
            continue;
        if (equalsNoCase(line.name, key)) {
            // Copied before the replace, because line.name points into text_. The key keeps its
            // old spelling but loses indentation and blanks round the '=': "  Fps = 25" set to 30
            // becomes "Fps=30".
            std::string replacement(line.name);
            replacement += '=';
            replacement += value;
            text_.replace(line.begin, line.length, replacement);
            return true;
        }
        // Only key lines move the insertion point, so a new key lands above the blank lines or
        // comments that end the section.
        if (inFirst)
            insertAt = line.begin + line.length;
    }

    std::string entry(key);
    entry += '=';
    entry += value;
    if (sectionSeen) {
        // insertAt is the end of a line's body: the new line follows that line's ending.
        const std::size_t newline = text_.find('\n', insertAt);
        if (newline == std::string::npos) {
            text_.erase(insertAt); // a lone '\r' at the very end
            text_ += eol;
            text_ += entry;
            text_ += eol;
        } else {
            text_.insert(newline + 1, entry + eol);
        }
        return true;
    }
    // Ends an unfinished last line first, then sets the section apart with an empty line:
    // "[A]\nx=1" gains "\n\n[B]\ny=2\n". An empty text starts directly with the header.
    if (!text_.empty() && text_.back() != '\n')
        text_ += eol;
    if (!trim(text_).empty())
        text_ += eol;
    text_ += '[';
    text_ += section;
    text_ += ']';
    text_ += eol;
    text_ += entry;
    text_ += eol;
    return true;
}

// Reads leading digits and ignores what follows: "12abc" gives 12 and "abc" gives 0. Only a blank
// text gives the default.
int IniFile::parseInt(std::string_view text, int defaultValue) {
    text = trim(text);
    if (text.empty())
        return defaultValue;
    std::size_t i = 0;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned, so that too many digits wrap modulo 2^32 instead of overflowing a signed int:
    // "4294967295" gives -1.
    std::uint32_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

IniFile::FileText IniFile::readFile(const std::string& path) {
    FileText result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, std::size_t(n));
        } else if (n == 0) {
            // Text is set only at the end of the file, so a read that fails midway yields an error
            // and no partial text. An empty file yields an empty string, which differs from no
            // text.
            result.text = std::move(text);
            break;
        } else if (errno != EINTR) {
            result.error = errno;
            break;
        }
    }
    ::close(fd);
    return result;
}

bool IniFile::writeFile(const std::string& path, const std::string& text, int& error) {
    error = 0;
    if (path.empty()) {
        error = EINVAL;
        return false;
    }
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code folder;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), folder);
    // A file its owner made read-only is a decision the rename would overrule: it is left as it is. The
    // owner's write bit decides, not access(2), so that it holds for root too.
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (exists && (old.st_mode & S_IWUSR) == 0) {
        error = EACCES;
        return false;
    }
    // Written whole under a temporary name of its own beside the file, then renamed over it.
    std::string temp;
    int fd = -1;
    // O_EXCL keeps the open from taking over an existing file; only such a name clash is worth
    // another try, with a new name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporarySibling(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        // A folder that could not be made says why better than its missing file does.
        error = errno == ENOENT && folder ? folder.value() : errno;
        return false;
    }
    // The replacement keeps the old file's permissions.
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    // Each step runs only while error is 0, so the first failure is the one reported; close runs
    // regardless, to release the descriptor.
    if (error == 0 && writeAll(fd, text.data(), text.size()) != text.size())
        error = errno;
    // Flushed before the rename, or a crash could leave the final name on a file whose data never
    // reached the disk.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        // In place even when its folder could not be made durable: the old text is gone either way.
        const ReplaceResult replaced = renameOver(temp, path);
        if (!replaced.replaced())
            error = replaced.error;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> IniFile::readString(const std::string& path, std::string_view section,
                                               std::string_view key) {
    if (path.empty())
        return std::nullopt;
    const FileText file = readFile(path);
    if (!file.text)
        return std::nullopt;
    return IniFile(*file.text).value(section, key);
}

int IniFile::readInt(const std::string& path, std::string_view section, std::string_view key,
                     int defaultValue) {
    const auto v = readString(path, section, key);
    return v ? parseInt(*v, defaultValue) : defaultValue;
}

bool IniFile::writeString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value) {
    if (path.empty())
        return false;
    FileText old = readFile(path);
    // Only a missing file counts as empty. After any other read failure, going on would replace
    // settings that could not be read with this single entry.
    if (!old.text && old.error != ENOENT)
        return false;
    IniFile file(old.text.value_or(std::string()));
    if (!file.setValue(section, key, value))
        return false;
    int error = 0;
    return writeFile(path, file.text(), error);
}

// Takes the first absolute path among XDG_CONFIG_HOME, HOME and the password entry; relative
// values are skipped. The result is empty when none fits, and readString and writeString then fail
// without touching the disk.
std::string IniFile::userSettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/ReelRunner/ReelRunner.ini";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/')
        home = h;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        home = pw->pw_dir;
    if (home.empty())
        return {};
    return home + "/.config/ReelRunner/ReelRunner.ini";
}

} // namespace Vorel
