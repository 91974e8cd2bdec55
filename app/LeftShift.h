#pragma once

// Whether the left Shift key is held, for the keys that act only with it. On X11 the Shift keys are told
// apart by their native key (XK_Shift_L), followed through their presses and releases; elsewhere Qt does
// not say which Shift is down, so either counts.

class QEvent;
class QKeyEvent;

namespace Vorel {

class LeftShift {
public:
    static constexpr unsigned nativeLeftShift = 0xFFE1; // XK_Shift_L

    // nativeKeys: the platform's key events carry X11 key symbols (by default: the xcb platform).
    LeftShift();
    explicit LeftShift(bool nativeKeys) : nativeKeys_(nativeKeys) {}

    // Every key press and release seen by the window, and its focus changes.
    void observe(const QEvent& event);
    // With a key event just pressed: whether the left Shift is down.
    bool held(const QKeyEvent& event) const;

private:
    bool nativeKeys_;
    bool leftDown_ = false;
};

} // namespace Vorel
