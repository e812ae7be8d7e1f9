#pragma once
// Builds ID3v2 tag and frame bytes for tests, field by field, so that every test shows the
// bytes it feeds the reader. Also catches the library's notices.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Notice.h"

namespace id3test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// A whole file, as a writer left it.
inline Bytes readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::filesystem::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline Bytes ascii(std::string_view text)
{
    Bytes b;
    for (char c : text)
        b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes zeros(std::size_t count)
{
    return Bytes(count, 0);
}

// Four 7-bit groups, most significant first.
inline Bytes synchsafe(std::uint32_t value)
{
    return bytes({int((value >> 21) & 0x7F), int((value >> 14) & 0x7F), int((value >> 7) & 0x7F),
                  int(value & 0x7F)});
}

inline Bytes bigEndian32(std::uint32_t value)
{
    return bytes({int(value >> 24), int((value >> 16) & 0xFF), int((value >> 8) & 0xFF),
                  int(value & 0xFF)});
}

// The size field of a frame header in the given major version.
inline Bytes frameSizeField(int version, std::uint32_t size)
{
    if (version == 2)
        return bytes({int((size >> 16) & 0xFF), int((size >> 8) & 0xFF), int(size & 0xFF)});
    return version == 3 ? bigEndian32(size) : synchsafe(size);
}

// A whole frame: identifier, size = the payload's length, flags (not in v2.2), payload.
// The payload is written as given: group byte, data-length bytes or unsynchronisation are
// the caller's to put in.
inline Bytes frame(int version, std::string_view id, const Bytes& payload,
                   std::uint8_t status = 0, std::uint8_t format = 0)
{
    Bytes f = cat({ascii(id), frameSizeField(version, static_cast<std::uint32_t>(payload.size()))});
    if (version != 2) {
        f.push_back(status);
        f.push_back(format);
    }
    return cat({f, payload});
}

// A text frame with the 8-bit encoding byte in front of the text.
inline Bytes textFrame(int version, std::string_view id, std::string_view text)
{
    return frame(version, id, cat({bytes({0}), ascii(text)}));
}

// The 10-byte tag header with a synchsafe size.
inline Bytes tagHeader(int version, std::uint8_t flags, std::uint32_t size, int revision = 0)
{
    return cat({ascii("ID3"), bytes({version, revision, flags}), synchsafe(size)});
}

// A whole tag: header whose size is the body's length, then the body.
inline Bytes tag(int version, std::uint8_t flags, const Bytes& body, int revision = 0)
{
    return cat({tagHeader(version, flags, static_cast<std::uint32_t>(body.size()), revision), body});
}

// Installs a notice hook for the lifetime of the object and records what it is shown.
class NoticeCatcher {
public:
    NoticeCatcher()
    {
        m_previous = platform::setNoticeHook([this](const std::string& caption, const std::string& message) {
            notices.emplace_back(caption, message);
            facts.push_back(platform::currentNoticeFacts());
        });
    }
    ~NoticeCatcher() { platform::setNoticeHook(m_previous); }
    NoticeCatcher(const NoticeCatcher&) = delete;
    NoticeCatcher& operator=(const NoticeCatcher&) = delete;

    std::vector<std::pair<std::string, std::string>> notices;
    std::vector<platform::NoticeFacts> facts;  // of each notice, as the hook could ask for them

private:
    platform::NoticeHook m_previous;
};

} // namespace id3test
