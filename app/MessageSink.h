#pragma once

// Where every message box of the player goes. The program shows Qt boxes; tests install a sink that
// records the texts and answers at once, so nothing blocks in exec().

#include <QString>

class QWidget;

namespace Vorel {

class MessageSink {
public:
    enum class Answer { Ok, Cancel, Yes, No };
    // The box's icon: none for a plain box, the error icon for a failure, the information icon for news,
    // the warning icon for a request the program will not carry out as asked (a range, a space, a file).
    enum class Icon { None, Information, Error, Warning };
    virtual ~MessageSink() = default;
    // An OK box with the information icon.
    virtual void information(QWidget* parent, const QString& caption, const QString& text) = 0;
    // An OK box with the warning icon (a sink that records only texts sees it as information()).
    void warning(QWidget* parent, const QString& caption, const QString& text) {
        notify(parent, caption, text, Icon::Warning, QString());
    }
    // Yes/No (or OK/Cancel when okCancel) box; the answer pressed.
    virtual Answer question(QWidget* parent, const QString& caption, const QString& text, bool okCancel) = 0;
    // An OK box with the given icon and, beneath the text, a detail line (empty: none). A sink that
    // records only texts sees it as information().
    virtual void notify(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                        const QString& detail);
};

// The current sink (the Qt one unless a test installed another); setMessageSink(nullptr) restores it.
MessageSink& messageSink();
void setMessageSink(MessageSink* sink);

// Shows text of a string-table id in a plain OK box (caption empty: the program's name).
void messageBoxById(QWidget* parent, int textId, const QString& caption = QString());

} // namespace Vorel
