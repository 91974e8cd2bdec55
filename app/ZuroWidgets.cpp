/*
 * Provides drawing helpers, a bitmap widget and section-by-section typing for date and time
 * fields. Images are registered by name in one shared table, from which KBitmapStatic loads the
 * picture it paints, so registration has to come before loading. typeBySection() attaches a
 * SectionTyping filter to a field; the filter sees keys before the field does, collects digits for
 * the selected section, applies them through the field's date-time and moves the selection on.
 */
#include "app/ZuroWidgets.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace zuro {

bool setLayeredAlpha(QWidget* window, int alpha) {
    if (!window)
        return false;
    // Values outside 0..255 are clamped: 300 becomes 255 and gives full opacity, 128 gives about
    // 0.5.
    window->setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0);
    return true;
}

bool isPrimaryAdapterIntel() {
    return false;
}

QRect getPrimaryMonitorRect() {
    if (const QScreen* s = QGuiApplication::primaryScreen())
        return s->geometry();
    // Used when no screen is connected, so callers still get a rectangle that is not empty.
    return QRect(0, 0, 800, 600);
}

void drawTransparentBitmap(QPainter& painter, int x, int y, const QImage& image) {
    if (image.isNull())
        return;
    // Works on a converted copy, which leaves the caller's image unchanged and gives the 32-bit
    // pixels the loop below relies on. Black is the transparent colour whatever its alpha:
    // 0xFF000000 becomes 0, while 0xFF000001 is still drawn.
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < keyed.height(); ++row) {
        auto* px = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int col = 0; col < keyed.width(); ++col)
            if ((px[col] & 0x00FFFFFFu) == 0)
                px[col] = 0;
    }
    painter.drawImage(x, y, keyed);
}

namespace {
QHash<QString, QImage>& bitmaps() {
    // Built on first use, so an image can be registered at any point of start-up.
    static QHash<QString, QImage> table;
    return table;
}
} // namespace

QImage loadBitmapResource(const QString& name) {
    // An unknown name gives a null image, which create() and loadBitmap() test for.
    return bitmaps().value(name);
}
void registerBitmapResource(const QString& name, const QImage& image) {
    // Registering a name again replaces its image; widgets that loaded the earlier one keep it.
    bitmaps().insert(name, image);
}

KBitmapStatic::KBitmapStatic(QWidget* parent)
    : QWidget(parent), backgroundColour(QApplication::palette().color(QPalette::Button)) {}

bool KBitmapStatic::create(QWidget* parent, const QString& name) {
    bitmap_ = QImage();
    setParent(parent);
    // The size kept when the name is empty or unknown; creation succeeds in that case too, with
    // nothing to draw.
    QSize size(16, 16);
    if (!name.isEmpty()) {
        const QImage img = loadBitmapResource(name);
        if (!img.isNull()) {
            bitmap_ = img;
            size = img.size();
        }
    }
    setGeometry(0, 0, size.width(), size.height());
    // Needed because setParent() hides the widget.
    show();
    return true;
}

bool KBitmapStatic::loadBitmap(const QString& name) {
    // The previous picture is replaced even when the name is unknown, leaving the widget without
    // one.
    bitmap_ = loadBitmapResource(name);
    frameCount = 1;
    currentFrame = -1;
    if (!bitmap_.isNull())
        fitToBitmap();
    return !bitmap_.isNull();
}

bool KBitmapStatic::setBitmap(const QString& name) {
    const bool ok = loadBitmap(name);
    // Setting a picture starts it as a single frame with pure red as its transparent colour, so a
    // caller with several frames or another colour sets those afterwards.
    frameCount = 1;
    currentFrame = 0;
    transparentColour = QColor(255, 0, 0);
    if (ok)
        repaint();
    return ok;
}

void KBitmapStatic::fitToBitmap() {
    if (autoSize && !bitmap_.isNull())
        resize(bitmap_.size());
}

void KBitmapStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // In this mode the whole bitmap is drawn as it is: no background, frame choice or transparent
    // colour applies.
    if (autoSize) {
        p.drawImage(0, 0, bitmap_);
        return;
    }
    p.fillRect(rect(), backgroundColour);
    if (bitmap_.isNull())
        return;
    // Frames lie side by side: a bitmap 96 wide with 4 frames has frames of 24, and frame 2 starts
    // at 48. A count of 0 or 1 takes the full width and avoids dividing by zero.
    const int frameWidth = frameCount > 1 ? bitmap_.width() / frameCount : bitmap_.width();
    const QRect r = rect();
    // right() is left + width - 1, hence the + 1: in a widget 100 wide the middle is 50, and a
    // frame of 24 starts at 38.
    const int x = ((r.left() + r.right() + 1) >> 1) - frameWidth / 2;
    const int y = ((r.top() + r.bottom() + 1) >> 1) - bitmap_.height() / 2;
    // Frame -1, set by loadBitmap(), draws the first frame.
    const int sx = currentFrame < 0 ? 0 : currentFrame * frameWidth;
    QImage frame = bitmap_.copy(sx, 0, frameWidth, bitmap_.height());
    if (transparentColour.isValid()) {
        frame = frame.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = transparentColour.rgb() & 0x00FFFFFFu;
        for (int row = 0; row < frame.height(); ++row) {
            auto* px = reinterpret_cast<QRgb*>(frame.scanLine(row));
            for (int col = 0; col < frame.width(); ++col)
                if ((px[col] & 0x00FFFFFFu) == key)
                    px[col] = 0;
        }
    }
    p.drawImage(x, y, frame);
}

} // namespace zuro

namespace zuro {

namespace {

// A key that only modifies the next one: its press types nothing.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// Replaces a date-time field's own character typing with a picker's: digits fill the selected
// section, which moves on when full. It is a child of the field and is deleted with it. typed_ and
// typedIndex_ hold the unfinished number; focus changes, mouse selection and keys left to the
// field discard it.
class SectionTyping final : public QObject {
public:
    explicit SectionTyping(QDateTimeEdit* field)
        : QObject(field), field_(field), edit_(field->findChild<QLineEdit*>()) {
        field_->installEventFilter(this);
        if (edit_ != nullptr)
            edit_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonRelease:
            // The press has placed the cursor: the section under it is selected, as a picker does.
            if (watched == edit_ && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
                field_->isEnabled()) {
                forget();
                // The index is clamped because the field can report no current section.
                if (field_->sectionCount() > 0)
                    select(std::clamp(field_->currentSectionIndex(), 0, field_->sectionCount() - 1));
            }
            return false;
        case QEvent::FocusIn:
            forget();
            return false;
        case QEvent::KeyPress:
            // Keys are taken on the field only, so one that passes through both watched objects is
            // handled once.
            return watched == field_ && key(*static_cast<QKeyEvent*>(e));
        default:
            return false;
        }
    }

private:
    using Section = QDateTimeEdit::Section;

    void forget() {
        typed_.clear();
        typedIndex_ = -1;
        movedOn_ = false;
    }

    void select(int index) {
        field_->setCurrentSectionIndex(index);
        field_->setSelectedSection(field_->sectionAt(index));
    }

    // The section typed into: the one selected, or the first when more than one is.
    int currentIndex() const {
        const int count = field_->sectionCount();
        if (count <= 0)
            return -1;
        const int index = std::clamp(field_->currentSectionIndex(), 0, count - 1);
        // A selection longer than the section's own text spans several: with "2024-03-31" fully
        // selected, 10 characters against the year's 4, typing starts at the first section.
        if (edit_ != nullptr &&
            edit_->selectedText().size() > field_->sectionText(field_->sectionAt(index)).size())
            return 0;
        return index;
    }

    bool twelveHour() const {
        const QString format = field_->displayFormat();
        return format.contains(QLatin1String("AP"), Qt::CaseInsensitive);
    }

