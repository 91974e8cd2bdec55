#pragma once
// The copy report of a Reelcast ("Reel-Cast Log"): what was exported, from where, when and by whom, as a
// text file built from the clip-information record, with "\r\n" line ends.

#include "storage/reelcast/ReelcastClipInfo.h"

#include <string>

namespace Vorel {

// The labels, from the string table; the defaults are the English texts.
struct CopyReportLabels {
    std::string siteName = "Site Name";
    std::string camera = "Camera";
    std::string duration = "Duration";
    std::string from = "From";
    std::string to = "To";
    std::string user = "User";
    std::string reelcast = "Reel-Cast";
    std::string time = "Time";
};

// The report's text with "\n" line ends. Every stored text is read within its stored width.
std::string copyReportText(const ReelcastClipInfo& info, const CopyReportLabels& labels = {});
// The report written to path with "\r\n" line ends; false when the file cannot be written.
bool writeCopyReport(const std::string& path, const ReelcastClipInfo& info,
                     const CopyReportLabels& labels = {});

} // namespace Vorel
