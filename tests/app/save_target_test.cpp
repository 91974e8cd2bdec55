// The export save question: the suffix goes on before the replace question, which names the real file
// (and every other file the export would replace); the real dialog, typed into, gives the same.
#include "AppTestTools.h"
#include "app/SaveTarget.h"
#include "support/AppTestKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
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

// However many files the export would replace, the question says how many, names the first and the last
// ones and stays a few lines tall: the real box it makes fits a 1024-line screen with room to spare.
TEST(SaveTarget, TheReplaceQuestionOfALongSeriesNamesItsCountAndFitsTheScreen) {
    apptest::ensureApp();
    auto names = [](int n) {
        QStringList list{QStringLiteral("lg.avi")};
        for (int i = 1; i < n; ++i)
            list << QStringLiteral("lg_%1.avi").arg(i, 2, 10, QLatin1Char('0'));
        return list;
    };
    struct Case {
        int files;
        int lines; // of the question
        const char* head;
    } cases[] = {
        {2, 4, "These files already exist:"},          {8, 10, "These files already exist:"},
        {9, 10, "These 9 files already exist:"},       {110, 10, "These 110 files already exist:"},
        {1000, 10, "These 1000 files already exist:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        const QStringList existing = names(c.files);
        const QString text = replaceQuestion(existing);
        const QStringList lines = text.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), c.lines) << text.toStdString();
        EXPECT_EQ(lines.front(), QString::fromLatin1(c.head));
        EXPECT_EQ(lines.back(), QStringLiteral("Do you want to replace them?"));
        EXPECT_EQ(lines[1], existing.front());
        EXPECT_EQ(lines[lines.size() - 2], existing.back());
        if (c.files > replaceQuestionNames) {
            EXPECT_TRUE(text.contains(QStringLiteral("(%1 more)").arg(c.files - 7))) << text.toStdString();
            EXPECT_TRUE(text.contains(existing[existing.size() - 2]));
        }
        QMessageBox box(QMessageBox::Question, QStringLiteral("Save as Video"), text,
                        QMessageBox::Yes | QMessageBox::No);
        EXPECT_LT(box.sizeHint().height(), 512) << text.toStdString();
        // The members past the chosen file, which the export removes where its series does not reach
        // them: named as removed on one more line, shortened as the list is.
        const QString removing = replaceQuestion(existing, existing.mid(1));
        const QStringList withRemoval = removing.split(QLatin1Char('\n'));
        ASSERT_EQ(withRemoval.size(), c.lines + 1) << removing.toStdString();
        const QString removed = withRemoval[withRemoval.size() - 2];
        EXPECT_TRUE(removed.startsWith(QStringLiteral("Those the new series does not reach are removed, not "
                                                      "replaced: ") +
                                       existing[1]))
            << removed.toStdString();
        EXPECT_TRUE(removed.endsWith(existing.back() + QStringLiteral("."))) << removed.toStdString();
        EXPECT_EQ(removed.contains(QStringLiteral("more)")), c.files - 1 > replaceQuestionNames);
        QMessageBox removalBox(QMessageBox::Question, QStringLiteral("Save as Video"), removing,
                               QMessageBox::Yes | QMessageBox::No);
        EXPECT_LT(removalBox.sizeHint().height(), 512) << removing.toStdString();
    }
    EXPECT_EQ(replaceQuestion({QStringLiteral("lg.avi")}),
              QStringLiteral("lg.avi already exists.\nDo you want to replace it?"));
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
        // Types the name (with its folder) into the dialog's name box and presses Save, again at each
        // tick while the dialog stays open (it may not have taken the first press); gives up after 10 s.
        int presses = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QFileDialog*>(w);
                if (d == nullptr || !d->isVisible())
                    continue;
                if (++presses > 500) {
                    d->reject();
                    continue;
                }
                auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                name->setText(QString::fromStdString(dir.path().string()) + QLatin1Char('/') + typed);
                QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
            }
        });
        timer.start(20);
        apptest::RecordingSink sink;
        sink.answer = MessageSink::Answer::Yes;
        const QString got = chooseSaveTarget(nullptr, r);
        timer.stop();
        ASSERT_GT(presses, 0);
        ASSERT_LE(presses, 500) << "the dialog never took the name";
        EXPECT_EQ(got, QString::fromStdString(dir.file("keep2.exe"))) << typed.toStdString();
        ASSERT_EQ(sink.texts.size(), 1);
        EXPECT_TRUE(sink.texts[0].startsWith("keep2.exe already exists."));
    }
}
