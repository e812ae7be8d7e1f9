#pragma once
// A small streaming JSON writer for liedtags. Strings go in as UTF-16 or as UTF-8 that is
// already valid; bytes that are not text never reach the output raw.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : m_out(out) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::u16string_view text);
    JsonWriter& valueUtf8(std::string_view text);  // must be valid UTF-8
    JsonWriter& value(const char* text) { return valueUtf8(text); }
    JsonWriter& value(bool b);
    JsonWriter& value(std::int64_t n);
    JsonWriter& value(int n) { return value(static_cast<std::int64_t>(n)); }
    JsonWriter& null();

    // Where the writer stands, so that a value that could not be finished (memory ran out
    // while it was written) can be dropped: rewinding cuts the output back to its length at
    // the mark and puts the writer where it stood.
    struct Mark {
        std::size_t outputLength;
        std::size_t depth;
        bool firstInLevel;
        bool afterKey;
    };
    Mark mark() const
    {
        return {m_out.size(), m_levels.size(), m_levels.empty() ? true : m_levels.back().empty, m_afterKey};
    }
    void rewind(const Mark& m)
    {
        m_out.resize(m.outputLength);
        m_levels.resize(m.depth);
        if (!m_levels.empty())
            m_levels.back().empty = m.firstInLevel;
        m_afterKey = m.afterKey;
    }

private:
    void beforeValue();
    void writeString(std::string_view text);
    void newline();

    std::string& m_out;
    struct Level {
        bool isArray;
        bool empty;
    };
    std::vector<Level> m_levels;
    bool m_afterKey = false;
};
