#pragma once

// "OSD Setup": the date and time format of the on-screen display and which items it shows, kept in the
// settings store (DateTimeFmt, OSDUseItem) and saved when changed. A preview shows the current time in
// the chosen formats, refreshed every second.

#include "app/ToolDialog.h"
#include "media/model/DateTimeFormatterEx.h"

#include <QComboBox>
#include <QTimer>

#include <ctime>
#include <functional>

class QCheckBox;
class QLineEdit;

namespace Vorel {

class SetupManager;

// Drop-down lists of the date types 0..5 and the time types 0..1; selection() is -1 outside them.
class DateFormatCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    void fill();
    int selection() const;
    void select(int index);
};

class TimeFormatCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    void fill();
    int selection() const;
    void select(int index);
};

class SystemSetupDlg : public ToolDialog {
public:
    explicit SystemSetupDlg(SetupManager& setup, QWidget* parent = nullptr, int previewMs = 1000);

    // The time the preview shows; the program's clock unless a test replaces it.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

    void refreshPreview();
    const zuro::DateTimeFormatterEx& previewFormatter() const { return formatter_; }

protected:
    void onEscape() override { reject(); }
    void accept() override;

private:
    void loadSettings();
    void saveSettings();
    void timeInfoClicked();

    SetupManager& setup_;
    zuro::DateTimeFormatterEx formatter_;
    DateFormatCombo* dateCombo_;
    TimeFormatCombo* timeCombo_;
    QLineEdit* preview_;
    QCheckBox* title_;
    QCheckBox* timeInfo_;
    QCheckBox* dateInfo_;
    QCheckBox* trim_;
    QTimer timer_;
};

} // namespace Vorel