    // The digits a section holds and the values it takes.
    int width(Section s) const { return s == QDateTimeEdit::YearSection ? 4 : 2; }
    std::pair<int, int> range(Section s) const {
        switch (s) {
        case QDateTimeEdit::YearSection:
            return {field_->minimumDate().year(), field_->maximumDate().year()};
        case QDateTimeEdit::MonthSection:
            return {1, 12};
        case QDateTimeEdit::DaySection:
            // The month's real length is left to apply(), which lowers the day as needed.
            return {1, 31};
        case QDateTimeEdit::HourSection:
            return twelveHour() ? std::pair(1, 12) : std::pair(0, 23);
        case QDateTimeEdit::MinuteSection:
        case QDateTimeEdit::SecondSection:
            return {0, 59};
        default:
            // An empty range, high below low, by which digit() knows the section takes no numbers.
            return {0, -1};
        }
    }

    // The field with one section changed, the day kept within its month; false when out of the field's
    // range.
    bool apply(Section s, int value) {
        const QDateTime now = field_->dateTime();
        QDate d = now.date();
        QTime t = now.time();
        auto dayIn = [](int year, int month, int day) {
            // 31 March changed to February 2024 becomes the 29th; 29 February 2024 changed to 2023
            // becomes the 28th.
            return std::min(day, QDate(year, month, 1).daysInMonth());
        };
        switch (s) {
        case QDateTimeEdit::YearSection:
            d = QDate(value, d.month(), dayIn(value, d.month(), d.day()));
            break;
        case QDateTimeEdit::MonthSection:
            d = QDate(d.year(), value, dayIn(d.year(), value, d.day()));
            break;
        case QDateTimeEdit::DaySection:
            d = QDate(d.year(), d.month(), dayIn(d.year(), d.month(), value));
            break;
        case QDateTimeEdit::HourSection:
            // On a twelve-hour field the present half of the day is kept: 3 typed in the afternoon
            // gives 15, and 12 counts as 0, so it gives 0 in the morning and 12 in the afternoon.
            t = QTime(twelveHour() ? value % 12 + (t.hour() >= 12 ? 12 : 0) : value, t.minute(), t.second());
            break;
        case QDateTimeEdit::MinuteSection:
            t = QTime(t.hour(), value, t.second());
            break;
        case QDateTimeEdit::SecondSection:
            t = QTime(t.hour(), t.minute(), value);
            break;
        case QDateTimeEdit::AmPmSection:
            // Only the half changes: 15:20 becomes 03:20 for AM, and 03:20 becomes 15:20 for PM.
            t = QTime(t.hour() % 12 + (value != 0 ? 12 : 0), t.minute(), t.second());
            break;
        default:
            return false;
        }
        const QDateTime next(d, t, now.timeSpec());
        // Tested before setting, so a refused value leaves the field exactly as it was.
        if (!next.isValid() || next < field_->minimumDateTime() || next > field_->maximumDateTime())
            return false;
        field_->setDateTime(next);
        return true;
    }

    // Done with the section at index: on to the next one, or the last one selected again.
    void moveOn(int index) {
        typed_.clear();
        typedIndex_ = -1;
        // Stops at the last section instead of wrapping to the first.
        select(std::min(index + 1, field_->sectionCount() - 1));
    }

