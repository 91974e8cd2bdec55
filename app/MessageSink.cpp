#include "app/MessageSink.h"

#include "media/StringTable.h"

#include <QMessageBox>

namespace Vorel {

namespace {

class QtMessageSink : public MessageSink {
public:
    void information(QWidget* parent, const QString& caption, const QString& text) override {
        QMessageBox::information(parent, caption, text, QMessageBox::Ok);
    }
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
};

MessageSink* installed = nullptr;

} // namespace

MessageSink& messageSink() {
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
