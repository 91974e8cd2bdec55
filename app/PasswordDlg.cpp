/*
 * Asks for a password in a modal dialog and compares it with a record. The caller runs exec()
 * first and then checkAgainst(), which reads the dialog's result and the field. That call empties
 * the field, so one run of the dialog serves one check.
 */
#include "app/PasswordDlg.h"

#include "app/MessageSink.h"
#include "storage/reelcast/PasswordRecord.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace Vorel {

PasswordDlg::PasswordDlg(QWidget* parent) : ToolDialog(parent, true) {
    setObjectName("103");
    setWindowTitle(tr2(10044));
    auto* layout = new QVBoxLayout(this);
    label_ = withId(new QLabel(tr2(10045), this), 2040);
    edit_ = withId(new QLineEdit(this), 2025);
    edit_->setEchoMode(QLineEdit::Password);
    // maxLength, the {0,15} in the validator and the 15 in accept()'s message have to change
    // together.
    edit_->setMaxLength(maxLength);
    // Characters outside printable ASCII never enter the field.
    edit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[\\x20-\\x7E]{0,15}"), edit_));
    auto* ok = withId(new QPushButton(tr2(10030), this), 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &PasswordDlg::accept);
    layout->addWidget(label_);
    layout->addWidget(edit_);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

// Covers a dialog that is destroyed without checkAgainst() having been called.
PasswordDlg::~PasswordDlg() {
    wipeEdit();
}

// Empty text passes, as do 15 characters from 0x20 to 0x7E; an é (0xE9) does not.
bool PasswordDlg::isAcceptable(const QString& text) {
    if (text.size() > maxLength)
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// On refusal the base accept() is not reached, so the dialog stays open with the text still there
// to correct.
void PasswordDlg::accept() {
    if (!isAcceptable(edit_->text())) {
        messageSink().information(this, tr2(10044),
                                  QStringLiteral("A password holds at most 15 characters: letters, digits, "
                                                 "spaces and the punctuation of the English keyboard."));
        return;
    }
    ToolDialog::accept();
}

bool PasswordDlg::checkAgainst(const PasswordRecord& record) {
    bool ok = false;
    if (result() == QDialog::Accepted && isAcceptable(edit_->text())) {
        // isAcceptable() has limited the text to 0x7E, so Latin-1 gives exactly one byte per
        // character. The view passed to matches() points into this copy, which is why it is wiped
        // after the comparison.
        QByteArray bytes = edit_->text().toLatin1();
        ok = record.matches(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        wipeSecret(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    wipeEdit();
    return ok;
}

void PasswordDlg::wipeEdit() {
    // Overwrite the field's text with as many blanks before it is released.
    const auto n = edit_->text().size();
    if (n > 0)
        edit_->setText(QString(n, QChar(' ')));
    edit_->clear();
}

} // namespace Vorel
