/*
 * Tracks the left Shift key from the window's events and combines that with the modifier state of
 * the key event being judged. observe() has to see an event stream without gaps for held() to be
 * right on xcb.
 */
#include "app/LeftShift.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace Vorel {

LeftShift::LeftShift() : nativeKeys_(QGuiApplication::platformName() == QStringLiteral("xcb")) {}

void LeftShift::observe(const QEvent& event) {
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto& key = static_cast<const QKeyEvent&>(event);
        if (key.key() == Qt::Key_Shift && key.nativeVirtualKey() == nativeLeftShift)
            leftDown_ = event.type() == QEvent::KeyPress;
        break;
    }
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        // A release while another window has the keyboard is never seen.
        leftDown_ = false;
        break;
    default:
        break;
    }
}

bool LeftShift::held(const QKeyEvent& event) const {
    const bool shift = (event.modifiers() & Qt::ShiftModifier) != 0;
    // With native keys both must agree: the right Shift alone sets the modifier but not leftDown_,
    // and a leftDown_ without the modifier is out of date.
    return nativeKeys_ ? shift && leftDown_ : shift;
}

} // namespace Vorel
