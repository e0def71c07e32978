/*
 * Writes JSON text by hand. JsonString makes string literals, and JsonFields appends key-value
 * pairs to one string, separated by commas, which callers wrap in braces themselves. Each adder
 * writes its key through Key, then its value, and returns the object so that calls chain.
 */
#include "app/events/JsonText.h"

#include <cstdio>

#include "platform/Text.h"

std::string JsonString(const std::string& text) {
    // JSON is UTF-8 text: each ill-formed part (a serial number in another
    // encoding, a byte cut from a sequence) becomes one U+FFFD.
    const std::string valid = platform::ToUtf8(platform::FromUtf8(text));
    std::string json = "\"";
    // Works byte by byte on text already made valid. Bytes of multi-byte sequences are all 0x80 or
    // above and pass through unchanged.
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

void JsonFields::Key(const char* key) {
    // The separator goes only before the second and later fields, so Empty stays true until the
    // first field is added.
    if (!m_text.empty()) m_text += ", ";
    m_text += JsonString(key);
    m_text += ": ";
}

JsonFields& JsonFields::Text(const char* key, const std::string& text) {
    Key(key);
    m_text += JsonString(text);
    return *this;
}

JsonFields& JsonFields::TextOrNull(const char* key, const std::string& text) {
    Key(key);
    m_text += text.empty() ? std::string("null") : JsonString(text);
    return *this;
}

JsonFields& JsonFields::Number(const char* key, int64_t number) {
    Key(key);
    // Plain decimal digits with a leading minus sign when negative, which JSON reads as a number.
    m_text += std::to_string(number);
    return *this;
}

JsonFields& JsonFields::NumberOrNull(const char* key, const std::optional<int64_t>& number) {
    Key(key);
    m_text += number ? std::to_string(*number) : std::string("null");
    return *this;
}

JsonFields& JsonFields::Seconds(const char* key, double seconds) {
    char text[32];
    // Example: 35.2144 becomes 35.214 and 2 becomes 2.000.
    std::snprintf(text, sizeof text, "%.3f", seconds);
    Key(key);
    m_text += text;
    return *this;
}

JsonFields& JsonFields::Bool(const char* key, bool value) {
    Key(key);
    m_text += value ? "true" : "false";
    return *this;
}

JsonFields& JsonFields::Null(const char* key) {
    Key(key);
    m_text += "null";
    return *this;
}

JsonFields& JsonFields::Raw(const char* key, const std::string& json) {
    Key(key);
    m_text += json;
    return *this;
}
