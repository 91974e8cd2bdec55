// The copy report against a golden text that an independent python3 script builds from the same
// clip-information record bytes.

#include "app/CopyReport.h"

#include "AppTestTools.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// Builds the expected report from the encoded record (the layout of the clip-information record).
const char* kGoldenScript = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
def spot(o):
    gen, t, tick = struct.unpack_from('<III', d, o)
    if gen == 0xFFFFFFFF: return ''
    y = (t >> 26) + 1970; mo = (t >> 22) & 15; da = (t >> 17) & 31; h = (t >> 12) & 31; mi = (t >> 6) & 63; s = t & 63
    if not (1 <= mo <= 12 and 1 <= da <= 31 and h < 24 and mi < 60 and s < 60): return ''
    return '%04d-%02d-%02d %02d:%02d:%02d' % (y, mo, da, h, mi, s)
begin, end = spot(0), spot(12)
dur, = struct.unpack_from('<I', d, 24)
copy = spot(28)
user = d[40:56].split(b'\0')[0].decode('latin-1')
mask, = struct.unpack_from('<I', d, 56)
names = [d[64 + 32*i:96 + 32*i].split(b'\0')[0].decode('latin-1') for i in range(32)]
site = d[64 + 32*32 + 10:64 + 32*32 + 42].split(b'\0')[0].decode('latin-1')
labels = ['Site Name', 'Camera', 'Duration', 'From', 'To', 'User', 'Reel-Cast Time']
w = max(len(l) for l in labels) + 1
p = lambda l: l.ljust(w)
rule = '-' * 49
out = '; Log Report of Reel-Cast ;\n\n' + rule + '\n\n' + p('Site Name') + ': ' + site + '\n\n'
for c in range(32):
    if mask >> c & 1: out += p('Camera') + ': %d. %s\n' % (c + 1, names[c])
out += '\n' + rule + '\n\n'
out += p('Duration') + ': %02d:%02d:%02d\n\n' % (dur // 3600, dur // 60 % 60, dur % 60)
out += p('From') + ': ' + begin + '\n\n' + p('To') + ': ' + end + '\n\n' + p('User') + ': ' + user + '\n\n'
out += p('Reel-Cast Time') + ': ' + copy + '\n'
sys.stdout.buffer.write(out.replace('\n', '\r\n').encode('latin-1'))
)PY";

// One info object goes two ways: encode() writes its record, which the script turns into the
// golden file, while writeCopyReport() formats the same object directly. Equal checksums mean that
// both read every field used here alike.
TEST(CopyReport, MatchesAnIndependentlyBuiltReport) {
    apptest::TempDir dir("report");
    Vorel::ReelcastClipInfo info;
    info.range.begin = Vorel::Spot(1, Vorel::PackedTime(2024, 3, 9, 8, 5, 7), 0);
    info.range.end = Vorel::Spot(1, Vorel::PackedTime(2024, 3, 10, 9, 6, 8), 0);
    // In the script 90061 // 3600 is 25, 1501 % 60 is 1 and 90061 % 60 is 1. The hours are not
    // wrapped at 24, so a change to days would show here.
    info.durationSeconds = 90061; // 25 hours 1 minute 1 second
    info.copyTime = Vorel::Spot(1, Vorel::PackedTime(2025, 1, 2, 23, 59, 59), 0);
    info.setUserName("investigator0123"); // all 16 bytes used: stored without a NUL
    info.channelMask = 0x80000005u;       // cameras 1, 3 and 32
    info.setCameraName(0, "Front door");
    info.setCameraName(2, "Yard");
    // A name slot in the record holds 32 bytes, so 31 characters still leave room for the closing
    // NUL.
    info.setCameraName(31, "Back office, camera thirty-two!"); // 31 characters, the longest kept
    info.setSiteName("Main Street Store");

    std::uint8_t record[Vorel::ReelcastClipInfo::recordSize];
    info.encode(record);
    const std::string recordFile = dir.file("info.bin");
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before python3 opens the file.
    std::ofstream(recordFile, std::ios::binary).write(reinterpret_cast<const char*>(record), sizeof record);
    const std::string scriptFile = dir.file("golden.py");
    std::ofstream(scriptFile) << kGoldenScript;
    const std::string golden = dir.file("golden.txt");
    // The redirection creates the golden file even if the script fails. The file then stays empty
    // or short, and the checksum comparison below reports it.
    apptest::shell("python3 '" + scriptFile + "' '" + recordFile + "' > '" + golden + "'");

    const std::string report = dir.file("report.txt");
    ASSERT_TRUE(Vorel::writeCopyReport(report, info));
    const std::string sums = apptest::shell("md5sum < '" + golden + "'; md5sum < '" + report + "'");
    ASSERT_EQ(sums.size(), 2 * 36u) << sums;
    EXPECT_EQ(sums.substr(0, 32), sums.substr(36, 32))
        << apptest::shell("diff '" + golden + "' '" + report + "'");

    // The text in memory ends its lines with a bare newline, while the golden file has CR LF.
    // Labels are padded to 15 columns, one more than the 14 characters of "Reel-Cast Time".
    const std::string text = Vorel::copyReportText(info);
    EXPECT_NE(text.find("User           : investigator0123\n"), std::string::npos);
    EXPECT_NE(text.find("Camera         : 32. Back office, camera thirty-two!\n"), std::string::npos);
    EXPECT_NE(text.find("Duration       : 25:01:01\n"), std::string::npos);
}

TEST(CopyReport, InvalidTimesAreEmptyAndUnwritableFileFails) {
    // The channel mask is left at its default, so no camera line is expected. The From label
    // stays, with nothing after its colon and space.
    Vorel::ReelcastClipInfo info; // invalid times, no cameras
    const std::string text = Vorel::copyReportText(info);
    EXPECT_NE(text.find("From           : \n"), std::string::npos);
    EXPECT_EQ(text.find("Camera"), std::string::npos);
    // The parent folder does not exist, so the file cannot be created and the call has to report
    // that by its result.
    EXPECT_FALSE(Vorel::writeCopyReport("/nonexistent-folder/log.txt", info));
}

} // namespace
