/*
 * Gives small dialogs their key handling and lets them be dragged by the body. Enter and Esc go to
 * the virtual handlers and are consumed; a left press records the grab point that later moves keep
 * under the pointer.
 */
#include "app/ToolDialog.h"

#include "media/model/StringTable.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace Vorel {

QString tr2(int id) {
    return QString::fromStdString(loadStringCopy(id));
}

ToolDialog::ToolDialog(QWidget* parent, bool dragByBody) : QDialog(parent), dragByBody_(dragByBody) {}

void ToolDialog::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onEnter();
        e->accept();
        return;
    case Qt::Key_Escape:
        onEscape();
        e->accept();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void ToolDialog::mousePressEvent(QMouseEvent* e) {
    if (dragByBody_ && e->button() == Qt::LeftButton) {
        dragging_ = true;
        // Pressed at (500, 300) with the frame at (420, 260), the offset is (80, 40); a pointer at
        // (530, 310) then moves the frame to (450, 270).
        dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(e);
}

void ToolDialog::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_ && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - dragOffset_);
    else
        dragging_ = false;
    QDialog::mouseMoveEvent(e);
}

} // namespace Vorel
