/*
 * Builds the report as one string, with labels padded so that the colons line up, and writes it to
 * a file. writeCopyReport() takes the text from copyReportText() and changes only the line ends,
 * so layout changes belong in the latter.
 */
#include "app/CopyReport.h"

#include "foundation/v5/DateTimeFormatter.h"
#include "media/model/ZuroUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Vorel {

namespace {

// A stored text may fill its field to the last byte without a terminating zero, so reading stops
// at width at the latest.
std::string bounded(const char* text, std::size_t width) {
    return std::string(text, strnlen(text, width));
}

// An invalid time gives an empty text; its line in the report keeps the label and colon.
std::string timeText(const Spot& spot) {
    if (!spot.isValid())
        return {};
    DateTimeFormatter formatter("%Y-%m-%d %H:%M:%S");
    return formatter.format(spot.time);
}

} // namespace

std::string copyReportText(const ReelcastClipInfo& info, const CopyReportLabels& labels) {
    const std::string copyLabel = labels.reelcast + " " + labels.time;
    // Each label passed to pad() must be in this list: a longer one left out would make width -
    // label.size() wrap round to a huge count. With the English texts the longest is "Reel-Cast
    // Time" with 14 characters, so width becomes 15 and "Site Name" gets 6 spaces.
    const std::string* all[] = {&labels.siteName, &labels.camera, &labels.duration, &labels.from,
                                &labels.to,       &labels.user,   &copyLabel};
    std::size_t width = 0;
    for (const std::string* l : all)
        width = std::max(width, l->size());
    ++width;
    auto pad = [width](const std::string& label) { return label + std::string(width - label.size(), ' '); };
    const std::string rule(49, '-');

    std::string out = "; Log Report of Reel-Cast ;\n\n" + rule + "\n\n";
    out += pad(labels.siteName) + ": " + bounded(info.siteName, ReelcastClipInfo::siteNameLength) + "\n\n";
    for (unsigned c = 0; c < ReelcastClipInfo::cameraCount; ++c)
        if ((info.channelMask >> c) & 1u)
            out += pad(labels.camera) + ": " + std::to_string(c + 1) + ". " +
                   bounded(info.cameraNames[c], ReelcastClipInfo::cameraNameLength) + "\n";
    out += "\n" + rule + "\n\n";
    std::uint32_t hours = 0, minutes = 0, seconds = 0;
    zuro::secondsToHms(info.durationSeconds, hours, minutes, seconds);
    // Three 32-bit numbers of up to 10 digits, two colons and the zero need 33 bytes at most.
    char hms[40];
    std::snprintf(hms, sizeof hms, "%02u:%02u:%02u", hours, minutes, seconds);
    out += pad(labels.duration) + ": " + hms + "\n\n";
    out += pad(labels.from) + ": " + timeText(info.range.begin) + "\n\n";
    out += pad(labels.to) + ": " + timeText(info.range.end) + "\n\n";
    out += pad(labels.user) + ": " + bounded(info.userName, ReelcastClipInfo::userNameLength) + "\n\n";
    out += pad(copyLabel) + ": " + timeText(info.copyTime) + "\n";
    return out;
}

bool writeCopyReport(const std::string& path, const ReelcastClipInfo& info, const CopyReportLabels& labels) {
    const std::string text = copyReportText(info, labels);
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // Binary mode keeps the C library from translating line ends, which are already complete here.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(crlf.data(), 1, crlf.size(), f) == crlf.size();
    // fclose() stands first so that it runs even after a short write. It also flushes buffered
    // data, so its failure means that the report may be incomplete.
    return (std::fclose(f) == 0) && written;
}

} // namespace Vorel
