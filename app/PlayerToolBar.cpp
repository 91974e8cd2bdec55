/*
 * Builds the player's button bar, its seek slider and the floating window that carries the bar in
 * full screen. A button's table index selects its icon and its slot in the action array, and is
 * what callers pass to enable, check or locate it; a click emits the command id instead. Play and
 * Stop share one place on the bar, switched by the state the caller sets. The slider turns key
 * steps, drags and releases into scroll codes with a position, and leaves the seeking to whoever
 * listens.
 */
#include "app/PlayerToolBar.h"

#include "app/MainCommands.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace Vorel {

// The index must match the entry's place in the 16-slot action array. Up to index 13 the command
// is 2005 + index, but the last two break that pattern, so commands have to be looked up, not
// calculated.
const std::array<ToolBarCommand, 16> toolBarCommands = {{
    {0, 2005, "Goto First"},
    {1, 2006, "Fast Backward Play"},
    {2, 2007, "Previous Frame"},
    {3, 2008, "Play"},
    {4, 2009, "Stop"},
    {5, 2010, "Next Frame"},
    {6, 2011, "Fast forward play"},
    {7, 2012, "Goto Last"},
    {8, 2013, "Previous Group"},
    {9, 2014, "Screen Format Change"},
    {10, 2015, "Next Group"},
    {11, 2016, "Player Property"},
    {12, 2017, "Save"},
    {13, 2018, "Zoom"},
    {14, 2002, "Fullscreen"},
    {15, 2084, "Goto"},
}};

namespace {

constexpr int barHeight = 28;

// The buttons the style has no picture for, drawn in code at the bar's icon size in the style's ink: the
// layout's grid, the property menu's settings mark, the zoom's magnifier and the go-to's clock.
QIcon drawnIcon(QStyle* style, int index) {
    QPixmap pixmap(16, 15);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The ink is painted into the pixmap, so the colour is that of the palette at the time of
    // drawing.
    const QColor ink = style->standardPalette().color(QPalette::Active, QPalette::ButtonText);
    p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case 9: // Screen Format Change: a 2 x 2 grid
        p.drawRect(QRectF(1.5, 1.5, 13, 12));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 13.5));
        p.drawLine(QPointF(1.5, 7.5), QPointF(14.5, 7.5));
        break;
    case 11: { // Player Property: a cog
        const QPointF c(8, 7.5);
        // Eight teeth, 45 degrees apart, run from radius 4.5 to 6.5. For i = 2 the angle is 90
        // degrees and the tooth goes from (8, 12) to (8, 14).
        for (int i = 0; i < 8; ++i) {
            const double a = i * 3.14159265358979 / 4;
            p.drawLine(c + QPointF(4.5 * std::cos(a), 4.5 * std::sin(a)),
                       c + QPointF(6.5 * std::cos(a), 6.5 * std::sin(a)));
        }
        p.drawEllipse(c, 4.5, 4.5);
        p.drawEllipse(c, 1.6, 1.6);
        break;
    }
    case 13: // Zoom: a magnifier
        p.drawEllipse(QPointF(6.5, 6), 4.5, 4.5);
        // The handle is drawn with a thicker pen than the lens.
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 9.5), QPointF(14, 13.5));
        break;
    case 15: // Goto: a clock
        p.drawEllipse(QPointF(8, 7.5), 6.5, 6.5);
        p.drawLine(QPointF(8, 7.5), QPointF(8, 3.5));
        p.drawLine(QPointF(8, 7.5), QPointF(11, 9.5));
        break;
    default:
        // A null icon tells the bar's constructor to use a text. Buttons 2 and 5 end here, as
        // neither the style list nor this switch has a picture for them.
        return {};
    }
    return QIcon(pixmap);
}

