#pragma once
// "Save as Video": the user picks a time range, cameras, sound, compressor, picture size, key-frame
// interval, quality and an optional size limit; the dialog runs its own Player over the range with the
// export listener, shows the engine's progress and reports the end. Modal; every report from the worker
// and writer threads reaches it as a queued call carrying values.

#include "display/PipelineListener.h"
#include "foundation/TimeRange.h"
#include "platform/FreeSpace.h"
#include "playback/Player.h"
#include "playback/ScopeFinder.h"
#include "playback/ScopeReport.h"
#include "videoexport/CodecInfoManager.h"
#include "videoexport/ExportPipelineSink.h"
#include "videoexport/SaveVideoMain.h"

#include <QDialog>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimeEdit;

namespace Vorel {
class AgentRunner;
class StorageGroup;
} // namespace Vorel

namespace Vorel::savevideo {

class PseudoPreviewer;

class SaveVideoDlg : public QDialog,
                     private SaveVideoListener,
                     private ExportListenerOwner,
                     private ScopeReport {
public:
    // The window messages, as the queued calls are numbered.
    enum Message {
        WM_SAVEVIDEO_FINISHED = 250,
        WM_SAVEVIDEO_STOP,
        WM_SAVEVIDEO_SCOPE_FOUND,
        WM_SAVEVIDEO_PROGRESS,
        WM_SAVEVIDEO_WRITTEN
    };
    static constexpr std::uint32_t playerBufferSize = 0x80000;
    static constexpr std::uint32_t minimumFreeSpace = 2047999; // Start needs more than this

    // The dialog's Player runs on the search worker over the group; the clip path is refused as a target.
    SaveVideoDlg(QWidget* parent, AgentRunner& search, StorageGroup& group, std::uint32_t recordedMask,
                 int audioFormat, std::string clipPath);
    ~SaveVideoDlg() override;

    // What the user typed in the save dialog (a non-native one with ".avi" as the default suffix unless a
    // test sets another); "" cancels. The replace question follows, for the name with its suffix.
    void setTargetChooser(std::function<QString(QWidget*)> chooser) { chooseTarget_ = std::move(chooser); }
    // The free space at the target, for the check at Start and the engine's after every second.
    void setFreeSpaceQuery(FreeSpaceQuery query) {
        space_ = std::move(query);
        engine_.setFreeSpaceQuery(space_);
    }

    bool busy() const { return busy_; }
    SaveVideoMain& engine() { return engine_; }
    const CodecInfoManager& codecs() const { return codecs_; }

    // The handlers, as the controls call them.
    void onStartStop();
    void onSaveVideoStop(int code);
    void onSaveVideoFinished(int code, int detail);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    class ClipScopeFinder : public ScopeFinder<Frame, FrameTracker> {
    public:
        // The camera whose sound is exported, or -1. With one, a search that found scopes also looks for
        // that camera's first sound frame from the first scope's begin to the last one's end.
        int soundCamera = -1;
        // That frame, with its data, when the last run found one (read once the run has reported).
        bool hasFirstSound() const { return firstSound_.isValid(); }
        const Frame& firstSound() const { return firstSound_; }

    protected:
        void attachTracker() override { tracker.attach(storageGroup(), false); }
        void searchFunc() override;

    private:
        void findFirstSound();
        Frame firstSound_;
        std::vector<std::uint8_t> soundData_;
        std::vector<std::uint8_t> readBuffer_;
    };

    // The export's Player listener, which also watches the clip: a frame that comes marked unreadable,
    // a Player error or the end of the range after a read of the clip failed or came short since Start
    // (the file layer's read fault) ends the export as a read failure (SaveVideoMain::sourceFailed).
    class SourceWatch : public PipelineListener {
    public:
        SourceWatch(PipelineSink& sink, SaveVideoMain& engine, StorageGroup& group)
            : PipelineListener(sink), engine_(engine), group_(group) {}
        // At each Start before the Player plays (UI thread): the clip's reads are whole from here on.
        void watch();
        // The last frame read whole before the failure (after the end's report, UI thread).
        PackedTime readUntil() const;

        bool frame(const Frame& frame, bool isTarget, int verdict) override;
        void outOfScope(int type) override;
        void error(const Exception& error) override;

    private:
        void check();

        SaveVideoMain& engine_;
        StorageGroup& group_;
        std::atomic<bool> failed_{false};
        mutable std::mutex lock_;
        PackedTime lastRead_ = PackedTime::invalid();
    };

    // SaveVideoListener (writer thread): posted.
    void progress(std::uint8_t percent) override;
    void written(std::uint32_t bytes, std::uint32_t seconds) override;
    void error(const ArkSaverException& exception) override;
    void finished(int code) override;
    // ExportListenerOwner (Search thread): posted.
    void nothingToPlay() override;
    // ScopeReport (Search thread): posted.
    void scopesFound(const TimeRange* scopes, int count, bool stopped) override;
    void scopeSearchFailed(const Exception& error) override;

    void post(std::function<void()> f);
    void buildControls();
    void initCodecControls();
    void setBusy(bool b);
    void enableControls();
    void updateCameraDependents();
    void startSaving();
    void stopSaving(bool deleteFile);
    // Stop's question; the writer waits while it is open. Yes keeps the part written and says how long;
    // No goes on, or, for the quit, ends the export without a file (an older file of its name stays).
    void askToStop();
    // The export ends, the part written kept, and how long it plays (or the close's failure) is said.
    void keepPartial();
    // The quit (quitSignal): for a signal (SIGTERM, SIGINT) quitNow; for the main window's close, Stop's
    // question, whose answer ends the export either way, then the dialog closes with kQuitResult.
    void endForQuit();
    // A quit by a signal ends the export at once, without a question: the part written is kept, unless
    // it would take the place of an older file of its name, which then stays; then the dialog closes.
    void quitNow();
    // Ends the dialog for the quit, the clip let go of first.
    void endQuit();
    // Ends the Player's and the scope search's use of the clip (once; the destructor's, or earlier when
    // the window that owns the clip closes first).
    void letGoOfClip();
    void onScopesFound(std::vector<TimeRange> scopes);
    void warn(int id);
    // An end's information box, with a line beneath it when sound asked for is not in the file.
    // The end's message (sound missing and a folder not made durable beneath it); "complete" becomes the
    // count of what was left out when frames were.
    void tellEnd(int id);
    static QString leftOutText(const SaveVideoMain::LeftOut& left);
    // The key-frame and quality controls' state for the codec list's item.
    void takeCodecParams(int item);
    std::uint32_t selectedMask() const;
    QString askTargetFile();
    // "file: cause." of a failure; what is left of the last file, as a line for an end message.
    static QString failureText(int avError, const std::string& path);
    QString keptText() const;
    // A file of the export in place whose folder could not be made durable, as a line; empty when none.
    QString notDurableText() const;

    AgentRunner& search_;
    StorageGroup& group_;
    std::uint32_t recordedMask_;
    int recordedCount_ = 0;
    int audioFormat_;
    std::string clipPath_;
    std::function<QString(QWidget*)> chooseTarget_;
    FreeSpaceQuery space_ = FreeSpaceQuery::system();

    CodecInfoManager codecs_;
    SaveVideoMain engine_;
    std::vector<std::uint8_t> playerBuffer_;
    Player player_;
    ExportPipelineSink sink_{engine_, *this};
    SourceWatch listener_{sink_, engine_, group_};
    ClipScopeFinder scopeFinder_;
    PseudoPreviewer* previewer_ = nullptr;
    bool playerReady_ = false;
    bool clipReleased_ = false; // letGoOfClip ran
    bool busy_ = false;
    bool toTheEnd_ = false;  // the range's To lies at or past the recording's last second
    bool searching_ = false; // the scope search runs; its report is awaited
    bool asking_ = false;    // Stop's question is open
    bool quitAsked_ = false; // the main window was closed: the export ends
    std::vector<std::pair<int, int>> endsWhileAsking_; // end reports that came meanwhile
    bool codecParamsEnabled_ = true;                   // key-frame interval: temporal compressors
    bool qualityEnabled_ = true;                       // the encoder takes the quality
    static constexpr int kTakesQuality = 1 << 17;      // in the codec list's item data
    std::string targetPath_;
    ArkSaverException lastError_; // the writer's last error report, for its end message

    QDateEdit* fromDate_ = nullptr;
    QTimeEdit* fromTime_ = nullptr;
    QDateEdit* toDate_ = nullptr;
    QTimeEdit* toTime_ = nullptr;
    QCheckBox* all_ = nullptr;
    std::array<QCheckBox*, 32> cameras_{};
    QCheckBox* audio_ = nullptr;
    QComboBox* codecList_ = nullptr;
    QComboBox* sizeList_ = nullptr;
    QCheckBox* antiAlias_ = nullptr;
    QSlider* keySlider_ = nullptr;
    QSpinBox* keyEdit_ = nullptr;
    QSlider* qualitySlider_ = nullptr;
    QSpinBox* qualityEdit_ = nullptr;
    QSlider* sizeSlider_ = nullptr;
    QSpinBox* sizeEdit_ = nullptr;
    QCheckBox* limit_ = nullptr;
    QCheckBox* split_ = nullptr;
    QCheckBox* viewFrames_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace Vorel::savevideo
