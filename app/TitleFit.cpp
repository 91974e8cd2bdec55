/*
 * Widens dialogs to fit their titles at the moment they are shown. TitleFitter::install() puts one
 * event filter on the application; the filter passes each top-level dialog being shown to
 * fitToTitle(), which compares it with titleBarWidth().
 */
#include "app/TitleFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace Vorel {

namespace {

// The window icon and the minimise, maximise and close buttons, with the bar's paddings.
constexpr int kTitleBarButtons = 110;
constexpr const char* kFittedWidth = "reelTitleFitWidth";

} // namespace

int titleBarWidth(const QString& title) {
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarButtons;
}

void fitToTitle(QWidget& window) {
    const int need = titleBarWidth(window.windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(&window)) {
        // A message box fixes its own size from its layout when shown: a spacer across the layout widens it.
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        // The width already fitted is kept as a property, so showing the box again adds no second
        // spacer unless its title now needs more.
        if (grid == nullptr || box->property(kFittedWidth).toInt() >= need)
            return;
        const QMargins m = grid->contentsMargins();
        grid->addItem(
            new QSpacerItem(need - m.left() - m.right(), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
        box->setProperty(kFittedWidth, need);
        return;
    }
    // Raised first, since a smaller maximum would hold the window below the needed width.
    if (window.maximumWidth() < need)
        window.setMaximumWidth(need);
    if (window.minimumWidth() < need)
        window.setMinimumWidth(need);
    if (window.width() < need)
        window.resize(need, window.height());
}

void TitleFitter::install() {
    static bool installed = false;
    // Without an application the flag stays unset, so a later call can still install.
    if (installed || qApp == nullptr)
        return;
    installed = true;
    qApp->installEventFilter(new TitleFitter(qApp));
}

bool TitleFitter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show)
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog != nullptr && dialog->isWindow())
            fitToTitle(*dialog);
    return QObject::eventFilter(watched, event);
}

} // namespace Vorel
