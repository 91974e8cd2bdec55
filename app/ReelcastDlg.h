#pragma once
// "Save as Reel-Cast": the user picks a time range, cameras, text-in and an optional password, then a
// target file; the dialog finds the scopes the range matches (one list entry per clock generation pair),
// lets the user pick one, and runs the export job on the "Search" worker, showing its steps and progress.
// Stop pauses the job while its question is open. The job's reports arrive on the "Search" thread: they
// reach the window through queued calls, and the questions it asks are answered on the UI thread while
// the worker waits.

#include "ClipExtractor/ReelCaster.h"
#include "ClipExtractor/ReelcastRun.h"
#include "foundation/Md5.h"
#include "foundation/SearchAgent.h"
#include "storage/reelcast/ReelcastClipInfo.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimeEdit;

namespace Vorel {
class AgentRunner;
}

namespace Vorel::clipextractor {

inline constexpr int WM_REELCAST_STOP = 0x0400 + 200;
inline constexpr int WM_REELCAST_STEP = 0x0400 + 201;

// The scopes found, one line each; selectedIndex is the line chosen: the list's current line, the first
// when it opens (-1: none).
class ReelcastScopeListDlg : public QDialog {
    Q_OBJECT
public:
    ReelcastScopeListDlg(QWidget* parent, const TimeRange* scopes, int count);
    int selectedIndex = -1;
    // reelcastScopeLine's text.
    static QString lineText(int number, const TimeRange& scope);

private:
    QListWidget* list_ = nullptr;
};

// The password typed twice: printable ASCII, 15 characters at most. It gates opening the export in the
// player; nothing is encrypted.
class ReelcastPasswordDlg : public QDialog {
    Q_OBJECT
public:
    ReelcastPasswordDlg(QWidget* parent, const QString& password);
    ~ReelcastPasswordDlg() override;
    // The accepted password (then the fields are wiped).
    std::string takePassword();
    void accept() override;

private:
    QLineEdit* edit_ = nullptr;
    QLineEdit* confirm_ = nullptr;
};

// What the Reelcast dialog asks of its surroundings; tests answer it.
struct ReelcastDlgHooks {
    // The name typed in the save dialog (empty: cancelled); by default the save dialog itself. The
    // ".exe" suffix and the question before an existing file is replaced follow either way.
    std::function<QString(QWidget* parent)> askTargetFile;
    // Usable free bytes of a folder; by default freeSpaceForExport.
    std::function<uint32_t(const std::string& folder)> freeSpace;
    // Runs the two small dialogs; by default exec.
    std::function<int(ReelcastScopeListDlg&)> runScopeList;
    std::function<int(ReelcastPasswordDlg&)> runPassword;
    // The running program and the job's system calls (null: the real ones).
    std::string ownProgram = "/proc/self/exe";
    ExportFileOps* fileOps = nullptr;
    // How long Stop waits for the job to end before the dialog goes idle anyway.
    uint32_t stopWaitMs = 10000;
    // Called on the UI thread after the step label changed.
    std::function<void()> stepShown;
    // Whether a signal asked the program to quit; by default quitRequested (app/MainWindowRunner.h).
    std::function<bool()> quitRequested;
};

class ReelcastDlg : public QDialog, private ReelCasterListener {
    Q_OBJECT
public:
    using Hooks = ReelcastDlgHooks;

    // The range's scopes, resolved on the "Search" worker as every export resolves them.
    class ClipScopeFinder : public SearchAgent {
    public:
        ReelcastDlg* owner = nullptr;
        std::atomic<uint64_t> token{0};
        PackedTime from = PackedTime::invalid();
        PackedTime to = PackedTime::invalid();

    protected:
        void searchFunc() override;
        void onEnd() override;

    private:
        ReelcastScopes found_;
    };

    ReelcastDlg(QWidget* parent, uint32_t recordedMask, const ReelcastClipInfo& sourceInfo,
                const std::string& sourcePath, AgentRunner& search, Hooks hooks = {});
    ~ReelcastDlg() override;

    // Before the dialog runs (the main window's command).
    void setModel(uint16_t code, uint32_t variant);
    void setIncludeTextIn(bool on);

    bool isBusy() const { return busy_; }
    ReelCaster& job() { return *job_; }
    ClipScopeFinder& finder() { return finder_; }
    // The step text (label 30086) shown last, for tests.
    QString stepText() const;

    // Ignored while busy, unless the program is quitting: then endForQuit.
    void reject() override;

