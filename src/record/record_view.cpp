#include "record/record_view.h"

#include <cstdio>
#include <ctime>

namespace {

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

}  // namespace

std::string TextField(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = Member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool NumberField(const nlohmann::json& object, const char* key, int64_t* number)
{
    const nlohmann::json* value = Member(object, key);
    if (value == nullptr || !value->is_number_integer())
        return false;
    *number = value->get<int64_t>();
    return true;
}

const nlohmann::json& ArrayField(const nlohmann::json& object, const char* key)
{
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
    int year, month, day, hour, minute, second, milli, length = 0;
    if (text.size() != 24 ||
        sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &year, &month, &day, &hour, &minute,
               &second, &milli, &length) != 7 ||
        length != 24)
        return false;
    if (!InRange(month, 1, 12) || !InRange(day, 1, 31) || !InRange(hour, 0, 23) ||
        !InRange(minute, 0, 59) || !InRange(second, 0, 60) || !InRange(milli, 0, 999))
        return false;
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    *ms = static_cast<int64_t>(timegm(&t)) * 1000 + milli;
    return true;
}

bool TimeField(const nlohmann::json& object, const char* key, int64_t* ms)
{
    return ParseIsoUtc(TextField(object, key), ms);
}
