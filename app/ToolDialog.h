#pragma once

// The common manner of the player's small dialogs: controls named by their ids, dragging by the body,
// Enter and Esc handled by the dialog (accept or close) instead of reaching other windows.

#include <QDialog>
#include <QPoint>
#include <QString>

namespace Vorel {

// Sets w's object name to the control id and returns w.
template <typename W>
W* withId(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// The text of a string-table id.
QString tr2(int id);

class ToolDialog : public QDialog {
public:
    explicit ToolDialog(QWidget* parent = nullptr, bool dragByBody = true);

protected:
    // Enter and Esc: both accept by default; dialogs with a cancel path override.
    virtual void onEnter() { accept(); }
    virtual void onEscape() { accept(); }
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    bool dragByBody_;
    QPoint dragOffset_;
    bool dragging_ = false;
};

} // namespace Vorel
