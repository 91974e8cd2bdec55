#pragma once
// A clip opened as the player's window opens it, without a window: the image and its password
// (ClipOpener), the Player started on it, a frame that reads whole, and the cameras its clip records name
// (the window's camera mask). What the window refuses is refused here, with the window's message.

#include "foundation/InlineRunner.h"
#include "playback/ClipOpener.h"
#include "playback/Player.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel::sample {

class WindowClip {
public:
    WindowClip();
    ~WindowClip();
    WindowClip(const WindowClip&) = delete;
    WindowClip& operator=(const WindowClip&) = delete;

    // 0 when the window would play the clip (the Player is started on it, its channels not yet set),
    // otherwise the id of the message the window shows, with reason() beneath it.
    int open(const std::string& path, PasswordPrompt* prompt);
    // The Player let go and the image closed.
    void close();

    // The window's message for an id, as it shows it.
    static std::string message(int id);

    const std::string& reason() const { return reason_; }
    std::uint32_t cameraMask() const { return cameraMask_; }
    ClipOpener& opener() { return opener_; }
    StorageGroup& group() { return opener_.group(); }
    Player& player() { return player_; }
    InlineRunner& runner() { return runner_; }

private:
    ClipOpener opener_;
    InlineRunner runner_;
    std::vector<std::uint8_t> buffer_; // the Player's work buffer, the window's size
    Player player_;
    bool started_ = false;
    std::uint32_t cameraMask_ = 0;
    std::string reason_;
};

} // namespace Vorel::sample
