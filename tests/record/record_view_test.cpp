/*
 * Tests the record reader. ParseIsoUtc must undo IsoUtc exactly at calendar edges and must refuse
 * any other text without touching its output. The typed field getters treat a field of the wrong
 * JSON type, or a record that is not an object, as absent.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/record_format.h"
#include "record/record_view.h"

namespace {

// Read back, every time the record writes is the time it was: across leap
// days, centuries and the ends of years.
TEST(RecordViewTest, RecordTimesReadBackToTheirMilliseconds)
{
    // The value 999 tests the fraction on its own. The other times fall on leap days, on 2100 (a
    // century year that is not a leap year), and on the last millisecond of year 9999.
    const std::vector<int64_t> times = {
        0, 999, 951782400000 /* 2000-02-29 */, 1709208000123 /* 2024-02-29T12:00:00.123Z */,
        1797156610123 /* 2026-12-13T10:10:10.123Z */, 4107542399999 /* 2100-02-28T23:59:59.999Z */,
        4107542400000 /* 2100-03-01 */, 253402300799999 /* 9999-12-31T23:59:59.999Z */};
    for (int64_t ms : times) {
        int64_t read = -1;
        EXPECT_TRUE(ParseIsoUtc(IsoUtc(ms), &read)) << IsoUtc(ms);
        EXPECT_EQ(read, ms) << IsoUtc(ms);
    }
}

TEST(RecordViewTest, TextsThatAreNoRecordTimeAreRefused)
{
    // Each text differs from the format in one way: a missing fraction or Z, a space in place of
    // T, a month, day, hour or minute out of range, a sign or blank in the year, or a fraction
    // with a letter or a fourth digit.
    const std::vector<std::string> texts = {
        "", "2026-12-13T10:10:10Z", "2026-12-13T10:10:10.123", "2026-12-13 10:10:10.123Z",
        "2026-13-13T10:10:10.123Z", "2026-00-13T10:10:10.123Z", "2026-12-32T10:10:10.123Z",
        "2026-12-13T24:10:10.123Z", "2026-12-13T10:60:10.123Z", "+026-12-13T10:10:10.123Z",
        " 026-12-13T10:10:10.123Z", "2026-12-13T10:10:10.12aZ", "2026-12-13T10:10:10.1234Z"};
    for (const std::string& text : texts) {
        // The value 42 is a sentinel: a refused text must leave the output as it was.
        int64_t read = 42;
        EXPECT_FALSE(ParseIsoUtc(text, &read)) << text;
        EXPECT_EQ(read, 42) << text;
    }
}

TEST(RecordViewTest, FieldsOfAnotherTypeReadAsAbsent)
{
    // The record holds one field of each JSON type, so every getter meets values it has to refuse.
    const nlohmann::json record = nlohmann::json::parse(
        R"({"text": "yes", "number": 7, "real": 7.5, "list": [1], "object": {"a": 1}, "null": null})");
    EXPECT_EQ(TextField(record, "text"), "yes");
    EXPECT_EQ(TextField(record, "number"), "");
    EXPECT_EQ(TextField(nlohmann::json::array(), "text"), "");
    int64_t number = 0;
    EXPECT_TRUE(NumberField(record, "number", &number));
    EXPECT_EQ(number, 7);
    // A real number is refused even though it could be truncated, and null counts as absent.
    EXPECT_FALSE(NumberField(record, "real", &number));
    EXPECT_FALSE(NumberField(record, "null", &number));
    EXPECT_EQ(ArrayField(record, "list").size(), 1u);
    EXPECT_TRUE(ArrayField(record, "object").empty());
    EXPECT_NE(ObjectField(record, "object"), nullptr);
    EXPECT_EQ(ObjectField(record, "list"), nullptr);
    EXPECT_EQ(ObjectField(nullptr, "object"), nullptr);
}

}  // namespace
