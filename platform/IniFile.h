#pragma once

// A small ini reader and writer with the semantics of the Windows private-profile functions that the
// settings rely on: section and key names compare case-insensitively (ASCII), a missing file, section or
// key gives the caller's default, an integer value is read from its leading digits, and a write updates
// one line in place while every other line (comments, blank lines, unknown keys, CRLF endings) stays as
// it was. Whole-file operations never leave a half-written file: the new text goes to a temporary file
// beside the old one, which is then renamed over it.

#include <optional>
#include <string>
#include <string_view>

namespace Vorel {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }

    // The value of key in section, spaces around it removed and one pair of surrounding double quotes
    // dropped; nothing when the section or key is missing. Lines before any section, comment lines
    // (';' or '#') and lines without '=' are no keys.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Replaces the key's line ("key=value", in the key's spelling as found) or adds it at the end of the
    // section, adding the section at the end of the text when it is missing. New lines end as the text's
    // lines do (CRLF when it holds any, LF otherwise). False, with nothing changed, for names that are
    // empty or hold a line break, ']' in a section, '=' in a key or a key that would read as a section
    // or comment, or a value with a line break.
    bool setValue(std::string_view section, std::string_view key, std::string_view value);

    // The integer rule of GetPrivateProfileInt: leading blanks, an optional sign and decimal digits, the
    // digits taken modulo 2^32; text without leading digits gives 0; an empty value gives the default.
    static int parseInt(std::string_view text, int defaultValue);

    // A whole file read: its text, or the errno of the failure (ENOENT when there is no such file; a folder
    // gives EISDIR). Never throws.
    struct FileText {
        std::optional<std::string> text;
        int error = 0;
    };
    static FileText readFile(const std::string& path);
    // Writes text as the whole file: to a temporary file beside it, then renamed over it (ReplaceFile.h),
    // creating the folder when missing; the new file keeps the old one's permissions. False with the errno in
    // error when path is empty (EINVAL), when the old file has no write permission for its owner (EACCES,
    // whoever runs the program) or a step fails; the old file is then unchanged.
    static bool writeFile(const std::string& path, const std::string& text, int& error);

    // Whole-file forms. A file that cannot be read counts as empty.
    static std::optional<std::string> readString(const std::string& path, std::string_view section,
                                                 std::string_view key);
    static int readInt(const std::string& path, std::string_view section, std::string_view key,
                       int defaultValue);
    // Creates the file and its folder when missing. False when path is empty, when an existing file
    // cannot be read (writing would lose its other lines) or when the file cannot be written; the old
    // file is then unchanged.
    static bool writeString(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view value);

    // The user's settings file: "$XDG_CONFIG_HOME/ReelRunner/ReelRunner.ini" when that variable holds an
    // absolute path, else "~/.config/ReelRunner/ReelRunner.ini"; empty when there is no home folder.
    static std::string userSettingsPath();

private:
    std::string text_;
};

} // namespace Vorel
