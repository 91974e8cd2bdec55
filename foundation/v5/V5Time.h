#pragma once

// A base-library object holding one PackedTime (local wall-clock fields).

#include "foundation/PackedTime.h"
#include "foundation/v5/V5Object.h"

#include <ctime>

namespace Vorel {

class V5Time : public V5Object {
public:
    V5Time() = default;
    explicit V5Time(PackedTime value) : value_(value) {}
    // The local calendar fields of t; a local date outside 1970..2033 gives the invalid value.
    explicit V5Time(std::time_t t);
    ~V5Time() override = default;

    static V5Time now();
    // Invalid fields give exactly the invalid value.
    void set(int year, int month, int day, int hour, int minute, int second);
    // Days of month 1..12 of year; other months fail an assertion (and give 0 when it returns).
    static int daysInMonth(int year, int month);
    // The fields as stored, with weekday and day of the year; false (and a zeroed struct) when invalid.
    bool toTm(std::tm& out) const;

    PackedTime value() const { return value_; }
    bool isValid() const { return value_.isValid(); }

    std::unique_ptr<V5Object> clone() const override;
    void save(V5Archive& archive) const override;
    void load(V5Archive& archive) override;
    void write(V5Stream& stream) const override;
    void read(V5Stream& stream) override;
    // "YYYY-MM-DD hh:mm:ss"; empty for an invalid time.
    V5String toString() const override;

private:
    PackedTime value_ = PackedTime::invalid();
};

} // namespace Vorel
