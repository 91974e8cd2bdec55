/*
 * Exports an AVI under a temporary name beside the target and renames it over the target on close,
 * so a failed or discarded export leaves an existing file alone. The calls run reset(),
 * setPictureFormat(), open(), the choice of an audio stream or none, pictures and sound, then
 * close() or discard(). The last two record the outcome in closed_. Devices and pipes are written
 * directly, with no rename.
 */
#include "videoexport/ArkSaverAVI.h"

#include "foundation/ReplaceFile.h"
#include "videoexport/CodecInfoManager.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

namespace Vorel::savevideo {

// The switch has no default, so a compiler can warn when an OpenError is added without a code
// here.
int ArkSaverAVI::codeOf(codec::AviWriter::OpenError e) {
    using E = codec::AviWriter::OpenError;
    switch (e) {
    case E::NoMemory:
        return ArkSaverException::kNoMemory;
    case E::CreateFile:
        return ArkSaverException::kOpenFailed;
    case E::VideoStream:
        return ArkSaverException::kVideoStream;
    case E::Compressor:
        return ArkSaverException::kCompressor;
    case E::Other:
    case E::None:
        break;
    }
    return ArkSaverException::kCreateFailed;
}

// A used-up quota and the file size limit count as a full disk. The argument is an AVERROR code,
// the negated errno, so a plain ENOSPC does not match.
bool isNoSpace(int avError) {
    return avError == AVERROR(ENOSPC) || avError == AVERROR(EDQUOT) || avError == AVERROR(EFBIG);
}

// Zero gives an empty text. The first three codes are those of isNoSpace() and should stay in step
// with it; codes not listed get libavutil's own wording.
std::string describeFailure(int avError) {
    if (avError == 0)
        return {};
    switch (avError) {
    case AVERROR(ENOSPC):
    case AVERROR(EDQUOT):
    case AVERROR(EFBIG):
        return "no space left on the storage media";
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
        return "the folder does not exist";
    case AVERROR(EROFS):
        return "the storage media is read-only";
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return "no permission to write there";
    case AVERROR(EISDIR):
        return "a folder has that name";
    case AVERROR(EIO):
        return "the storage media reported an input/output error";
    default:
        break;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(avError, text, sizeof text);
    return text;
}

// The manager is kept as a bare pointer and read in open(), so it must live until then.
void ArkSaverAVI::reset(const CodecInfoManager* codecs) {
    writer_.close();
    codecs_ = codecs;
}

void ArkSaverAVI::setPictureFormat(int width, int height) {
    width_ = width;
    height_ = height;
}

bool ArkSaverAVI::open(const std::string& path, ArkSaverException& error) {
    _codec_Info chosen;
    if (path.empty() || !codecs_ || !codecs_->selected(chosen)) {
        error.raise(ArkSaverException::kCreateFailed);
        return false;
    }
    codec::AviVideoSettings s;
    s.kind = chosen.info.kind;
    s.width = width_;
    s.height = height_;
    s.quality = codecs_->quality();
    s.keyFrameInterval = codecs_->keyFrameInterval();
    // From here the state belongs to the new export. Clearing closed_ keeps close() after a failed
    // attempt from repeating an earlier export's result.
    target_ = path;
    temporary_.clear();
    closed_ = ClosedFile{};
    closed_.path = path;
    error.path = path;
    struct stat st {};
    // A rename would replace a device or pipe node with a regular file, so these are opened under
    // their own name.
    const bool device = ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
    // A file cannot be renamed over a folder. Testing now avoids finding that out after the whole
    // export has been written.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error.raise(ArkSaverException::kOpenFailed, AVERROR(EISDIR));
        return false;
    }
    auto e = codec::AviWriter::OpenError::CreateFile;
    // Only a temporary name that is already taken earns another try, with a fresh name and at most
    // 16 times. Another error would most likely repeat, so it ends the loop.
    for (int tries = 0; tries < 16; ++tries) {
        const std::string name = device ? path : temporarySibling(path);
        e = writer_.open(name, s);
        if (e == codec::AviWriter::OpenError::None) {
            // For a device temporary_ stays empty, which tells close() that there is nothing to
            // rename.
            if (!device)
                temporary_ = name;
            return true;
        }
        if (device || e != codec::AviWriter::OpenError::CreateFile || writer_.lastError() != AVERROR(EEXIST))
            break;
    }
    error.raise(codeOf(e), writer_.lastError());
    return false;
}

// Formats other than PCM are refused before the writer sees them. Late is passed on apart from
// Refused, so the caller can tell the two cases apart.
AudioStreamResult ArkSaverAVI::createAudioStream(const common::WaveFormat& wf) {
    codec::AviPcmFormat f;
    f.channels = wf.channels;
    f.samplesPerSec = wf.samplesPerSec;
    f.bitsPerSample = wf.bitsPerSample;
    f.blockAlign = wf.blockAlign;
    f.avgBytesPerSec = wf.avgBytesPerSec;
    if (wf.formatTag != common::WaveFormat::kPcm)
        return AudioStreamResult::Refused;
    switch (writer_.createAudio(f)) {
    case codec::AviWriter::AudioResult::Created:
        return AudioStreamResult::Created;
    case codec::AviWriter::AudioResult::Late:
        return AudioStreamResult::Late;
    case codec::AviWriter::AudioResult::Refused:
        break;
    }
    return AudioStreamResult::Refused;
}

void ArkSaverAVI::noAudio() {
    writer_.noAudio();
}

bool ArkSaverAVI::writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes) {
    return writer_.writeVideo(picture, position, bytes);
}

