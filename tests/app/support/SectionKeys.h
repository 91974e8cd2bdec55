#pragma once
// A date or time field used as a person uses it: a click on one of its sections, Home, End or Ctrl+A, then
// keys typed, a ':' sent the ways a keyboard sends it.

#include <QDate>
#include <QString>
#include <QTime>

#include <string>
#include <vector>

class QDateTimeEdit;
class QWidget;

namespace apptest {

// How a keyboard sends a ':' (Shift with ';' or '.'): as the toolkit's test functions type it (no
// modifier), as one key event with the Shift modifier, or with the Shift key's own press and release
// around it, as the X server delivers it.
enum class ColonKeys { Plain, ShiftModifier, ShiftPressed };

void typeKeys(QWidget* w, const QString& text, ColonKeys colon);

// Where the cursor is put before typing: a click on section 0, 1, ... of the field, or a key.
enum : int { kHome = -1, kEnd = -2, kSelectAll = -3 };

// A mouse click on the middle of the field's section (0 the leftmost).
void clickSection(QDateTimeEdit* field, int section);

// Focuses the field, puts the cursor (a section clicked or a key) and types text.
void typeInto(QDateTimeEdit* field, int where, const QString& text,
              ColonKeys colon = ColonKeys::ShiftPressed);

// One case of typing over a field: where, what, and the time or the date the field then holds.
struct SectionCase {
    int where;
    const char* typed;
    QTime time;
    QDate date;
};
// Every case typed over the field set to start each time, with each way of sending ':'; the failures, one
// a line ("" when all hold).
std::string typeCases(QDateTimeEdit* field, const QTime& startTime, const QDate& startDate,
                      const std::vector<SectionCase>& cases);

} // namespace apptest
