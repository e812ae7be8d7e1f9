/*
 * Checks whether a text is exactly one JSON value, by recursive descent. run skips white space,
 * parses one value and then allows nothing but white space after it. Each helper moves the single
 * cursor m_pos only over what it accepts and returns false at the first byte it cannot take, so
 * the cursor left behind is the error offset. value picks the kind by its first byte and falls
 * back to number; objects and arrays share sequence, which recurses through value for nested
 * members.
 */
#pragma once
// Whether a text is one valid JSON value (RFC 8259), for tests of output that must stay
// valid whatever fails: objects, arrays, strings with their escapes and no raw control
// characters, numbers, true, false and null, with white space between.
//
//   EXPECT_EQ(jsoncheck::firstError(out), std::string::npos) << out;
#include <cstddef>
#include <string>
#include <string_view>

namespace jsoncheck {

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // The offset of the first byte that makes the text invalid, npos when it is valid.
    std::size_t run()
    {
        space();
        // On failure the cursor stays where parsing stopped; for an empty text that is 0, since
        // number takes nothing.
        if (!value())
            return m_pos;
        space();
        // Anything after the value, such as the second value in "1 2", is reported at its first
        // byte, here offset 2.
        return m_pos == m_text.size() ? std::string::npos : m_pos;
    }

private:
    bool at(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    bool take(char c)
    {
        if (!at(c))
            return false;
        ++m_pos;
        return true;
    }
    void space()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    bool word(std::string_view w)
    {
        // substr stops at the end of the text, so a cut-off word such as "tru" compares unequal
        // and fails with the cursor still on its first letter.
        if (m_text.substr(m_pos, w.size()) != w)
            return false;
        m_pos += w.size();
        return true;
    }
    bool digits()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
            ++m_pos;
        return m_pos > start;
    }
    bool number()
    {
        take('-');
        // A leading 0 takes no further digits: in "[01]" the number ends after the 0 and the array
        // fails at offset 2, where it finds 1 instead of a comma or ].
        if (!take('0') && !digits())
            return false;
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }
    bool string()
    {
        if (!take('"'))
            return false;
        while (m_pos < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"')
                return true;
            // The cursor has already passed the control character, so the reported offset is one
            // byte beyond it.
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (m_pos >= m_text.size())
                return false;
            const char e = m_text[m_pos++];
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++m_pos)
                    if (m_pos >= m_text.size() || std::string_view("0123456789abcdefABCDEF").find(m_text[m_pos]) == std::string_view::npos)
                        return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        // A text that ends before the closing quote is invalid.
        return false;
    }
    template <typename Member>
    bool sequence(char open, char close, Member member)
    {
        if (!take(open))
            return false;
        space();
        // An empty container is accepted, but a comma must be followed by a member, so "[1,]"
        // fails at the ].
        if (take(close))
            return true;
        for (;;) {
            if (!member())
                return false;
            space();
            if (take(close))
                return true;
            if (!take(','))
                return false;
            space();
        }
    }
    bool value()
    {
        if (at('{'))
            return sequence('{', '}', [this] {
                if (!string())
                    return false;
                space();
                if (!take(':'))
                    return false;
                space();
                return value();
            });
        if (at('['))
            return sequence('[', ']', [this] { return value(); });
        if (at('"'))
            return string();
        if (at('t'))
            return word("true");
        if (at('f'))
            return word("false");
        if (at('n'))
            return word("null");
        return number();
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

inline std::size_t firstError(std::string_view text)
{
    return Parser(text).run();
}

} // namespace jsoncheck
