#include "support/PlayGroup.h"

#include <fstream>

namespace Vorel::playtest {

PlayGroup::~PlayGroup() {
    if (group_ && published_)
        group_->removeStorage(image_.storage());
}

StorageGroup& PlayGroup::group() {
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

std::string PlayGroup::writeImageFile(const std::string& name) {
    const std::string path = std::string(REEL_BINARY_DIR) + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.host().bytes.data()),
              std::streamsize(image_.host().bytes.size()));
    return path;
}

} // namespace Vorel::playtest
