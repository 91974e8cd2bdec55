// Offscreen widget tests: one QApplication for the program, and fakes of the message sink, the file
// choosers and the playback dialogs' owner.
#pragma once

#include "app/FileChoosers.h"
#include "app/MessageSink.h"
#include "app/PlaybackDialogOwner.h"

#include <QStringList>
#include <QWidget>

#include <vector>

namespace apptest {

void ensureApp();

// Finds a control of root by its id.
template <typename W>
W* control(QWidget* root, int id) {
    return root->findChild<W*>(QString::number(id));
}

class RecordingSink : public Vorel::MessageSink {
public:
    RecordingSink() { Vorel::setMessageSink(this); }
    ~RecordingSink() override { Vorel::setMessageSink(nullptr); }
    void information(QWidget*, const QString& caption, const QString& text) override {
        captions.push_back(caption);
        texts.push_back(text);
    }
    Answer question(QWidget*, const QString&, const QString& text, bool) override {
        texts.push_back(text);
        return answer;
    }
    QStringList captions;
    QStringList texts;
    Answer answer = Answer::Yes;
};

struct FakeOwner : Vorel::PlaybackDialogOwner {
    void gotoTime(Vorel::PackedTime t) override { times.push_back(t); }
    void playSpeedChanged(int v) override { play.push_back(v); }
    void fastSpeedChanged(int v) override { fast.push_back(v); }
    void stepSpeed(bool up) override { steps.push_back(up ? 1 : -1); }
    void resetSpeeds() override { ++resets; }
    bool isPlaying() const override { return playing; }
    void redrawPicture() override { ++redraws; }
    std::vector<Vorel::PackedTime> times;
    std::vector<int> play, fast, steps;
    int resets = 0, redraws = 0;
    bool playing = false;
};

} // namespace apptest
