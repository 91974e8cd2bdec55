#pragma once
// A test storage published in a storage group opened for play: the group is made on first use and the
// storage taken out of it again at the end, before either is torn down.
#include <memory>

#include "storage/model/StorageGroup.h"
#include "testkit/MemoryStorage.h"

namespace Vorel::testkit {

class PublishedGroup {
public:
    explicit PublishedGroup(MemoryStorage& storage) : storage_(storage) {}
    ~PublishedGroup();
    PublishedGroup(const PublishedGroup&) = delete;
    PublishedGroup& operator=(const PublishedGroup&) = delete;

    // The group with the storage in it; call after the storage's banks are written.
    StorageGroup& group();

private:
    MemoryStorage& storage_;
    std::unique_ptr<StorageGroup> group_;
    bool published_ = false;
};

} // namespace Vorel::testkit