bool ArkSaverAVI::writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written) {
    return writer_.writeAudio(pcm, bytes, written);
}

std::uint64_t ArkSaverAVI::audioBytes() const {
    return writer_.audioBytes();
}

bool ArkSaverAVI::endVideoAt(std::int64_t length) {
    return writer_.extendVideo(length);
}

// Calling it again is harmless to the outcome: with the writer no longer open it returns the
// recorded error and renames nothing.
int ArkSaverAVI::close() {
    if (!writer_.isOpen())
        return closed_.error;
    int r = writer_.close();
    const auto& c = writer_.closed();
    closed_.path = target_;
    closed_.seconds = c.seconds;
    closed_.kind = c.kind == codec::AviWriter::Closed::Complete  ? ClosedFile::Complete
                   : c.kind == codec::AviWriter::Closed::Partial ? ClosedFile::Partial
                                                                 : ClosedFile::Removed;
    // A partial file is moved into place too, while r still carries the error that cut it short.
    if (closed_.kind != ClosedFile::Removed && !temporary_.empty()) {
        const ReplaceResult moved = renameOver(temporary_, target_);
        if (!moved.replaced()) {
            // The rename itself failed: the old file stays, the new one goes.
            ::unlink(temporary_.c_str());
            closed_.kind = ClosedFile::Removed;
            closed_.seconds = 0;
            // The writer's own error came first and is kept. A rename error is a plain errno and
            // is converted to match.
            if (r == 0)
                r = AVERROR(moved.error);
        } else if (moved.step == ReplaceResult::folderSyncFailed) {
            // The file stands in the target's place; only its folder's entry may not survive a power loss.
            closed_.folderSyncError = moved.error != 0 ? moved.error : EIO;
        }
    }
    temporary_.clear();
    closed_.error = r;
    return r;
}

// Ends without the rename and records error 0, since giving up is not a failure. If nothing is
// open, the last result stays as it was.
void ArkSaverAVI::discard() {
    if (!writer_.isOpen())
        return;
    writer_.discard();
    temporary_.clear();
    closed_.path = target_;
    closed_.kind = ClosedFile::Removed;
    closed_.seconds = 0;
    closed_.error = 0;
}

void ArkSaverAVI::setSizeLimit(std::uint64_t bytes) {
    writer_.setSizeLimit(bytes);
}

bool ArkSaverAVI::limitReached() const {
    return writer_.limitReached();
}

bool ArkSaverAVI::isOpen() const {
    return writer_.isOpen();
}

} // namespace Vorel::savevideo
