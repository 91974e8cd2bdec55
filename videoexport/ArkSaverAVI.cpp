#include "videoexport/ArkSaverAVI.h"

#include "videoexport/CodecInfoManager.h"

namespace Vorel::savevideo {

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
    const auto e = writer_.open(path, s);
    if (e != codec::AviWriter::OpenError::None) {
        error.raise(codeOf(e), writer_.lastError());
        return false;
    }
    return true;
}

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

int ArkSaverAVI::close() {
    return writer_.close();
}

bool ArkSaverAVI::isOpen() const {
    return writer_.isOpen();
}

} // namespace Vorel::savevideo
