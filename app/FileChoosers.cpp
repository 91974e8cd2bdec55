/*
 * Adds a check box to Qt's save and print dialogs and runs them behind the FileChooser interface.
 * Callers go through fileChooser(), which gives the installed chooser or else the one that opens
 * real dialogs. The check box answer travels in includeInfo, which starts with the caller's value
 * and is read after exec() returns.
 */
#include "app/FileChoosers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLayout>
#include <QPrinter>

namespace Vorel {

QStringList ORB_FileDialog::pictureFilters() {
    // The constructor's filter handler tests for the leading word "Bitmap", so a change to that
    // text must be made there too.
    return {QStringLiteral("JPEG Files (*.jpg *.JPG)"), QStringLiteral("Bitmap Files (*.bmp *.BMP)")};
}

ORB_FileDialog::ORB_FileDialog(QWidget* parent, const QString& title, const QString& includeInfoText,
                               bool include)
    : QFileDialog(parent, title), includeInfo(include) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setOption(QFileDialog::DontUseNativeDialog, true); // the check box lives in our own layout
    setDefaultSuffix("jpg");
    setNameFilters(pictureFilters());
    // The default suffix is added only to a name typed without one, so it has to follow the chosen
    // filter: "gate" becomes "gate.bmp" under the bitmap filter.
    connect(this, &QFileDialog::filterSelected, this,
            [this](const QString& f) { setDefaultSuffix(f.startsWith("Bitmap") ? "bmp" : "jpg"); });
    if (!includeInfoText.isEmpty()) {
        box_ = new QCheckBox(includeInfoText, this);
        box_->setObjectName("1040");
        box_->setChecked(includeInfo);
        // In a grid the box gets a new row of its own across all columns, below Qt's own controls;
        // in another kind of layout it goes at the end.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addWidget(box_, grid->rowCount(), 0, 1, grid->columnCount());
        else if (layout())
            layout()->addWidget(box_);
    }
}

// The box is read before the base class closes the dialog. If the base class keeps the dialog
// open, for instance when overwriting is declined, the next accept reads the box again.
void ORB_FileDialog::accept() {
    if (box_)
        includeInfo = box_->isChecked();
    QFileDialog::accept();
}

ORB_PrintDialog::ORB_PrintDialog(QPrinter* printer, QWidget* parent, const QString& includeInfoText,
                                 bool include)
    : QPrintDialog(printer, parent), includeInfo(include) {
    // Without an installed printer the PDF writer is the way out, as in every program of this toolkit.
    setOption(QAbstractPrintDialog::PrintToFile, true);
    setOption(QAbstractPrintDialog::PrintSelection, false);
    setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (!includeInfoText.isEmpty()) {
        box_ = new QCheckBox(includeInfoText, this);
        box_->setObjectName("1040");
        box_->setChecked(includeInfo);
        // Here includeInfo follows each click, so no accept() override is needed. It changes in a
        // dialog that is later cancelled too, but choosePrinter() then drops the value.
        connect(box_, &QCheckBox::toggled, this, [this](bool on) { includeInfo = on; });
        if (layout())
            layout()->addWidget(box_);
    }
}

namespace {

// Each call builds its dialog on the stack and blocks in exec() until the user has answered; the
// results are copied out before the dialog is destroyed.
class DialogChooser : public FileChooser {
public:
    std::optional<QString> openFile(QWidget* parent, const QString& title,
                                    const QStringList& filters) override {
        QFileDialog d(parent, title);
        d.setAcceptMode(QFileDialog::AcceptOpen);
        d.setFileMode(QFileDialog::ExistingFile);
        d.setNameFilters(filters);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return std::nullopt;
        return d.selectedFiles().first();
    }
    std::optional<SaveChoice> savePicture(QWidget* parent, const QString& title,
                                          const QString& includeInfoText, bool includeInfo) override {
        ORB_FileDialog d(parent, title, includeInfoText, includeInfo);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return std::nullopt;
        // Without a check box d.includeInfo still holds the value given to the constructor, so the
        // caller gets its own setting back.
        return SaveChoice{d.selectedFiles().first(), d.includeInfo};
    }
    std::optional<bool> choosePrinter(QWidget* parent, QPrinter& printer, const QString& includeInfoText,
                                      bool includeInfo) override {
        ORB_PrintDialog d(&printer, parent, includeInfoText, includeInfo);
        if (d.exec() != QDialog::Accepted)
            return std::nullopt;
        // An answer of false means print without the information; only an empty optional means
        // cancelled, so callers must test the optional before its value.
        return d.includeInfo;
    }
};

// Not owned: whoever installs a chooser must keep it alive until another one or nullptr replaces
// it.
FileChooser* installed = nullptr;

} // namespace

FileChooser& fileChooser() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static DialogChooser dialogs;
    return installed ? *installed : dialogs;
}

void setFileChooser(FileChooser* chooser) {
    installed = chooser;
}

QStringList clipFileFilters() {
    return {QStringLiteral("Reel-Cast Files (*.exe *.zvd *.EXE *.ZVD)")};
}

} // namespace Vorel
