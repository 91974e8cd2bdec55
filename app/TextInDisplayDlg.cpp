/*
 * Shows text lines that arrive from other threads. appendLines() gathers batches in queued_ under
 * queueMutex_ and posts one flush for however many arrive before it runs; flushAppends() takes
 * them all and writes them to the field. Clearing and showing are posted the same way and flush
 * first, which keeps them in order with earlier appends.
 */
#include "app/TextInDisplayDlg.h"

#include "app/QueuedCall.h"
#include "app/ToolDialog.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Vorel {

TextInDisplayDlg::TextInDisplayDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("31105");
    setWindowTitle(tr2(31105));
    auto* layout = new QVBoxLayout(this);
    edit_ = withId(new QPlainTextEdit(this), 31106);
    edit_->setReadOnly(true);
    edit_->setMaximumBlockCount(maxLines + 1); // the last block is the empty one after the final line break
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::white);
    edit_->setPalette(pal);
    layout->addWidget(edit_);
    resize(480, 360);
}

void TextInDisplayDlg::appendLines(std::vector<std::string> lines) {
    std::lock_guard lock(queueMutex_);
    queued_.push_back(std::move(lines));
    // While a flush is posted, it will take this batch too, so a burst of lines costs one call.
    if (!flushPosted_) {
        flushPosted_ = true;
        postTo(this, [this] { flushAppends(true); });
    }
}

bool TextInDisplayDlg::hasText() const {
    std::lock_guard lock(queueMutex_);
    return hasText_;
}

void TextInDisplayDlg::postClear() {
    {
        // Lines still queued count as text: they would otherwise outlive the clear.
        std::lock_guard lock(queueMutex_);
        if (!hasText_ && queued_.empty())
            return;
    }
    // Through the queue, so appends posted before it are handled first.
    postTo(this, [this] {
        flushAppends(true);
        clearNow();
    });
}

void TextInDisplayDlg::postShow(bool show, bool clear) {
    postTo(this, [this, show, clear] {
        flushAppends(false);
        if (clear)
            clearNow();
        setVisible(show);
    });
}

void TextInDisplayDlg::flushAppends(bool showWindow) {
    std::vector<std::vector<std::string>> batches;
    {
        std::lock_guard lock(queueMutex_);
        batches.swap(queued_);
        // Reset under the same lock as the swap: a batch arriving later sees false and posts its
        // own flush, so none is left behind.
        flushPosted_ = false;
    }
    // Normal when a posted clear or show has already taken the batches.
    if (batches.empty())
        return;
    QString text;
    for (const auto& batch : batches) {
        for (const std::string& line : batch) {
            text += QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
            text += '\n';
        }
    }
    if (!text.isEmpty()) {
        // Locked for the flag alone; the slower work on the field does not hold up appendLines().
        std::lock_guard lock(queueMutex_);
        hasText_ = true;
    }
    if (!text.isEmpty()) {
        // A separate cursor appends at the end without replacing text the user has selected.
        QTextCursor c(edit_->document());
        c.movePosition(QTextCursor::End);
        c.insertText(text);
        edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
        edit_->moveCursor(QTextCursor::End);
    }
    if (showWindow && isHidden())
        show();
}

void TextInDisplayDlg::clearNow() {
    {
        std::lock_guard lock(queueMutex_);
        hasText_ = false;
    }
    edit_->clear();
}

void TextInDisplayDlg::closeEvent(QCloseEvent* e) {
    // Hidden rather than closed: the event is ignored, so the window object stays and later lines
    // can show it again.
    hide();
    postClear();
    e->ignore();
}

} // namespace Vorel
