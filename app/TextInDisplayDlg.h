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
    // Shows or hides the window, in order with the appends already queued; clear also empties the field.
    void postShow(bool show, bool clear);
    bool hasText() const;
    QPlainTextEdit* edit() const { return edit_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // Adds the queued batches; showWindow: a hidden window is shown afterwards.
    void flushAppends(bool showWindow);
    void clearNow();

    QPlainTextEdit* edit_;
    mutable std::mutex queueMutex_;
    // Guarded by queueMutex_ (the field itself is the UI thread's).
    std::vector<std::vector<std::string>> queued_;
    bool flushPosted_ = false;
    bool hasText_ = false;
};

} // namespace Vorel
