#pragma once
// The small window that shows the export's cells while it runs. It lives on the UI thread; the writer
// thread hands it copies of the cells (previewPicture), which reach the window as queued calls.

#include "videoexport/PreviewSink.h"

#include <QImage>
#include <QWidget>

#include <atomic>

namespace Vorel::savevideo {

class PseudoPreviewer : public QWidget, public PreviewSink {
public:
    explicit PseudoPreviewer(QWidget* owner);

    void createPreview(const Rect& placement, bool floating, bool shown, bool drawEnabled) override;
    void destroyPreview() override;
    void setPreviewShown(bool shown) override;
    void setPreviewDrawEnabled(bool on) override;
    bool previewShown() const override { return shown_.load(); }
    void previewPicture(QImage cells) override;

    bool drawEnabled() const { return drawEnabled_; }
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QWidget* owner_;
    QImage picture_;
    bool drawEnabled_ = false;
    bool floating_ = true;
    std::atomic<bool> shown_{false};
    QPoint dragOffset_;
    bool dragging_ = false;
};

} // namespace Vorel::savevideo