    // The finder's report (the "Search" thread): a report of a stopped search, or of a run that is no
    // longer current, is dropped.
    void onScopesFound(const TimeRange* scopes, int count, bool stopped, uint64_t token);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // ReelCasterListener (the "Search" thread).
    void stepBegun(int step) override;
    void stepDone(int step, bool ok) override;
    void askContinue(bool& answer) override;
    void measured(uint32_t bytes) override;
    void progress(uint32_t percent) override;
    void failed(int code) override;
    void canceled() override;
    void completed() override;

    void buildControls();
    void initDialog();
    void setBusy(bool b);
    void enableInputs(bool e);
    void onStartStop();
    void onAllCameras();
    void onCameraBox();
    void onUsePassword();
    void onPasswordButton();
    void clearUnusedPassword();
    void startExport();
    void stopExport();
    // The dialog turns idle once the job reported its end, the worker let it go, or stopWaitMs ran out;
    // nothing waits meanwhile.
    void awaitJobEnd();
    void lookForJobEnd();
    // Closes the job's open question as answered No.
    void closeJobQuestion();
    // A signal asked the program to quit, or the quit (quitSignal) reached the dialog.
    bool quitting() const;
    // The quit (quitSignal; a signal, or the main window closed): an export under way ends at once, as a
    // signal ends it (no question; its temporary removed, an older file of the name kept), and the dialog
    // closes with kQuitResult.
    void endForQuit();
    // The quit's end of a busy dialog: the job is asked to cancel without a question; nothing waits.
    void cancelForQuit();
    // Closes the dialog with kQuitResult once the worker let go of the finder and the job, or their end
    // was reported, or the quit's one bound ran out; else looks again shortly.
    void closeForQuit();
    // The job's end (completed, failed or canceled) was reported (its thread).
    void endReported();
    void onReelcastStop(int wParam);
    void onReelcastStep(int step);
    void onJobFailed(int code, bool madeFile);
    // Waits (pumping) until the worker holds neither the finder nor the job; false when it gave up.
    bool releaseAgents(uint32_t limitMs = 10000);
    void showInfo(int textId, const QString& arg = QString());
    // The warning icon: a request the dialog will not carry out as asked (a range, the space).
    void showWarning(int textId);
    bool askYesNo(int textId, const QString& arg = QString());
    // Runs f on the UI thread and waits for it (at once when already there). While the program quits
    // nothing is shown: f does not run, and a wait already under way ends (f then owns all it uses).
    void onUi(std::function<void()> f);
    void post(std::function<void()> f);
    uint32_t capacityFor() const;

    AgentRunner& search_;
    Hooks hooks_;
    std::string sourcePath_;
    std::string targetPath_;
    std::string targetFolder_;
    static constexpr int cameraSlots = 32;
    bool busy_ = false;
    bool includeTextIn_ = true;
    bool usePassword_ = false;
    uint32_t recordedMask_ = 0;
    int recordedCount_ = 0;
    bool hasPassword_ = false;
    Md5Digest passwordDigest_{};
    bool textInOffered_ = true;
    uint32_t selectedMask_ = 0;
    uint16_t modelCode_ = 1000;
    std::unique_ptr<ReelCaster> job_;
    ClipScopeFinder finder_;
    std::mutex lock_;
    std::atomic<uint64_t> runToken_{0};
    std::atomic<bool> failureShown_{false};
    std::atomic<bool> completedShown_{false};
    std::atomic<bool> quitTaken_{false}; // endForQuit ran: nothing more is shown
    std::atomic<bool> jobEndReported_{false};
    bool quitClosed_ = false;                           // the quit closed the dialog
    bool awaitingEnd_ = false;                          // Stop asked the job to cancel; its end is awaited
    std::chrono::steady_clock::time_point stopBound_{}; // a stuck job no longer holds the stop
    std::chrono::steady_clock::time_point quitBound_{}; // a stuck job no longer holds the quit
    // The job waits on its question (UI thread only); Stop then answers it No instead of waiting.
    bool jobQuestionOpen_ = false;
    bool stoppedWhileAsked_ = false;
    // The stop question is open (under lock_): a job the scope search starts meanwhile starts paused.
    bool stopAsked_ = false;
    int64_t lastMeasuredMb_ = -1;

    QDateEdit* fromDate_ = nullptr;
    QDateEdit* toDate_ = nullptr;
    QTimeEdit* fromTime_ = nullptr;
    QTimeEdit* toTime_ = nullptr;
    QCheckBox* all_ = nullptr;
    QCheckBox* cameras_[cameraSlots] = {};
    QLabel* cameraLabels_[cameraSlots] = {};
    QCheckBox* textIn_ = nullptr;
    QCheckBox* savePassword_ = nullptr;
    QPushButton* passwordButton_ = nullptr;
    QLabel* stepLabel_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace Vorel::clipextractor
