#pragma once

// Expands strftime-style directives over a V5Time into wide text, with optional own AM/PM texts.

#include "foundation/v5/V5String.h"

namespace Vorel {

class V5Time;

// The directive texts the base library builds its time formats from.
struct V5TimeDirectives {
    V5String year{u"%Y"};
    V5String shortYear{u"%y"};
    V5String month{u"%m"};
    V5String day{u"%d"};
    V5String hour{u"%H"};
    V5String hour12{u"%I"};
    V5String minute{u"%M"};
    V5String second{u"%S"};
    V5String amPm{u"%p"};

    static const V5TimeDirectives& get();
};

class V5TimeFormatter : public V5Object {
public:
    V5TimeFormatter() = default;
    explicit V5TimeFormatter(V5String format) : format_(std::move(format)) {}
    ~V5TimeFormatter() override = default;

    void setAmPm(V5String am, V5String pm) {
        am_ = std::move(am);
        pm_ = std::move(pm);
    }
    const V5String& format() const { return format_; }
    const V5String& am() const { return am_; }
    const V5String& pm() const { return pm_; }

    // The format expanded over time; empty for an invalid time. "%p" is the own AM or PM text when that
    // is set, every other directive goes to the C library's strftime. A '%' without a directive letter
    // after it is copied as it stands.
    V5String formatTime(const V5Time& time) const;

    std::unique_ptr<V5Object> clone() const override;
    void save(V5Archive& archive) const override;
    void load(V5Archive& archive) override;
    void write(V5Stream& stream) const override;
    void read(V5Stream& stream) override;
    V5String toString() const override;

private:
    V5String format_;
    V5String am_;
    V5String pm_;
};

} // namespace Vorel
