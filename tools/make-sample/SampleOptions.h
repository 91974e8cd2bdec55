#pragma once
// What one run of make-sample writes: the clip's shape, its content and the damage done to the copy.

#include "tools/make-sample/SampleAudioEncoder.h"
#include "tools/make-sample/SampleVideoEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel::sample {

struct SampleOptions {
    std::string out;
    std::string exe; // player executable the image is appended to; empty for a bare image
    int cameras = 4;
    int seconds = 4;
    int fps = 10;
    int width = 352;
    int height = 288;
    std::vector<VideoCodec> codecs{VideoCodec::Mpeg4, VideoCodec::H264, VideoCodec::Jpeg, VideoCodec::MlJpeg};
    int keyInterval = 10;
    AudioCodec audio = AudioCodec::Ulaw;
    // The length of one sound frame in milliseconds; 0: one sound frame with each picture.
    int soundFrameMs = 0;
    // Sound frames stamped this many ticks after the pictures they come with, as recorders stamp them.
    int soundAfterTicks = 0;
    // Each camera's sound is noise that never repeats (a fixed sequence per camera) instead of its tone.
    bool soundNoise = false;
    bool textIn = false;
    bool eventLog = true;
    bool secondGeneration = false;
    // A pause in every generation: from second gapAfterSecond on, the frames come gapMinutes later.
    int gapAfterSecond = -1;
    int gapMinutes = 0;
    // Cameras spread over the field clock as a recorder writes them: cameras come in groups of spreadGroup,
    // each group's pictures spreadTicks ticks after the previous group's. 0 puts every camera on one tick.
    int spreadTicks = 0;
    int spreadGroup = 1;
    bool hasPassword = false;
    std::string password;
    std::string site = "Sample Site";
    std::vector<std::string> cameraNames;
    // Damage to the written copy; -1 for none. Frames are numbered in the manifest's order.
    long flipFrame = -1;
    long breakIndex = -1;
    long long truncateTo = -1;

    VideoCodec codecOf(int camera) const { return codecs[size_t(camera) % codecs.size()]; }
};

} // namespace Vorel::sample
