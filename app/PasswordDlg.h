#pragma once

// Asks for the password of a protected export. The typed text is checked here against the password
// record (its digest compared in constant time) and wiped; it is never shown, logged or kept.

#include "app/ToolDialog.h"

class QLineEdit;
class QLabel;

namespace Vorel {

struct PasswordRecord;

class PasswordDlg : public ToolDialog {
public:
    static constexpr int maxLength = 15;

    explicit PasswordDlg(QWidget* parent = nullptr);
    ~PasswordDlg() override;

    // Printable ASCII only: the digest takes one byte per character.
    static bool isAcceptable(const QString& text);

    // After OK: whether the typed text matches the record; the text is wiped either way. False after
    // Cancel, Esc or the close box.
    bool checkAgainst(const PasswordRecord& record);

    QLineEdit* edit() const { return edit_; }

protected:
    void onEscape() override { reject(); }
    void accept() override;

private:
    void wipeEdit();

    QLineEdit* edit_;
    QLabel* label_;
};

} // namespace Vorel
