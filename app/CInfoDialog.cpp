/*
 * Lays out label and value pairs in a grid and fills the values from frame reports. Reports pass
 * through a single slot: post() overwrites pending_ under the mutex, and flush(), run by the timer
 * in the window's own thread, takes the value out and hands it to showFrameInfo(). refresh_ opens
 * and shuts this path: show() sets it and closeEvent() clears it.
 */
#include "app/CInfoDialog.h"

#include "app/ZuroWidgets.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <cstring>

namespace Vorel {

CInfoDialog::CInfoDialog(QWidget* parent, int refreshMs) : ToolDialog(parent, true) {
    setObjectName("104");
    setWindowTitle(tr2(10037));
    if (!zuro::isPrimaryAdapterIntel())
        zuro::setLayeredAlpha(this, 255);
    auto* grid = new QGridLayout(this);
    auto row = [&](int labelId, const QString& labelText, int valueId) {
        // An empty QGridLayout already counts one row, so the first pair lands in row 1 and each
        // later pair goes below the one before.
        const int r = grid->rowCount();
        grid->addWidget(withId(new QLabel(labelText, this), labelId), r, 0);
        auto* value = withId(new QLabel(this), valueId);
        value->setTextFormat(Qt::PlainText); // an '&' in a camera title shows as it is
        grid->addWidget(value, r, 1);
        return value;
    };
    // asprintf reads %s as UTF-8, and the temporary byte array lives until the whole expression
    // has ended.
    site_ = row(2088, QString::asprintf("%s:", tr2(11061).toUtf8().constData()), 2087);
    channel_ = row(2026, tr2(10038), 2032);
    title_ = row(2027, tr2(10039), 2033);
    timeText_ = row(2028, tr2(10040), 2034);
    type_ = row(2029, tr2(10041), 2035);
    size_ = row(2030, tr2(10042), 2036);
    resolutionLabel_ = row(2031, tr2(10043), 2037);
    auto* close = withId(new QPushButton(tr2(10032), this), 1);
    connect(close, &QPushButton::clicked, this, &CInfoDialog::close);
    grid->addWidget(close, grid->rowCount(), 1, Qt::AlignRight);
    timer_.setInterval(refreshMs);
    connect(&timer_, &QTimer::timeout, this, &CInfoDialog::flush);
}

// The lowest set bit wins: flags 0x06 give "EVENT", because 0x02 is tested before 0x04.
const char* CInfoDialog::typeName(std::uint8_t flags) {
    if (flags & 0x01)
        return "TIME_LAPSE";
    if (flags & 0x02)
        return "EVENT";
    if (flags & 0x04)
        return "PRE_EVENT";
    if (flags & 0x08)
        return "PANIC";
    if (flags & 0x10)
        return "FINGERPRINT";
    return "";
}

std::string CInfoDialog::resolutionText(const codec::ResolutionClass& r) {
    if (r.code == -1)
        return std::to_string(r.width) + "x" + std::to_string(r.height);
    return codec::resolutionName(r.code);
}

std::string CInfoDialog::boundedText(const char* text, std::size_t size) {
    return text ? std::string(text, strnlen(text, size)) : std::string();
}

void CInfoDialog::show(const std::optional<FrameInfoValues>& current) {
    refresh_ = true;
    {
        // A post() that passed its refresh_ test just before the last close may still have left a
        // value; without this reset the first tick would put that old frame over the current one.
        std::lock_guard lock(pendingMutex_);
        pending_.reset();
    }
    if (current)
        showFrameInfo(*current);
    timer_.start();
    QDialog::show();
}

void CInfoDialog::post(FrameInfoValues values) {
    // Tested before the lock, so a closed window costs the video thread one atomic read.
    if (!refresh_.load())
        return;
    std::lock_guard lock(pendingMutex_);
    pending_ = std::move(values);
}

void CInfoDialog::flush() {
    std::optional<FrameInfoValues> v;
    {
        std::lock_guard lock(pendingMutex_);
        // The swap empties the slot and keeps the lock short; the slower label updates below run
        // without it, so post() waits for no drawing.
        v.swap(pending_);
    }
    if (v && refresh_.load())
        showFrameInfo(*v);
}

void CInfoDialog::showFrameInfo(const FrameInfoValues& v) {
    ++updates_;
    if (!siteName_.empty())
        site_->setText(QString::fromStdString(siteName_));
    // Cameras count from 0 inside and from 1 on screen.
    channel_->setText(QString::number(v.camera + 1));
    timeText_->setText(QString::fromStdString(formatter_.format(v.time)));
    // At most 31 bytes are read, fewer if the array is smaller, and no terminating zero is needed.
    title_->setText(QString::fromUtf8(
        v.title.data(),
        static_cast<qsizetype>(strnlen(v.title.data(), std::min<std::size_t>(v.title.size(), 31)))));
    type_->setText(QString::fromLatin1(typeName(v.flags)));
    size_->setText(QString::number(v.dataSize));
    resolutionLabel_->setText(QString::fromStdString(resolutionText(v.resolution)));
}

void CInfoDialog::closeEvent(QCloseEvent* e) {
    // Hidden, not destroyed: "Info" shows it again.
    refresh_ = false;
    timer_.stop();
    // Qt takes an ignored close event as a refused close and leaves the window up, so it has to be
    // hidden by hand.
    hide();
    e->ignore();
}

} // namespace Vorel
