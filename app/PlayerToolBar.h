#pragma once
// The tool bars of the main window: seven transport buttons, three layout buttons, the menu and mode
// buttons, the seek slider (0 to 400 over the recorded time) and the logo. The normal bar sits under the
// picture; in full screen the same bar sits in a small floating window. The main window drives whichever
// is active through PlayerToolBarBase.

#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QLabel;
class QToolBar;

namespace Vorel {

class ArkSimpleSliderCtrl;

// One tool-bar button: its command, and its tool tip's string id and English text.
struct ToolBarCommand {
    int index;
    int command;
    const char* tip;
};
extern const std::array<ToolBarCommand, 16> toolBarCommands;

class PlayerToolBarBase {
public:
    virtual ~PlayerToolBarBase() = default;
    virtual QWidget* window() = 0;
    virtual void invalidate(bool erase) = 0;
    virtual void show(bool visible) = 0;
    // The transport command just run, as its offset from 2005 (0 first ... 7 last).
    virtual void setPlayState(int state) = 0;
    virtual void enableButton(int index, bool on) = 0;
    virtual void checkButton(int index, bool on) = 0;
    // The button's rectangle in global coordinates; empty without a window.
    virtual QRect buttonRect(int index) = 0;
    virtual ArkSimpleSliderCtrl* slider() = 0;
};

// Scroll codes of the seek slider, as the main window's slider handler takes them.
enum class SliderCode {
    LineUp = 0,
    LineDown = 1,
    PageUp = 2,
    PageDown = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    Top = 6,
    Bottom = 7,
    EndTrack = 8
};

// The seek slider: a press jumps the thumb to the point and the drag follows; presses above or below the
// channel are ignored.
class ArkSimpleSliderCtrl : public QSlider {
    Q_OBJECT
public:
    explicit ArkSimpleSliderCtrl(QWidget* parent);

signals:
    void scrolled(int code, int position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class CPlayerToolBarDlg : public QWidget, public PlayerToolBarBase {
    Q_OBJECT
public:
    // pictureWidth: the width W the slider and the logo are placed by.
    CPlayerToolBarDlg(QWidget* parent, bool fullScreenLayout, int pictureWidth);

    QWidget* window() override { return this; }
    void invalidate(bool erase) override;
    void show(bool visible) override { setVisible(visible); }
    using QWidget::show;
    void setPlayState(int state) override;
    void enableButton(int index, bool on) override;
    void checkButton(int index, bool on) override;
    QRect buttonRect(int index) override;
    ArkSimpleSliderCtrl* slider() override { return slider_; }

    QToolBar* toolBar() const { return bar_; }
    QAction* action(int index) const { return actions_[std::size_t(index)]; }
    // The item shown at position 3: the Play or the Stop button.
    QAction* itemAt(int position) const;

signals:
    // A button was pressed (its command id).
    void command(int id);

private:
    void placeItem3(QAction* button);

    QToolBar* bar_ = nullptr;
    ArkSimpleSliderCtrl* slider_ = nullptr;
    QLabel* logo_ = nullptr;
    std::array<QAction*, 16> actions_{};
    bool fullScreenLayout_;
};

// The floating tool window of full screen: a grip strip on top to drag it, the tool bar below; opaque
// on Intel adapters, otherwise alpha 190.
class CFullScreenToolBarDlg : public QWidget {
    Q_OBJECT
public:
    CFullScreenToolBarDlg(QWidget* owner, int fullScreenWidth, bool opaque);
    CPlayerToolBarDlg* toolBar() const { return bar_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    CPlayerToolBarDlg* bar_ = nullptr;
    bool gripActive_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
};

} // namespace Vorel
