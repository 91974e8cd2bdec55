#pragma once

// The "Frame Info" window: particulars of the picture on screen. The video thread posts the values of
// each shown frame (post(), any thread, never blocks); the window shows the latest of them at most
// every refresh period, so a fast clip costs the UI thread at most ten updates a second.

#include "app/ToolDialog.h"
#include "display/PlaybackOwner.h"
#include "foundation/PackedTime.h"
#include "foundation/v5/DateTimeFormatter.h"
#include "media/frame/ResolutionClass.h"

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class QLabel;

namespace Vorel {

// The values the video thread reports for each shown frame.
using FrameInfoValues = ShownFrameInfo;

class CInfoDialog : public ToolDialog {
public:
    explicit CInfoDialog(QWidget* parent = nullptr, int refreshMs = 100);

    // "TIME_LAPSE", "EVENT", "PRE_EVENT", "PANIC", "FINGERPRINT" by the first flag set, else empty.
    static const char* typeName(std::uint8_t flags);
    // "%dx%d" for a size without a class, else the class's name.
    static std::string resolutionText(const codec::ResolutionClass& r);
    // A text field of a record that may lack its terminating zero: at most size bytes.
    static std::string boundedText(const char* text, std::size_t size);

    void setSiteName(const std::string& name) { siteName_ = name; }
    bool isRefreshing() const { return refresh_.load(); }

    // Starts refreshing and shows the window, with the values of the current frame when given.
    void show(const std::optional<FrameInfoValues>& current);
    // From any thread while refreshing: the values of a frame just shown.
    void post(FrameInfoValues values);
    // Updates done so far (for the window's own checks).
    int updateCount() const { return updates_; }

protected:
    void onEnter() override { close(); }
    void onEscape() override { close(); }
    void accept() override { close(); }
    void reject() override { close(); }
    void closeEvent(QCloseEvent* e) override;

private:
    void showFrameInfo(const FrameInfoValues& v);
    void flush();

    DateTimeFormatter formatter_{"%Y-%m-%d %H:%M:%S"};
    std::string siteName_;
    std::atomic<bool> refresh_{false};
    std::mutex pendingMutex_;
    std::optional<FrameInfoValues> pending_; // guarded by pendingMutex_
    QTimer timer_;
    int updates_ = 0;
    QLabel* site_;
    QLabel* channel_;
    QLabel* title_;
    QLabel* timeText_;
    QLabel* type_;
    QLabel* size_;
    QLabel* resolutionLabel_;
};

} // namespace Vorel
