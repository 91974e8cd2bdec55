// make-sample: writes a sample Reelcast image with real coded video and its frame manifest.

#include "tools/make-sample/SampleExport.h"
#include "tools/make-sample/SampleImageWriter.h"
#include "tools/make-sample/SampleLister.h"
#include "tools/make-sample/SamplePassword.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace Vorel::sample;

namespace {

// The ranges quoted here repeat the limits tested in main(), so a limit has to change in both
// places.
const char kUsage[] =
    "usage: make-sample --out FILE [--cameras N] [--seconds S] [--fps F] [--size WxH]\n"
    "                   [--codec NAME[,NAME...]] [--key-interval K] [--audio ulaw|alaw|g726|none] "
    "[--textin]\n"
    "                   [--sound-frame MS] [--sound-after T] [--sound-noise]\n"
    "                   [--no-events] [--second-generation] [--gap S,M] [--spread T[,G]]\n"
    "                   [--password-file FILE]\n"
    "                   [--site NAME] [--camera-names A,B,...] [--exe PLAYER]\n"
    "                   [--flip-frame I] [--break-index I] [--truncate BYTES]\n"
    "codecs: mljpeg, mpeg4, jpeg, h264 (one per camera, repeated over the cameras)\n"
    "--sound-frame MS: sound frames of MS ms (10-1000, dividing 1000) on their own clock; by default one\n"
    "       with each picture\n"
    "--sound-after T: each sound frame stamped T ticks (0-600) after its picture, or after its own clock's\n"
    "       time with --sound-frame, as a recorder stamps its sound\n"
    "--sound-noise: each camera's sound is noise that never repeats instead of its tone\n"
    "--gap S,M: recording pauses for M minutes from second S of each generation on\n"
    "--spread T[,G]: cameras in groups of G (1 by default), each group's pictures T ticks after the\n"
    "                previous group's, as a recorder writes them (by default all on one tick)\n"
    "--password-file FILE: the password, the first line of FILE (\"-\": standard input), never typed on\n"
    "       the command line\n"
    "writes FILE and FILE.frames.json; frame numbers I count in the manifest's order\n"
    "       make-sample --list IMAGE\n"
    "prints the frames of any image as the player's window plays them in forward play (the cameras its\n"
    "clip records name), as the manifest's JSON, or the window's message where it refuses the image\n"
    "       make-sample --export SOURCE TARGET [--from \"YYYY-MM-DD HH:MM:SS\"] [--to \"YYYY-MM-DD "
    "HH:MM:SS\"]\n"
    "                   [--password-file FILE] [--source-password-file FILE] [--cameras 1,3,...]\n"
    "                   [--no-textin] [--scope N] [--player PATH]\n"
    "exports SOURCE as a new Reel-Cast TARGET as the \"Save as Reel-Cast\" dialog does once its questions\n"
    "are answered: SOURCE opened and refused as the player's window opens and refuses it (a protected\n"
    "SOURCE's password read from --source-password-file), From/To by default the recording's first and\n"
    "last second, the cameras by default those the window plays, --scope N the Nth line of the dialog's\n"
    "scope list (1 by default, -1 the last), --password-file the new file's password, the space question\n"
    "answered Yes, an existing regular TARGET replaced; the new file carries the player (ReelRunner beside\n"
    "make-sample, or --player PATH); SIGTERM and SIGINT cancel it as they cancel the window's export;\n"
    "prints the dialog's closing message last and exits 0 only when the export completed (password files\n"
    "as above; both \"-\": the source's is the first line)\n";

// Accepts text only if all of it is a decimal number within lo and hi, both included. "12x" fails
// because end stops at the x, and an empty text fails because end never moves. On failure out
// keeps its old value.
bool number(const char* text, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// An empty string gives no parts and a trailing comma adds none, so "a," is one part, while "a,,b"
// keeps its empty middle one. Callers therefore check the number of parts before they index them.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string p; std::getline(in, p, ',');)
        parts.push_back(p);
    return parts;
}

// Space counts as printable; control characters, DEL and bytes above 0x7E do not, which rules out
// UTF-8 letters. An empty string passes.
bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// Returns 2, so a command line that was not understood can be told from work that failed, which
// exits with 1. It is also handed to exportCommand() to report its errors the same way.
int usage(const std::string& why) {
    std::cerr << "make-sample: " << why << "\n" << kUsage;
    return 2;
}

// Only the JSON goes to standard output; refusals, write errors and damage go to standard error,
// so the listing can be piped. Damage found in an image that could still be listed does not change
// the exit status of 0.
int list(const char* image) {
    av_log_set_level(AV_LOG_QUIET);
    SampleLister lister;
    // Entries go out as the Player shows them; the list opens with the first one, so a refusal prints none.
    ManifestStream out(std::cout);
    // Holds the errno of the first failed write, or 0 while none has failed.
    int writeError = 0;
    const bool listed = lister.list(image, [&](const ManifestEntry& e) {
        out.add(e);
        // A failed stream stays failed, so this test is true again for each later entry, when
        // errno may belong to something else. Hence the first code is kept, with EIO standing in
        // when errno says nothing.
        if (!std::cout && writeError == 0)
            writeError = errno != 0 ? errno : EIO;
    });
    if (!listed) {
        std::cerr << "make-sample: " << image << ": " << lister.error() << "\n";
        if (!lister.reason().empty())
            std::cerr << "  " << lister.reason() << "\n";
        return 1;
    }
    out.finish();
    // Buffered output may fail only at the flush. Clearing errno first keeps an unrelated earlier
    // error out of the message.
    errno = 0;
    std::cout.flush();
    if (!std::cout) {
        // A write that failed during the listing is nearer the cause, so its code wins over the
        // flush's.
        if (writeError == 0)
            writeError = errno != 0 ? errno : EIO;
        std::cerr << "make-sample: " << image
                  << ": the listing could not be written: " << std::strerror(writeError) << "\n";
        return 1;
    }
    for (const std::string& damage : lister.damages())
        std::cerr << "make-sample: " << image << ": damaged: " << damage << "\n";
    return 0;
}

} // namespace

