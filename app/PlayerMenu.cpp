/*
 * Renames the first menu item whose data equals a command id, searching submenus depth first.
 */
#include "app/PlayerMenu.h"

#include <QAction>
#include <QMenu>

namespace Vorel {

bool setMenuItemText(QMenu* menu, int commandId, const QString& text) {
    if (!menu)
        return false;
    for (QAction* a : menu->actions()) {
        // An action without data reads as 0, so separators are excluded explicitly.
        if (a->data().toInt() == commandId && !a->isSeparator()) {
            a->setText(text);
            return true;
        }
        if (a->menu() && setMenuItemText(a->menu(), commandId, text))
            return true;
    }
    return false;
}

} // namespace Vorel
