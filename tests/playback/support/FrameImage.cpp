#include "support/FrameImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "storage/BankType.h"
#include "storage/FrameWriter.h"
#include "storage/PreEventSegment.h"

namespace Vorel::playtest {

namespace {
banktest::SectionSizes sizes() {
    banktest::SectionSizes s;
    s.frameIndex = 256 * 1024;
    s.frameData = 4 * 1024 * 1024;
    s.bankCount = 64;
    return s;
}
} // namespace

FrameImage::FrameImage() : image_(sizes()) {}

FrameImage::~FrameImage() {
    if (group_ && published_)
        group_->removeStorage(image_.storage());
}

Bank* FrameImage::addBank(unsigned partition, uint8_t type, const std::vector<FrameSpec>& frames) {
    while (partitions_.size() <= partition)
        partitions_.push_back(image_.storage().newPartition());
    Bank* bank = image_.storage().takeBank();
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    bank->firstIndexOffset = bank->lastIndexOffset = nextIndex_;
    bank->dataOffset = nextData_;
    FrameWriterForTimeLapse w;
    w.initWithType(type);
    EXPECT_TRUE(w.hangOnPartition(partitions_[partition], bank));
    uint32_t seed = nextIndex_;
    for (const FrameSpec& s : frames) {
        banktest::OwnedFrame f = banktest::makeFrame(
            s.type, s.channel, banktest::spotAt(s.second, s.tick, s.generation), 48 + seed % 40, seed, 1);
        ++seed;
        EXPECT_TRUE(w.writeFrame(f.frame));
    }
    EXPECT_TRUE(w.flush(true));
    w.hangOff();
    nextIndex_ = bank->lastIndexOffset;
    nextData_ = bank->dataOffset;
    if (isPreEventType(type) && !frames.empty()) {
        PreEventSegment seg{bank->firstIndexOffset, bank->lastIndexOffset - 32};
        EXPECT_TRUE(seg.write(bank, 0));
        bank->segmentCount = 1;
    }
    banks_.push_back({partition, type, bank});
    return bank;
}

StorageGroup& FrameImage::group() {
    if (!group_) {
        group_ = std::make_unique<StorageGroup>(image_.storage().pool());
        group_->open(StorageGroup::MODE_PLAY);
    }
    if (!published_) {
        group_->addStorage(image_.storage());
        published_ = true;
    }
    return *group_;
}

std::string FrameImage::writeImageFile(const std::string& name) {
    const std::string path = std::string(REEL_BINARY_DIR) + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.host().bytes.data()),
              std::streamsize(image_.host().bytes.size()));
    return path;
}

std::vector<std::string> FrameImage::bankArgs() const {
    std::vector<std::string> args;
    for (const Written& w : banks_) {
        const unsigned order = w.type == BankType::TIME_LAPSE ? 0
                               : w.type == BankType::EVENT    ? 1
                                                              : 2u + (w.type - BankType::PRE_EVENT);
        args.push_back(std::to_string(w.partition) + ":" + std::to_string(order) + ":" +
                       std::to_string(w.bank->firstIndexOffset) + ":" +
                       std::to_string(w.bank->lastIndexOffset));
    }
    return args;
}

std::string runOracle(const std::string& script, const std::vector<std::string>& args) {
    std::string cmd = "python3 '" + std::string(REEL_SOURCE_DIR) + "/tests/playback/" + script + "'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return pclose(p) == 0 ? out : "";
}

} // namespace Vorel::playtest
