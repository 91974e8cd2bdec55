#pragma once

// The playback dialogs of the main window: Go to Time, Play Speed Control, Image Processing and the
// modal Select a Segment.

#include "app/LeftShift.h"
#include "app/ToolDialog.h"
#include "foundation/PackedTime.h"

#include <QStringList>

#include <vector>

class QDateEdit;
class QTimeEdit;
class QSlider;
class QLabel;
class QCheckBox;
class QListWidget;

namespace Vorel {

class PlaybackDialogOwner;

class GotoTimeDlg : public ToolDialog {
public:
    // Picker display formats by date type and time type.
    static const char* pickerDateFormat(int dateType);
    static const char* pickerTimeFormat(int timeType);

    GotoTimeDlg(PlaybackDialogOwner* owner, PackedTime initialTime, bool dateEnabled,
                QWidget* parent = nullptr);

    // The time of the pickers' fields (invalid when a field cannot be read).
    PackedTime pickedTime() const;

protected:
    void onEscape() override { reject(); }
    void accept() override;

private:
    PlaybackDialogOwner* owner_;
    QDateEdit* date_;
    QTimeEdit* time_;
};

class CSpeedControl : public ToolDialog {
public:
    // Starts from the owner's speeds, shown and applied as they are: the dialog never changes a speed
    // by being opened.
    explicit CSpeedControl(PlaybackDialogOwner* owner, QWidget* parent = nullptr, short playSpeed = 0,
                           short fastSpeed = 0);

    // "x %.2f " of the factor, computed in single precision.
    static QString playSpeedLabel(int v);
    static QString fastSpeedLabel(int v);

    void setPlaySpeed(short v);
    void setFastSpeed(short v);
    short playSpeedValue() const { return playSpeed_; }
    short fastSpeedValue() const { return fastSpeed_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void updatePlaySpeed();
    void updateFastSpeed();

    PlaybackDialogOwner* owner_;
    LeftShift leftShift_;
    short playSpeed_ = 0;
    short fastSpeed_ = 0;
    QSlider* play_;
    QSlider* fast_;
    QLabel* playLabel_;
    QLabel* fastLabel_;
};

class CImageProcess : public ToolDialog {
public:
    explicit CImageProcess(PlaybackDialogOwner* owner, QWidget* parent = nullptr);

    // The position a press at x (slider coordinates) sets on a slider of width w; -1 outside 0..255 or
    // when the slider is too narrow to have a track.
    static int pressPosition(int x, int w);

    // Read by the screen view when it draws the single-camera picture.
    int blur = 0;
    int sharpen = 0;
    int active = 0;
    int brightness = 127;

    void apply(bool fromControls);
    void enableControls(bool on);

protected:
    void accept() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    PlaybackDialogOwner* owner_;
    QSlider* slider_;
    QCheckBox* blurBox_;
    QCheckBox* sharpenBox_;
    QLabel* label_;
};

class CTimeSegmentDlg : public ToolDialog {
public:
    // Every name is listed; an empty name shows its number from 1.
    explicit CTimeSegmentDlg(const QStringList& names, QWidget* parent = nullptr);
    int selectedSegment() const { return selected_; }

protected:
    void onEscape() override { reject(); }

private:
    QListWidget* list_;
    int selected_ = 0;
};

} // namespace Vorel
