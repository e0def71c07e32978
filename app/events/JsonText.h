// JSON text as every machine-readable output of the tool writes it (the
// report, PassReportJson.h; the event stream, EventStream.h): strings
// escaped and valid UTF-8, and one object's fields written in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number of docs/report.schema.json, which holds the report and the
// events alike. A change that a reader of what was written so far could
// misread (a field removed or renamed, a type or a meaning changed, a value
// added to a list of values) takes the next number; a field added does not.
constexpr int kJsonSchemaNumber = 1;

// `text` as a JSON string literal, quotes included: ", \ and every C0
// control character and DEL escaped; each ill-formed UTF-8 part of `text`
// replaced by U+FFFD; other characters as they are (UTF-8).
std::string JsonString(const std::string& text);

// The fields of one JSON object, in the order added, on one line:
// `"serial": "SN0001", "bytes": 4096`. Keys are the tool's own words.
class JsonFields {
public:
    JsonFields& Text(const char* key, const std::string& text);
    // Empty text: null.
    JsonFields& TextOrNull(const char* key, const std::string& text);
    JsonFields& Number(const char* key, int64_t number);
    JsonFields& NumberOrNull(const char* key, const std::optional<int64_t>& number);
    // With three decimals: 35.214.
    JsonFields& Seconds(const char* key, double seconds);
    JsonFields& Bool(const char* key, bool value);
    JsonFields& Null(const char* key);
    // `json` is written as it is: an object or array made by the caller.
    JsonFields& Raw(const char* key, const std::string& json);

    const std::string& Json() const { return m_text; }
    bool Empty() const { return m_text.empty(); }

private:
    void Key(const char* key);
    std::string m_text;
};
