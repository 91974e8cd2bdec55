#pragma once

// The Text-In window: the text-in (point-of-sale) lines of one camera in a read-only text field. Lines
// arrive from the video thread (appendLines, any thread); they are queued and added in one batch on
// the UI thread, and the field keeps only the newest maxLines lines.

#include <QDialog>

#include <mutex>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace Vorel {

class TextInDisplayDlg : public QDialog {
public:
    static constexpr int maxLines = 5000;

    explicit TextInDisplayDlg(QWidget* parent = nullptr);

    // Any thread. Shows the window (also for an empty batch) once the batch is added.
    void appendLines(std::vector<std::string> lines);
    // Empties the field, in order with the appends already queued.
    void postClear();
    bool hasText() const { return hasText_; }
    QPlainTextEdit* edit() const { return edit_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void flushAppends();
    void clearNow();

    QPlainTextEdit* edit_;
    bool hasText_ = false;
    std::mutex queueMutex_;
    std::vector<std::vector<std::string>> queued_; // guarded by queueMutex_
    bool flushPosted_ = false;                     // guarded by queueMutex_
};

} // namespace Vorel
