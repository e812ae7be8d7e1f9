/*
 * Writes indented JSON into a string the caller owns. A stack of open objects and arrays records
 * whether each has a member yet, so beforeValue knows when to add a comma and a new line. key sets
 * a flag so that the value after it stays on the same line. Each end call must close the level
 * opened last.
 */
#include "cli/Json.h"

#include "platform/CodePage.h"

#include <cstdio>

void JsonWriter::newline()
{
    m_out.push_back('\n');
    // Two spaces per open level, so a value inside an array inside an object gets four.
    m_out.append(2 * m_levels.size(), ' ');
}

void JsonWriter::beforeValue()
{
    // The value goes right after "key: ", with no comma or line break.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // A top-level value needs no separator.
    if (m_levels.empty())
        return;
    if (!m_levels.back().empty)
        m_out.push_back(',');
    m_levels.back().empty = false;
    newline();
}

JsonWriter& JsonWriter::beginObject()
{
    beforeValue();
    m_out.push_back('{');
    m_levels.push_back({false, true});
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    const bool empty = m_levels.back().empty;
    m_levels.pop_back();
    // An empty container closes as {} or [] with no line inside.
    if (!empty)
        newline();
    m_out.push_back('}');
    // Closing the outermost level ends the output with a line break.
    if (m_levels.empty())
        m_out.push_back('\n');
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    beforeValue();
    m_out.push_back('[');
    m_levels.push_back({true, true});
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    const bool empty = m_levels.back().empty;
    m_levels.pop_back();
    if (!empty)
        newline();
    m_out.push_back(']');
    if (m_levels.empty())
        m_out.push_back('\n');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    beforeValue();
    writeString(name);
    m_out.append(": ");
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::u16string_view text)
{
    return valueUtf8(platform::utf16ToUtf8(text));
}

JsonWriter& JsonWriter::valueUtf8(std::string_view text)
{
    beforeValue();
    writeString(text);
    return *this;
}

void JsonWriter::writeString(std::string_view text)
{
    m_out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': m_out.append("\\\""); break;
        case '\\': m_out.append("\\\\"); break;
        case '\n': m_out.append("\\n"); break;
        case '\r': m_out.append("\\r"); break;
        case '\t': m_out.append("\\t"); break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                m_out.append(buf);
            } else {
                m_out.push_back(ch);
            }
        }
    }
    m_out.push_back('"');
}

JsonWriter& JsonWriter::value(bool b)
{
    beforeValue();
    m_out.append(b ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t n)
{
    beforeValue();
    m_out.append(std::to_string(n));
    return *this;
}

JsonWriter& JsonWriter::null()
{
    beforeValue();
    m_out.append("null");
    return *this;
}
