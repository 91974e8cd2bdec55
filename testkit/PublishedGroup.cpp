/*
 * Creates the group lazily and adds the storage once, however often group() is called; the
 * destructor removes it only if it was added.
 */
#include "testkit/PublishedGroup.h"

namespace Vorel::testkit {

PublishedGroup::~PublishedGroup() {
    if (group_ && published_)
        group_->removeStorage(storage_);
}

StorageGroup& PublishedGroup::group() {
    if (!group_) {
        group_ = std::make_unique<StorageGroup>(storage_.pool());
        group_->open(StorageGroup::MODE_PLAY);
    }
    if (!published_) {
        group_->addStorage(storage_);
        published_ = true;
    }
    return *group_;
}

} // namespace Vorel::testkit
