#pragma once
// What the composer needs of its preview window, which lives in the dialog layer. Creation and removal
// come from the UI thread (setup and stop); pictures come from the writer thread, each a copy of its own.

#include "display/Rect.h"

#include <QImage>

namespace Vorel::savevideo {

class PreviewSink {
public:
    virtual ~PreviewSink() = default;
    virtual void createPreview(const Rect& placement, bool floating, bool shown, bool drawEnabled) = 0;
    virtual void destroyPreview() = 0;
    virtual void setPreviewShown(bool shown) = 0;
    virtual void setPreviewDrawEnabled(bool on) = 0;
    virtual bool previewShown() const = 0;
    // A copy of the cells (titles and frames, no time); any thread.
    virtual void previewPicture(QImage cells) = 0;
};

} // namespace Vorel::savevideo
