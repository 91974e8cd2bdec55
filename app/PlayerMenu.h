#pragma once

// The pop-up menus of the main window (Player Property, Save, Zoom, camera) come from the window's own
// menu builder; these helpers rename an item, found by its command id, from the string table.

#include <QString>

class QMenu;

namespace Vorel {

// Command ids are kept as the actions' data. False when menu is null or holds no such item.
bool setMenuItemText(QMenu* menu, int commandId, const QString& text);

} // namespace Vorel
