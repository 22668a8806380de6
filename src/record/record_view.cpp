/*
 * Reads fields of a run record leniently: each accessor finds its key only inside an object and
 * gives an empty or absent result when the key is missing or holds another type, so a damaged
 * record never throws. ParseIsoUtc checks the record's UTC time text against a fixed shape byte by
 * byte, range-checks each field, then converts the date to days since the epoch and adds the time
 * of day in milliseconds. TimeField chains TextField into ParseIsoUtc, so a missing key fails as
 * empty text.
 */
#include "record/record_view.h"

namespace {

// Null both for a missing key and for a value that is not an object, so every caller needs just
// one check.
const nlohmann::json* Member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool InRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

// Assumes every byte in the span is an ASCII digit; ParseIsoUtc checks the shape before calling
// it.
int Digits(const std::string& text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar
// (Howard Hinnant's days_from_civil).
int64_t DaysSinceEpoch(int year, int month, int day)
{
    // Counts from March so a leap day ends the year: 2026-01-15 becomes day 320 of the year that
    // began on 2025-03-01.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int year_of_era = year - era * 400;
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return static_cast<int64_t>(era) * 146097 + day_of_era - 719468;
}

}  // namespace

std::string TextField(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = Member(object, key);
    // A value of another type, such as a number, also reads as empty text.
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool NumberField(const nlohmann::json& object, const char* key, int64_t* number)
{
    const nlohmann::json* value = Member(object, key);
    // A floating-point value such as 3.0 is not an integer to the library and reads as absent.
    if (value == nullptr || !value->is_number_integer())
        return false;
    *number = value->get<int64_t>();
    return true;
}

const nlohmann::json& ArrayField(const nlohmann::json& object, const char* key)
{
    // Static so the returned reference outlives the call; every caller shares this one empty
    // array.
    static const nlohmann::json empty = nlohmann::json::array();
    const nlohmann::json* value = Member(object, key);
    return value != nullptr && value->is_array() ? *value : empty;
}

const nlohmann::json* ObjectField(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = Member(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

bool ParseIsoUtc(const std::string& text, int64_t* ms)
{
    // Read by hand rather than with sscanf and timegm: autolog's page reads
    // hundreds of these at the end of every cycle.
    static const char kShape[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    // The length check comes first so that Digits never reads past the text.
    if (text.size() != sizeof kShape - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i])
            return false;
    }
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    // Each field is checked only against its own range; the second may be 60.
    if (!InRange(month, 1, 12) || !InRange(day, 1, 31) || !InRange(hour, 0, 23) ||
        !InRange(minute, 0, 59) || !InRange(second, 0, 60))
        return false;
    const int64_t seconds = DaysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    *ms = seconds * 1000 + Digits(text, 20, 3);
    return true;
}

bool TimeField(const nlohmann::json& object, const char* key, int64_t* ms)
{
    return ParseIsoUtc(TextField(object, key), ms);
}
