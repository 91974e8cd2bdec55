// The export save question: the suffix goes on before the replace question, which names the real file
// (and every other file the export would replace); the real dialog, typed into, gives the same.
#include "AppTestTools.h"
#include "app/SaveTarget.h"
#include "support/AppTestKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <fstream>

using namespace Vorel;

namespace {

void touch(const std::string& path) {
    std::ofstream(path) << "old";
}

SaveTargetRequest request(const QString& typed, const QString& suffix = QStringLiteral("exe")) {
    SaveTargetRequest r;
    r.caption = QStringLiteral("Save as Reel-Cast");
    r.filter = QStringLiteral("Reel-Cast File (*.exe)");
    r.suffix = suffix;
    r.typed = [typed](QWidget*) { return typed; };
    return r;
}

} // namespace

TEST(SaveTarget, SuffixIsAddedUnlessTheNameEndsWithIt) {
    struct Case {
        const char* typed;
        const char* want;
    } cases[] = {{"keep2", "keep2.exe"},   {"keep2.exe", "keep2.exe"},         {"KEEP2.EXE", "KEEP2.EXE"},
                 {"day.v1", "day.v1.exe"}, {"a/b.exe.txt", "a/b.exe.txt.exe"}, {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(withSuffix(QString::fromUtf8(c.typed), QStringLiteral("exe")), QString::fromUtf8(c.want))
            << c.typed;
}

// Typed with or without the suffix, an existing file is named in the question, and No keeps it.
TEST(SaveTarget, TheQuestionNamesTheFileThatWouldBeReplaced) {
    apptest::TempDir dir("save-target");
    const std::string existing = dir.file("keep2.exe");
    touch(existing);
    for (const std::string& typed : {dir.file("keep2"), dir.file("keep2.exe")}) {
        for (const auto answer : {MessageSink::Answer::No, MessageSink::Answer::Yes}) {
            apptest::RecordingSink sink;
            sink.answer = answer;
            const QString got = chooseSaveTarget(nullptr, request(QString::fromStdString(typed)));
            ASSERT_EQ(sink.texts.size(), 1) << typed;
            EXPECT_TRUE(sink.texts[0].startsWith("keep2.exe already exists.")) << sink.texts[0].toStdString();
            EXPECT_EQ(got, answer == MessageSink::Answer::Yes ? QString::fromStdString(existing) : QString());
        }
    }
    apptest::RecordingSink sink;
    EXPECT_EQ(chooseSaveTarget(nullptr, request(QString::fromStdString(dir.file("new")))),
              QString::fromStdString(dir.file("new.exe")));
    EXPECT_TRUE(sink.texts.isEmpty());
    EXPECT_TRUE(chooseSaveTarget(nullptr, request(QString())).isEmpty());
    EXPECT_TRUE(sink.texts.isEmpty());
}

TEST(SaveTarget, OtherFilesTheExportWouldReplaceAreInTheQuestion) {
    apptest::TempDir dir("save-target-series");
    touch(dir.file("day_02.avi"));
    SaveTargetRequest r = request(QString::fromStdString(dir.file("day")), QStringLiteral("avi"));
    r.alsoReplaced = [&](const QString& path) {
        EXPECT_EQ(path, QString::fromStdString(dir.file("day.avi")));
        return QStringList{QString::fromStdString(dir.file("day_02.avi"))};
    };
    apptest::RecordingSink sink;
    sink.answer = MessageSink::Answer::No;
    EXPECT_TRUE(chooseSaveTarget(nullptr, r).isEmpty());
    ASSERT_EQ(sink.texts.size(), 1);
    EXPECT_TRUE(sink.texts[0].contains("day_02.avi"));
}

// The dialog a user sees: a name typed without the suffix comes back with it, and the dialog itself does
// not ask (it would ask about the typed name); the one question is ours, about keep2.exe.
TEST(SaveTarget, TheRealDialogAddsTheSuffixToATypedName) {
    apptest::ensureApp();
    apptest::TempDir dir("save-target-dialog");
    touch(dir.file("keep2.exe"));
    for (const QString& typed : {QStringLiteral("keep2"), QStringLiteral("keep2.exe")}) {
        SaveTargetRequest r = request(QString());
        r.typed = nullptr;
        bool typedIn = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QFileDialog*>(w);
                if (d == nullptr || !d->isVisible() || typedIn)
                    continue;
                d->setDirectory(QString::fromStdString(dir.path().string()));
                d->selectFile(typed);
                typedIn = true;
                QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
            }
        });
        timer.start(20);
        apptest::RecordingSink sink;
        sink.answer = MessageSink::Answer::Yes;
        const QString got = chooseSaveTarget(nullptr, r);
        ASSERT_TRUE(typedIn);
        EXPECT_EQ(got, QString::fromStdString(dir.file("keep2.exe"))) << typed.toStdString();
        ASSERT_EQ(sink.texts.size(), 1);
        EXPECT_TRUE(sink.texts[0].startsWith("keep2.exe already exists."));
    }
}