// Images of the buttons: the style's media icons where it has them, drawn ones or short texts otherwise.
QIcon iconFor(QStyle* style, int index) {
    switch (index) {
    case 0:
        return style->standardIcon(QStyle::SP_MediaSkipBackward);
    case 1:
        return style->standardIcon(QStyle::SP_MediaSeekBackward);
    case 3:
        return style->standardIcon(QStyle::SP_MediaPlay);
    case 4:
        return style->standardIcon(QStyle::SP_MediaStop);
    case 6:
        return style->standardIcon(QStyle::SP_MediaSeekForward);
    case 7:
        return style->standardIcon(QStyle::SP_MediaSkipForward);
    case 8:
        return style->standardIcon(QStyle::SP_ArrowLeft);
    case 10:
        return style->standardIcon(QStyle::SP_ArrowRight);
    case 12:
        return style->standardIcon(QStyle::SP_DialogSaveButton);
    case 14:
        return style->standardIcon(QStyle::SP_TitleBarMaxButton);
    default:
        return drawnIcon(style, index);
    }
}

const char* shortText(int index) {
    // Indexed by button without a range check, so callers must pass 0 to 15.
    static const char* texts[16] = {"|<", "<<", "<|", ">", "[]", "|>", ">>", ">|",
                                    "<",  "#",  ">",  "P", "S",  "Z",  "F",  "G"};
    return texts[index];
}

} // namespace

ArkSimpleSliderCtrl::ArkSimpleSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("2023"));
    setRange(0, sliderRange);
    // On the 0 to 400 scale a single step is one percent of the range and a page step ten percent.
    setSingleStep(4);
    setPageStep(40);
    setTickPosition(QSlider::NoTicks);
    // Steps by key or page: the value has changed when the queued report is handled.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
        // The codes follow scroll bar naming, where "up" means toward the minimum, so the
        // subtracting steps map to LineUp and PageUp.
        int code = -1;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = int(SliderCode::LineUp);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = int(SliderCode::LineDown);
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = int(SliderCode::PageUp);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = int(SliderCode::PageDown);
            break;
        case QAbstractSlider::SliderToMinimum:
            code = int(SliderCode::Top);
            break;
        case QAbstractSlider::SliderToMaximum:
            code = int(SliderCode::Bottom);
            break;
        default:
            // Other actions, such as the move action of a drag, are not reported here; drags are
            // reported through sliderMoved below.
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, code] { emit scrolled(code, value()); }, Qt::QueuedConnection);
    });
    connect(this, &QSlider::sliderMoved, this,
            [this](int p) { emit scrolled(int(SliderCode::ThumbTrack), p); });
}

void ArkSimpleSliderCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        // The result has three cases: -1 swallows the press, zero or more is the position to jump
        // to, and any other negative value leaves the press to QSlider alone.
        const int p = sliderPressPosition(at.x(), at.y(), width());
        if (p == -1) {
            event->accept();
            return;
        }
        if (p >= 0) {
            // The value is set before the slider is marked as down. Qt emits sliderMoved only
            // while it is down, so the jump itself sends no ThumbTrack; a later drag or the
            // release reports the position.
            setValue(p);
            setSliderDown(true);
        }
    }
    QSlider::mousePressEvent(event);
}

void ArkSimpleSliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // Read first, because the base handler can clear the down state. A press that was swallowed
    // never set it, so its release reports nothing.
    const bool wasDown = isSliderDown();
    QSlider::mouseReleaseEvent(event);
    // The press handler may have set the down state by hand without QSlider grabbing its thumb, in
    // which case the base handler would not clear it.
    setSliderDown(false);
    if (wasDown && event->button() == Qt::LeftButton) {
        // The final position goes out before the end of tracking, both with the same value.
        emit scrolled(int(SliderCode::ThumbPosition), value());
        emit scrolled(int(SliderCode::EndTrack), value());
    }
}

