/*
 * Sends the player's message boxes through one replaceable sink, by default one that shows modal
 * Qt boxes. Callers fetch the sink through messageSink() and block until it answers. In the Qt
 * sink information() and notify() share one box builder, while question() uses Qt's ready-made
 * box.
 */
#include "app/MessageSink.h"

#include "media/model/StringTable.h"

#include <QApplication>
#include <QMessageBox>

namespace Vorel {

// Falls back to information(), dropping icon and detail. A sink whose information() calls notify()
// must therefore override notify() too, or the two call each other without end.
void MessageSink::notify(QWidget* parent, const QString& caption, const QString& text, Icon, const QString&) {
    information(parent, caption, text);
}

namespace {

class QtMessageSink : public MessageSink {
public:
    void information(QWidget* parent, const QString& caption, const QString& text) override {
        notify(parent, caption, text, Icon::Information, QString());
    }
    // Anything but the affirmative button counts as Cancel or No, so a box closed with Esc never
    // reads as consent.
    Answer question(QWidget* parent, const QString& caption, const QString& text, bool okCancel) override {
        if (okCancel)
            return QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel) ==
                           QMessageBox::Ok
                       ? Answer::Ok
                       : Answer::Cancel;
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
                       QMessageBox::Yes
                   ? Answer::Yes
                   : Answer::No;
    }
    void notify(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                const QString& detail) override {
        QMessageBox box(parent);
        box.setIcon(icon == Icon::Error         ? QMessageBox::Critical
                    : icon == Icon::Warning     ? QMessageBox::Warning
                    : icon == Icon::Information ? QMessageBox::Information
                                                : QMessageBox::NoIcon);
        // A box without caption carries the program's name, as the window manager would show it anyway.
        box.setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);
        box.setText(text);
        box.setInformativeText(detail);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }
};

// Not owned: an installed sink has to outlive its use here. Null selects the Qt sink.
MessageSink* installed = nullptr;

} // namespace

MessageSink& messageSink() {
    // Built on the first call and kept afterwards, so the returned reference stays valid when
    // another sink is installed and later removed.
    static QtMessageSink qtSink;
    return installed ? *installed : qtSink;
}

void setMessageSink(MessageSink* sink) {
    installed = sink;
}

void messageBoxById(QWidget* parent, int textId, const QString& caption) {
    messageSink().information(parent, caption.isEmpty() ? QStringLiteral("Reel Runner") : caption,
                              QString::fromStdString(loadStringCopy(textId)));
}

} // namespace Vorel
