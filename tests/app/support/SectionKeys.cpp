/*
 * Types into a QDateTimeEdit as a keyboard would and reports what the field then reads. For each
 * case typeCases resets the field and calls typeInto, which brings up the focus, places the cursor
 * and leaves the characters to typeKeys. The whole list runs once for each way a ':' can arrive,
 * because the key events differ between them.
 */
#include "support/SectionKeys.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace apptest {

void typeKeys(QWidget* w, const QString& text, ColonKeys colon) {
    for (const QChar ch : text) {
        if (ch != u':' || colon == ColonKeys::Plain) {
            QTest::keyClicks(w, QString(ch));
        } else if (colon == ColonKeys::ShiftPressed) {
            QTest::keyClick(w, ':', Qt::ShiftModifier); // Shift press, ':' press and release, Shift release
        } else {
            // Here the ':' carries the Shift modifier, but no event for the Shift key itself is
            // sent.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Colon, Qt::ShiftModifier, QStringLiteral(":"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Colon, Qt::ShiftModifier, QStringLiteral(":"));
            QApplication::sendEvent(w, &press);
            QApplication::sendEvent(w, &release);
        }
    }
}

// Places the cursor by a real mouse click inside a section. A section out of range, or one whose
// text is not found, leaves the cursor where it was.
void clickSection(QDateTimeEdit* field, int section) {
    auto* edit = field->findChild<QLineEdit*>();
    if (edit == nullptr || section < 0 || section >= field->sectionCount())
        return;
    // The section's characters in the shown text, found in order.
    const QString text = edit->text();
    // Each search starts where the previous section ended, so equal values are told apart: in
    // "10:10:10" section 2 is found at 6, not at 0.
    int from = 0, begin = -1, length = 0;
    for (int i = 0; i <= section; ++i) {
        const QString part = field->sectionText(field->sectionAt(i));
        begin = text.indexOf(part, from);
        if (begin < 0)
            return;
        length = int(part.size());
        from = begin + length;
    }
    // A point over the middle of the section: the cursor would go between its middle characters.
    const int middle = begin + std::max(1, length / 2);
    const int y = edit->height() / 2;
    // Tries the pixel columns until one maps to the wanted cursor position, which holds for any
    // font or margin. For section 2 of "10:10:10" that position is 6 + 1 = 7.
    for (int x = 0; x < edit->width(); ++x)
        if (edit->cursorPositionAt(QPoint(x, y)) == middle) {
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
            return;
        }
}

// The window has to be shown and active before the field can take the focus. A where that is none
// of the named constants is taken as a section's index.
void typeInto(QDateTimeEdit* field, int where, const QString& text, ColonKeys colon) {
    field->window()->show();
    QApplication::setActiveWindow(field->window());
    field->setFocus();
    (void)QTest::qWaitFor([&] { return field->hasFocus(); }, 5000);
    if (where == kHome)
        QTest::keyClick(field, Qt::Key_Home);
    else if (where == kEnd)
        QTest::keyClick(field, Qt::Key_End);
    else if (where == kSelectAll)
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    else
        clickSection(field, where);
    typeKeys(field, text, colon);
}

std::string typeCases(QDateTimeEdit* field, const QTime& startTime, const QDate& startDate,
                      const std::vector<SectionCase>& cases) {
    std::string failures;
    for (const ColonKeys colon : {ColonKeys::Plain, ColonKeys::ShiftModifier, ColonKeys::ShiftPressed})
        for (const SectionCase& c : cases) {
            // Dropping the focus makes each case enter the field anew, from the same start values.
            field->clearFocus();
            field->setTime(startTime);
            field->setDate(startDate);
            typeInto(field, c.where, QString::fromLatin1(c.typed), colon);
            // An invalid time or date in a case means that part is not checked.
            const bool timeOk = !c.time.isValid() || field->time() == c.time;
            const bool dateOk = !c.date.isValid() || field->date() == c.date;
            if (!timeOk || !dateOk)
                failures += "at " + std::to_string(c.where) + " typed '" + c.typed + "' (':' sent as " +
                            std::to_string(int(colon)) + "): reads " + field->text().toStdString() +
                            ", expected " +
                            (c.time.isValid() ? c.time.toString("HH:mm:ss") : c.date.toString("yyyy-MM-dd"))
                                .toStdString() +
                            "\n";
        }
    // Empty when every case read as expected, otherwise one line for each failure.
    return failures;
}

} // namespace apptest