CPlayerToolBarDlg::CPlayerToolBarDlg(QWidget* parent, bool fullScreenLayout, int pictureWidth)
    : QWidget(parent), fullScreenLayout_(fullScreenLayout) {
    setObjectName(QStringLiteral("107"));
    setAutoFillBackground(true);
    bar_ = new QToolBar(this);
    bar_->setObjectName(QStringLiteral("202"));
    bar_->setIconSize(QSize(16, 15));
    bar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Sixteen buttons and three separators fit the 362 pixels before the slider.
    bar_->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; margin: 0px; width: 17px; height: 18px; }"
                                       "QToolBar { spacing: 0px; padding: 0px; }"));
    for (const ToolBarCommand& c : toolBarCommands) {
        QIcon icon = iconFor(style(), c.index);
        QAction* a = new QAction(this);
        if (icon.isNull())
            a->setText(QString::fromLatin1(shortText(c.index)));
        else
            a->setIcon(icon);
        a->setToolTip(QString::fromLatin1(c.tip));
        a->setObjectName(QString::number(c.command));
        // Only the two fast buttons can stay checked; checkButton() handles the others
        // differently.
        a->setCheckable(c.index == 1 || c.index == 6);
        const int id = c.command;
        connect(a, &QAction::triggered, this, [this, id] { emit command(id); });
        // All sixteen actions are created and owned by this widget, including Stop, which is not
        // on the bar yet. That keeps Play and Stop alive while they are off the bar.
        actions_[std::size_t(c.index)] = a;
    }
    // Items: 0-2, Play (Stop takes its place while playing), 5-7, separator, 8-10, separator, 11-15,
    // separator.
    for (int i : {0, 1, 2, 3, 5, 6, 7})
        bar_->addAction(actions_[std::size_t(i)]);
    bar_->addSeparator();
    for (int i : {8, 9, 10})
        bar_->addAction(actions_[std::size_t(i)]);
    bar_->addSeparator();
    for (int i : {11, 12, 13, 14, 15})
        bar_->addAction(actions_[std::size_t(i)]);
    bar_->addSeparator();
    bar_->setGeometry(2, fullScreenLayout ? 0 : 3, 362, 25);

    const int w = pictureWidth;
    slider_ = new ArkSimpleSliderCtrl(this);
    logo_ = new QLabel(this);
    logo_->setObjectName(QString::fromLatin1(fullScreenLayout ? "PLAYER_LOGO_ZEB_FULL" : "PLAYER_LOGO_ZEB"));
    logo_->resize(16, 16);
    if (fullScreenLayout) {
        // A QRect made from two points includes the second one, hence each -1. For w = 800 the
        // slider covers x 368 to 757, 390 pixels, and the logo starts at 761.
        slider_->setGeometry(QRect(QPoint(368, 2), QPoint(w - 42 - 1, 22 - 1)));
        logo_->move(w - 39, 0);
    } else {
        slider_->setGeometry(QRect(QPoint(368, 4), QPoint(w - 40 - 1, 24 - 1)));
        logo_->move(w - 32, 1);
    }
    resize(w, barHeight);
}

QAction* CPlayerToolBarDlg::itemAt(int position) const {
    // Positions count separators and the shared Play/Stop place, so they differ from button
    // indexes: position 4 holds button 5, position 7 is a separator and position 12 holds button
    // 11.
    const QList<QAction*> items = bar_->actions();
    return position >= 0 && position < items.size() ? items[position] : nullptr;
}

void CPlayerToolBarDlg::placeItem3(QAction* button) {
    QAction* current = itemAt(3);
    if (current == button)
        return;
    // The right-hand neighbour must be fetched before the removal, which shifts it down to
    // position 3. Inserting before it puts the new button in the old one's place.
    QAction* after = itemAt(4);
    bar_->removeAction(current);
    bar_->insertAction(after, button);
}

