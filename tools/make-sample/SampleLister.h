#pragma once
// Lists any image's frames as the Player delivers them: the image opened as the player's window opens a
// clip and refused where it refuses one (its password is not asked for), then first frame and forward play
// with sound over the cameras the clip records name (the window's camera mask), every audio frame included
// (audio mode 1). Each frame the Player shows (its targets) becomes one manifest entry, with the fingerprint
// verdict the Player reported.

#include "tools/make-sample/SampleManifest.h"

#include <functional>
#include <string>
#include <vector>

namespace Vorel::sample {

class SampleLister {
public:
    // Hands each shown frame's entry to `take` as the Player shows it. False with error() set to the
    // player's message (an image that does not open, or one that gives no frame: "No recorded data.") and
    // reason() to why, in plain words.
    bool list(const std::string& path, const std::function<void(const ManifestEntry&)>& take);
    const std::string& error() const { return error_; }
    const std::string& reason() const { return reason_; }
    // The damage the open passed over (banks whose frames another bank already holds), in plain words.
    const std::vector<std::string>& damages() const { return damages_; }

private:
    std::string error_;
    std::string reason_;
    std::vector<std::string> damages_;
};

} // namespace Vorel::sample
