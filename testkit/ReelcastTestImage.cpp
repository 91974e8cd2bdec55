/*
 * Formats an empty image in memory and hangs four bank writers on one partition of it, ready for
 * the write calls. finish() flushes and unhangs them, after which bytes() holds the completed
 * image. The writers use banks of the storage, which in turn uses the disk, so teardown runs in
 * that order: writers, storage, disk.
 */
#include "testkit/ReelcastTestImage.h"

#include "storage/image/ZavroDiskHeader.h"
#include "storage/model/Partition.h"

namespace Vorel::testkit {

ReelcastTestImage::ReelcastTestImage(uint32_t frameIndex, uint32_t frameData, uint32_t textIndex,
                                     uint32_t textData, uint32_t eventLog, uint32_t clipData)
    : host_(std::make_shared<HostState>()), layout_(executableSize, mib, mib),
      files_(std::make_unique<PFilePool>(40, 40, 40, 0x4000)),
      banks_(std::make_unique<BankPool>(BankPool::defaultBankCount, BankPool::defaultPartitionCount)) {
    layout_.setSize(StorageLayout::ClipData, clipData);
    layout_.setSize(StorageLayout::FrameIndex, frameIndex);
    layout_.setSize(StorageLayout::FrameData, frameData);
    layout_.setSize(StorageLayout::EventLog, eventLog);
    layout_.setSize(StorageLayout::TextInIndex, textIndex);
    layout_.setSize(StorageLayout::TextInData, textData);
    // Sized only after every section size is set, because the layout's total depends on them.
    host_->bytes.assign(layout_.totalSize64(), 0);
    auto host = host_;
    disk_ = std::make_unique<ZavroDisk>(std::make_unique<PFileManagerShareOneFile>(
        [host] { return std::unique_ptr<CoreFileHandler>(std::make_unique<VectorHost>(host)); }));
    disk_->setPath("memory-image");
    disk_->open(true);
    ZavroDiskHeader header;
    header.clear();
    header.setMagic();
    header.version = ZavroDiskHeader::kCurrentVersion;
    header.modelCode = 0;
    header.formatKind = 3;
    header.formatWord = 0;
    header.prepare(0);
    storage_ = std::make_unique<ReelcastStorage>(*banks_);
    // On this return, and on the one for too few free banks, no writer is hung on, so finish()
    // skips all four.
    if (!storage_->format(*disk_, layout_, header))
        return;
    Bank* free[4] = {};
    if (!storage_->takeFreeBanks(free, 4))
        return;
    Partition* part = banks_->takePartition();
    part->setStorage(storage_.get());
    // The frame writer is given its bank type before it gets a bank; the other three are hung
    // directly.
    frames.initWithType(BankType::TIME_LAPSE);
    frames.hangOnPartition(part, free[0]);
    texts.hangOnPartition(part, free[1]);
    events.hangOnPartition(part, free[2]);
    clips.hangOnPartition(part, free[3]);
}

ReelcastTestImage::~ReelcastTestImage() {
    // Usually a repeat of the test's own call; if the test made none, the writers still let go of
    // their banks before the storage is detached.
    finish();
    storage_->detach();
    storage_.reset();
    disk_.reset();
}

bool ReelcastTestImage::finish() {
    if (finished_)
        return true;
    // Set before the work, so a second call returns true at once and flushes nothing.
    finished_ = true;
    bool ok = true;
    BankWriter* writers[] = {&frames, &texts, &events, &clips};
    for (BankWriter* w : writers) {
        if (!w->isHungOn())
            continue;
        // A bank that got nothing has nothing to flush; it goes back to the free list.
        if (w->bank()->type != Bank::FREE)
            ok = w->flush(true) && ok;
        w->hangOff();
    }
    return ok;
}

} // namespace Vorel::testkit
