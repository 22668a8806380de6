#ifndef LOGTRAWLER_RECORD_RECORD_VIEW_H
#define LOGTRAWLER_RECORD_RECORD_VIEW_H

// Reading a run record that may come from an older or damaged run: a field
// that is missing or of another type reads as absent, never as an error.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The text of `key`; "" when there is none.
std::string TextField(const nlohmann::json& object, const char* key);

// The whole number of `key`; false when there is none.
bool NumberField(const nlohmann::json& object, const char* key, int64_t* value);

// The array of `key`; an empty array when there is none.
const nlohmann::json& ArrayField(const nlohmann::json& object, const char* key);

// The object of `key`; null when there is none.
const nlohmann::json* ObjectField(const nlohmann::json& object, const char* key);

// Milliseconds since the epoch of a time as the record writes it
// ("2026-12-13T10:10:10.123Z"); false for any other text.
bool ParseIsoUtc(const std::string& text, int64_t* ms);

// The time of `key`; false when there is none or it is not a record time.
bool TimeField(const nlohmann::json& object, const char* key, int64_t* ms);

#endif