// Resets the transport buttons 0 to 6, then marks the active fast button and picks Play or Stop.
// Going from state 6 to 1 frees button 6 before button 1 is checked and greyed. Any earlier
// disabling of buttons 0 to 6 is lost; button 7 is left alone. Updates are held off meanwhile, so
// the steps in between are not painted.
void CPlayerToolBarDlg::setPlayState(int state) {
    setUpdatesEnabled(false);
    for (int i = 0; i <= 6; ++i) {
        actions_[std::size_t(i)]->setEnabled(true);
        if (actions_[std::size_t(i)]->isCheckable())
            actions_[std::size_t(i)]->setChecked(false);
    }
    if (state == 1 || state == 6) {
        // The fast button ends checked and greyed.
        QAction* fast = actions_[std::size_t(state == 1 ? 1 : 6)];
        fast->setChecked(true);
        fast->setEnabled(false);
    }
    // States 1, 3 and 6 are the running ones and show Stop; the rest of 0 to 7 show Play. Any
    // other value keeps the current button.
    if (state == 1 || state == 3 || state == 6)
        placeItem3(actions_[4]);
    else if (state == 0 || state == 2 || state == 4 || state == 5 || state == 7)
        placeItem3(actions_[3]);
    setUpdatesEnabled(true);
}

void CPlayerToolBarDlg::invalidate(bool) {
    update();
}

void CPlayerToolBarDlg::enableButton(int index, bool on) {
    if (index >= 0 && index < int(actions_.size()))
        actions_[std::size_t(index)]->setEnabled(on);
}

void CPlayerToolBarDlg::checkButton(int index, bool on) {
    if (index < 0 || index >= int(actions_.size()))
        return;
    QAction* a = actions_[std::size_t(index)];
    // An action that is not checkable has no checked state to set, so its tool button is drawn
    // pressed instead, which triggers no command. This has no effect on a button that is off the
    // bar, since it has no widget there.
    if (a->isCheckable())
        a->setChecked(on);
    else if (QWidget* w = bar_->widgetForAction(a))
        if (auto* button = qobject_cast<QToolButton*>(w))
            button->setDown(on);
}

QRect CPlayerToolBarDlg::buttonRect(int index) {
    if (index < 0 || index >= int(actions_.size()))
        return {};
    QWidget* w = bar_->widgetForAction(actions_[std::size_t(index)]);
    // True for Play or Stop while the other one holds their place.
    if (w == nullptr)
        return {};
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

CFullScreenToolBarDlg::CFullScreenToolBarDlg(QWidget* owner, int fullScreenWidth, bool opaque)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("102"));
    // 190 of 255 is an opacity of about 0.75.
    setWindowOpacity(opaque ? 1.0 : 190.0 / 255.0);
    bar_ = new CPlayerToolBarDlg(this, true, fullScreenWidth);
    // The six rows left free above the bar form the grip strip.
    bar_->move(0, 6);
    bar_->resize(fullScreenWidth, barHeight);
    // Without tracking, move events arrive only with a button held, and the cursor could not
    // change on hover.
    setMouseTracking(true);
    resize(fullScreenWidth, 32);
}

void CFullScreenToolBarDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A dark line directly above a light one looks like a groove across the grip.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 3, width() - 1, 3);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, 4, width() - 1, 4);
}

void CFullScreenToolBarDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // Keeps the distance from the window's corner to the pointer so the window does not jump.
        // Pressed at (130, 52) with the window at (100, 50), the offset is (30, 2); moving to
        // (140, 60) puts the window at (110, 58).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void CFullScreenToolBarDlg::mouseMoveEvent(QMouseEvent* event) {
    const bool onGrip = event->position().y() < 7;
    // The cursor is set only when the pointer crosses the edge of the grip, not on each move.
    if (onGrip != gripActive_) {
        gripActive_ = onGrip;
        setCursor(onGrip ? Qt::SizeAllCursor : Qt::ArrowCursor);
    }
    if (dragging_)
        move(event->globalPosition().toPoint() - dragOffset_);
}

void CFullScreenToolBarDlg::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

void CFullScreenToolBarDlg::wheelEvent(QWheelEvent* event) {
    // A wheel turn over the window gives the slider the keyboard focus. The event is not forwarded
    // to it, so this turn does not move the position from here.
    if (ArkSimpleSliderCtrl* s = bar_->slider(); s != nullptr && !s->hasFocus())
        s->setFocus();
    event->ignore();
}

} // namespace Vorel
