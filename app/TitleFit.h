#pragma once
// Window managers cut a title that is wider than its window ("Re... ner"): every dialog and message box of
// the program is made at least as wide as its title needs when it is shown.

#include <QObject>
#include <QString>

class QWidget;

namespace Vorel {

// The width a title bar needs for the title in a bold window font, the window manager's buttons and its
// margins.
int titleBarWidth(const QString& title);

// Widens a dialog or message box to its title's width; a window already wide enough is left alone.
void fitToTitle(QWidget& window);

// Fits every dialog and message box when it is shown; installed once on the application.
class TitleFitter : public QObject {
public:
    using QObject::QObject;
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace Vorel