    void digit(int index, QChar c) {
        if (field_->sectionAt(index) == QDateTimeEdit::AmPmSection) {
            // Digits typed without the AM/PM section go to the number after it.
            const int count = field_->sectionCount();
            int next = -1;
            // The search wraps round: with hour, minute and AM/PM as sections 0, 1 and 2, a digit
            // typed at 2 goes to (2 + 1) % 3 = 0, the hour.
            for (int k = 1; k < count && next < 0; ++k)
                if (field_->sectionAt((index + k) % count) != QDateTimeEdit::AmPmSection)
                    next = (index + k) % count;
            if (next < 0)
                return;
            index = next;
        }
        const Section s = field_->sectionAt(index);
        const auto [low, high] = range(s);
        if (high < low)
            return;
        // Digits typed into another section must not run on into this one.
        if (typedIndex_ != index) {
            typed_.clear();
            typedIndex_ = index;
        }
        typed_ += c;
        const int value = typed_.toInt();
        // Full also when no further digit could fit: for a month, 4 is complete because 40 exceeds
        // 12, while 1 waits for a possible 10, 11 or 12.
        const bool full = typed_.size() >= width(s) || value * 10 > high;
        // A number still below the range is held without being applied: the 0 of "07" for a month,
        // or 2, 20 and 202 on the way to 2024 when years start at 2000.
        if (value >= low && value <= high)
            apply(s, value);
        if (full) {
            moveOn(index);
            movedOn_ = true;
        } else {
            // Setting the date-time rewrites the field's text, so the section is selected again
            // for the next digit.
            select(index);
            movedOn_ = false;
        }
    }

    void letter(int index, QChar c) {
        if (field_->sectionAt(index) != QDateTimeEdit::AmPmSection)
            return;
        const QChar typed = c.toLower();
        const QString am = field_->locale().amText().toLower(), pm = field_->locale().pmText().toLower();
        int pmValue = -1;
        // Matched on the first letter in the field's language, AM first, so AM wins if both texts
        // start alike.
        if (!am.isEmpty() && am[0] == typed)
            pmValue = 0;
        else if (!pm.isEmpty() && pm[0] == typed)
            pmValue = 1;
        if (pmValue < 0)
            return;
        apply(QDateTimeEdit::AmPmSection, pmValue);
        moveOn(index);
        movedOn_ = true;
    }

    // True when the key was taken here.
    bool key(const QKeyEvent& e) {
        // Returns before forget(), so pressing Shift between two digits does not discard the
        // first.
        if (isModifierKey(e.key()))
            return false;
        // Shift and the keypad flag still count as plain typing; with Ctrl, Alt or Meta the key is
        // a shortcut for the field.
        const bool plain = (e.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
        if (plain && (e.key() == Qt::Key_Home || e.key() == Qt::Key_End) && field_->sectionCount() > 0) {
            forget();
            select(e.key() == Qt::Key_Home ? 0 : field_->sectionCount() - 1);
            return true;
        }
        const QString text = e.text();
        if (!plain || text.size() != 1 || !text[0].isPrint()) {
            // Steps, Tab, deletion, Enter and the shortcuts are the field's own; a section typed into ends.
            forget();
            return false;
        }
        const int index = currentIndex();
        // From here on each printable key is reported as taken, even when it changes nothing, so
        // the field's own text editing never mixes with this one.
        if (index < 0)
            return true;
        const QChar c = text[0];
        if (c.isDigit()) {
            digit(index, c);
        } else if (c.isLetter()) {
            letter(index, c);
        } else if (std::exchange(movedOn_, false)) {
            // The separator after a section that filled and moved on by itself: that move was its move.
        } else {
            // A separator ends a short number early: "1" then "-" leaves the month at 1 and goes
            // to the next section.
            moveOn(index);
        }
        return true;
    }

    QDateTimeEdit* field_;
    QLineEdit* edit_;
    QString typed_;        // the digits typed into the section at typedIndex_
    int typedIndex_ = -1;  // -1: none typed since the section was selected
    bool movedOn_ = false; // the last key filled a section and moved on to the next
};

} // namespace

void typeBySection(QDateTimeEdit* field) {
    // Once for a field, however often asked.
    static const char* const kMark = "typedBySection";
    if (field == nullptr || field->property(kMark).toBool())
        return;
    // The mark lives on the field itself, so a second call adds no second filter, which would
    // handle each key again.
    field->setProperty(kMark, true);
    new SectionTyping(field);
}

} // namespace zuro