// The mode is decided by the first argument alone: "--list" or "--export" further along is read as
// a sample option and refused. The sample itself is made in two steps, the image and then its
// manifest, and either failing gives exit status 1.
int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--export")
        return exportCommand(argc, argv, usage);
    if (argc >= 2 && std::string(argv[1]) == "--list") {
        if (argc != 3)
            return usage("--list takes one image and no other option");
        return list(argv[2]);
    }
    SampleOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i onto the value, so the loop does not read it again as an option. Null means the
        // option was the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long long n = 0;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--textin") {
            o.textIn = true;
        } else if (a == "--no-events") {
            o.eventLog = false;
        } else if (a == "--second-generation") {
            o.secondGeneration = true;
        } else if (a == "--sound-noise") {
            o.soundNoise = true;
        } else {
            // The value is fetched before the option's name is known to be good, so an unknown
            // option at the very end is reported as needing a value.
            const char* v = value();
            if (v == nullptr)
                return usage(a + " needs a value");
            // Range checks sit in the conditions, so a known option with a bad number matches no
            // branch and falls to the last else: "--cameras 33" reports a bad option or value. For
            // "--sound-frame" the range is tested before the division, so n is at least 10 there.
            if (a == "--out")
                o.out = v;
            else if (a == "--exe")
                o.exe = v;
            else if (a == "--cameras" && number(v, 1, 32, n))
                o.cameras = int(n);
            else if (a == "--seconds" && number(v, 1, 600, n))
                o.seconds = int(n);
            else if (a == "--fps" && number(v, 1, 60, n))
                o.fps = int(n);
            else if (a == "--sound-frame" && number(v, 10, 1000, n) && 1000 % n == 0)
                o.soundFrameMs = int(n);
            else if (a == "--sound-after" && number(v, 0, 600, n))
                o.soundAfterTicks = int(n);
            else if (a == "--key-interval" && number(v, 1, 600, n))
                o.keyInterval = int(n);
            else if (a == "--flip-frame" && number(v, 0, 1LL << 30, n))
                o.flipFrame = long(n);
            else if (a == "--break-index" && number(v, 0, 1LL << 30, n))
                o.breakIndex = long(n);
            else if (a == "--truncate" && number(v, 0, 1LL << 40, n))
                o.truncateTo = n;
            else if (a == "--gap") {
                // With "5,2" the seconds before 5 keep their times and second 5 is stamped 120
                // seconds later, as second 125.
                const std::vector<std::string> parts = split(v);
                long long second = 0, minutes = 0;
                if (parts.size() != 2 || !number(parts[0].c_str(), 1, 599, second) ||
                    !number(parts[1].c_str(), 1, 1440, minutes))
                    return usage("bad gap " + std::string(v) + " (S,M: second 1-599, minutes 1-1440)");
                o.gapAfterSecond = int(second);
                o.gapMinutes = int(minutes);
            } else if (a == "--spread") {
                // The group stays 1 when only T is given. With "3,2" the first two cameras have no
                // offset, the next two come 3 ticks later and the two after them 6.
                const std::vector<std::string> parts = split(v);
                long long ticks = 0, group = 1;
                if (parts.empty() || parts.size() > 2 || !number(parts[0].c_str(), 1, 60, ticks) ||
                    (parts.size() == 2 && !number(parts[1].c_str(), 1, 32, group)))
                    return usage("bad spread " + std::string(v) + " (T[,G]: ticks 1-60, group 1-32)");
                o.spreadTicks = int(ticks);
                o.spreadGroup = int(group);
            } else if (a == "--size") {
                int w = 0, h = 0;
                char tail = 0;
                // The extra %c catches trailing text: "352x288" makes two conversions and passes,
                // "352x288p" makes three and is refused.
                if (std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096)
                    return usage("bad size " + std::string(v));
                o.width = w;
                o.height = h;
            } else if (a == "--codec") {
                // A list replaces what was set before rather than adding to it, so the last
                // --codec given wins.
                o.codecs.clear();
                for (const std::string& c : split(v)) {
                    VideoCodec codec;
                    if (!parseVideoCodec(c, codec))
                        return usage("unknown codec " + c);
                    o.codecs.push_back(codec);
                }
                // Reached with an empty value, for which split() gives no parts and the loop above
                // checks nothing.
                if (o.codecs.empty())
                    return usage("no codec given");
            } else if (a == "--audio") {
                if (!parseAudioCodec(v, o.audio))
                    return usage("unknown audio " + std::string(v));
            } else if (a == "--password-file") {
                // Stored only as its digest; the text is never printed.
                std::string why;
                if (!readPassword(v, "Password", o.password, why))
                    return usage(why);
                if (!printable(o.password)) {
                    // This return skips the wipe that follows write(), so the rejected password is
                    // cleared here.
                    wipePassword(o.password);
                    return usage("the password must be printable ASCII");
                }
                o.hasPassword = true;
            } else if (a == "--site")
                o.site = v;
            else if (a == "--camera-names")
                o.cameraNames = split(v);
            else
                return usage("bad option or value: " + a + " " + v);
        }
    }
    // Tested after the loop because the options may come in any order.
    if (o.out.empty())
        return usage("--out is required");
    av_log_set_level(AV_LOG_QUIET);
    SampleImageWriter writer(o);
    const bool ok = writer.write();
    // Placed between write() and the test of its result, so the password is cleared on success and
    // on failure alike.
    wipePassword(o.password);
    if (!ok) {
        std::cerr << "make-sample: " << writer.error() << "\n";
        return 1;
    }
    // The entries come from the writer, so the manifest can be written only after the image. If
    // the image failed, no manifest is started.
    std::ofstream manifest(o.out + ".frames.json");
    writeManifest(manifest, writer.manifest());
    // One test covers the file not opening, a failed write and a failed flush, since the stream
    // keeps its error state. The image stays in place even though the exit status is 1.
    if (!manifest.flush()) {
        std::cerr << "make-sample: cannot write " << o.out << ".frames.json\n";
        return 1;
    }
    return 0;
}
