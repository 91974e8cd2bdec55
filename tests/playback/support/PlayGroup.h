#pragma once
// A test image's storage published in a group opened for play, made on first use and taken out again at
// the end; and the image's host bytes as a file for the python oracles.
#include <string>

#include "storage/model/StorageGroup.h"
#include "testkit/MemoryImage.h"
#include "testkit/PublishedGroup.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

namespace Vorel::playtest {

class PlayGroup {
public:
    explicit PlayGroup(testkit::MemoryImage& image) : image_(image) {}

    StorageGroup& group() { return published_.group(); }
    // The host bytes written to the build folder under name; the file's path.
    std::string writeImageFile(const std::string& name);

private:
    testkit::MemoryImage& image_;
    testkit::PublishedGroup published_{image_.storage()};
};

} // namespace Vorel::playtest
