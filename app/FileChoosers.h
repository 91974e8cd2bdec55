#pragma once

// The save-file and print dialogs with their "include the picture information" check box (id 1040), and
// the injectable choosers through which the windows run them, so tests never block in exec().

#include <QFileDialog>
#include <QPrintDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QPrinter;

namespace Vorel {

// A save dialog (a missing file is what a save makes), default extension "jpg", JPEG and bitmap
// filters in both letter cases. The check box appears only with an includeInfoText.
class ORB_FileDialog : public QFileDialog {
public:
    ORB_FileDialog(QWidget* parent, const QString& title, const QString& includeInfoText, bool includeInfo);
    static QStringList pictureFilters();

    bool includeInfo = true;
    QCheckBox* includeBox() const { return box_; }
    void accept() override;

private:
    QCheckBox* box_ = nullptr;
};

class ORB_PrintDialog : public QPrintDialog {
public:
    ORB_PrintDialog(QPrinter* printer, QWidget* parent, const QString& includeInfoText, bool includeInfo);

    bool includeInfo = true;
    QCheckBox* includeBox() const { return box_; }

private:
    QCheckBox* box_ = nullptr;
};

class FileChooser {
public:
    struct SaveChoice {
        QString path;
        bool includeInfo = true;
    };
    virtual ~FileChooser() = default;
    // A file to open; filters as QFileDialog takes them ("Name (*.a *.A)").
    virtual std::optional<QString> openFile(QWidget* parent, const QString& title,
                                            const QStringList& filters) = 0;
    // A picture file to save; includeInfoText empty: no check box, includeInfo returned as given.
    virtual std::optional<SaveChoice> savePicture(QWidget* parent, const QString& title,
                                                  const QString& includeInfoText, bool includeInfo) = 0;
    // Sets up printer; the include-info answer, or nothing when cancelled.
    virtual std::optional<bool> choosePrinter(QWidget* parent, QPrinter& printer,
                                              const QString& includeInfoText, bool includeInfo) = 0;
};

// The current chooser (the dialogs above unless a test installed another); nullptr restores them.
FileChooser& fileChooser();
void setFileChooser(FileChooser* chooser);

// The open dialog's filter for exports: "*.exe *.zvd" and their upper-case forms.
QStringList clipFileFilters();

} // namespace Vorel
