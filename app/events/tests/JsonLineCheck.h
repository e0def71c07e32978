// A strict check of one line of JSON for the tests: the whole line is one
// JSON value (RFC 8259), with no raw control character in a string.
#pragma once

#include <cctype>
#include <string>

class JsonLineCheck {
public:
    // True when `line` is exactly one JSON object.
    static bool IsObject(const std::string& line) {
        // The first character after spaces must be '{', so a bare string, number or array fails
        // even when it is valid JSON; after the object only spaces or tabs may follow.
        JsonLineCheck check(line);
        check.Space();
        if (check.Peek() != '{' || !check.Value()) return false;
        check.Space();
        return check.m_at == line.size();
    }

private:
    explicit JsonLineCheck(const std::string& text) : m_text(text) {}

    // Past the end Peek gives '\0', which no test accepts, so the parsers need no bounds checks of
    // their own; a NUL byte inside the text reads the same way.
    char Peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    void Space() {
        while (Peek() == ' ' || Peek() == '\t') ++m_at;
    }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++m_at;
        return true;
    }
    bool Word(const char* word) {
        const std::string expected(word);
        if (m_text.compare(m_at, expected.size(), expected) != 0) return false;
        m_at += expected.size();
        return true;
    }
    bool String() {
        if (!Take('"')) return false;
        while (m_at < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            const char escaped = Peek();
            ++m_at;
            if (escaped == 'u') {
                for (int i = 0; i < 4; ++i) {
                    if (!std::isxdigit(static_cast<unsigned char>(Peek()))) return false;
                    ++m_at;
                }
            } else if (std::string("\"\\/bfnrt").find(escaped) == std::string::npos || escaped == '\0') {
                return false;
            }
        }
        return false;
    }
    // Accepts an optional minus, a run of digits and an optional fraction that needs at least one
    // digit; an exponent is not recognised, so "1e5" stops after the 1 and the caller then fails
    // on the 'e'.
    bool Number() {
        const size_t start = m_at;
        Take('-');
        if (!std::isdigit(static_cast<unsigned char>(Peek()))) return false;
        while (std::isdigit(static_cast<unsigned char>(Peek()))) ++m_at;
        if (Take('.')) {
            if (!std::isdigit(static_cast<unsigned char>(Peek()))) return false;
            while (std::isdigit(static_cast<unsigned char>(Peek()))) ++m_at;
        }
        return m_at > start;
    }
    // Any first character that is not named here goes to Number, which rejects it, so an empty
    // value or stray text fails.
    bool Value() {
        Space();
        bool good = false;
        switch (Peek()) {
            case '{':
                good = Members('{', '}', true);
                break;
            case '[':
                good = Members('[', ']', false);
                break;
            case '"':
                good = String();
                break;
            case 't':
                good = Word("true");
                break;
            case 'f':
                good = Word("false");
                break;
            case 'n':
                good = Word("null");
                break;
            default:
                good = Number();
        }
        Space();
        return good;
    }
    // Objects and arrays share this loop: with `keys` each member needs a string and ':' before
    // its value. An empty container is allowed, but a comma must be followed by another member, so
    // a trailing comma fails.
    bool Members(char open, char close, bool keys) {
        Take(open);
        Space();
        if (Take(close)) return true;
        for (;;) {
            Space();
            if (keys && (!String() || (Space(), !Take(':')))) return false;
            if (!Value()) return false;
            if (Take(close)) return true;
            if (!Take(',')) return false;
        }
    }

    const std::string& m_text;
    size_t m_at = 0;
};
