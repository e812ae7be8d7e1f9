#include "tags/ID3v2Frames.h"

#include <algorithm>
#include <climits>

// Frame layouts, getter beside setter (ID3v2.3 and ID3v2.4 frame sections; v2.2 differs only
// in the picture frame). Positions count from 0; enc is the text encoding byte.

namespace {

constexpr std::uint8_t EncodingAnsi = TE_Ansi;
constexpr std::uint8_t EncodingUtf16 = TE_UTF16;
constexpr std::size_t LanguageLength = 3;
constexpr std::size_t ImageFormatLength = 3;  // v2.2 pictures
constexpr std::uint8_t MaxPictureType = 20;
constexpr std::size_t PlayCounterLength = 4;

std::int32_t clampPosition(std::size_t pos)
{
    return static_cast<std::int32_t>(std::min<std::size_t>(pos, INT32_MAX));
}

bool isUtf16(TTextEncoding encoding)
{
    return encoding == TE_UTF16 || encoding == TE_UTF16BE;
}

// A field and the position where the next one starts (beyond the data when the field runs
// to its end).
template <typename Text>
struct Field {
    Text text;
    std::size_t next = 0;
};

// A description from position p up to its terminator, which in UTF-16 text is only found on
// a code-unit boundary. The decoded range takes in the terminator's first byte, which the
// decoder trims away.
Field<std::u16string> descriptionAt(const TID3v2Frame& frame, std::size_t p, TTextEncoding encoding)
{
    const TBuffer& d = frame.DataBytes();
    const std::size_t n = d.size();
    std::size_t i = p;
    Field<std::u16string> f;
    if (isUtf16(encoding)) {
        while (i + 1 < n && !(d[i] == 0 && d[i + 1] == 0))
            i += 2;
        f.next = i + 2;
    } else {
        while (i < n && d[i] != 0)
            ++i;
        f.next = i + 1;
    }
    f.text = frame.GetConvertedUnicodeText(clampPosition(p), clampPosition(i), encoding);
    return f;
}

// Bytes from start up to (not including) the next zero byte.
Field<std::string> byteStringAt(const TBuffer& d, std::size_t start)
{
    std::size_t i = start;
    while (i < d.size() && d[i] != 0)
        ++i;
    Field<std::string> f;
    if (start < d.size())
        f.text.assign(reinterpret_cast<const char*>(d.data()) + start, i - start);
    f.next = i + 1;
    return f;
}

// Text from start to the end of the data.
std::u16string textFrom(const TID3v2Frame& frame, std::size_t start, TTextEncoding encoding)
{
    const std::size_t n = frame.DataBytes().size();
    if (start >= n)
        return {};
    return frame.GetConvertedUnicodeText(clampPosition(start), clampPosition(n - 1), encoding);
}

// The values of a text from start to the end of the data, each ended by the encoding's
// terminator (the last one may lack it). In UTF-16 with a byte-order mark each value carries
// its own; one without it is read in the order of the value before. The first value is
// decoded as a whole text always was, its first two bytes taken for the mark; a later one
// without a mark is decoded with the terminator in front of it in the mark's place, which as
// no big-endian mark reads it little-endian.
std::vector<std::u16string> valuesFrom(const TID3v2Frame& frame, std::size_t start, TTextEncoding encoding)
{
    const TBuffer& d = frame.DataBytes();
    const std::size_t n = d.size();
    std::vector<std::u16string> values;
    bool bigEndian = false;
    for (std::size_t p = start; p < n;) {
        std::size_t end = p;
        std::size_t next;
        if (isUtf16(encoding)) {
            while (end + 1 < n && !(d[end] == 0 && d[end + 1] == 0))
                end += 2;
            next = end + 2;
        } else {
            while (end < n && d[end] != 0)
                ++end;
            next = end + 1;
        }
        end = std::min(end, n);
        std::u16string value;
        if (end > p) {
            const bool marked = end - p >= 2 && ((d[p] == 0xFF && d[p + 1] == 0xFE) || (d[p] == 0xFE && d[p + 1] == 0xFF));
            if (encoding == TE_UTF16 && !marked && p != start) {
                value = bigEndian ? frame.GetConvertedUnicodeText(clampPosition(p), clampPosition(end - 1), TE_UTF16BE)
                                  : frame.GetConvertedUnicodeText(clampPosition(p - 2), clampPosition(end - 1), TE_UTF16);
            } else {
                value = frame.GetConvertedUnicodeText(clampPosition(p), clampPosition(end - 1), encoding);
                bigEndian = marked && d[p] == 0xFE;
            }
        }
        if (!value.empty())
            values.push_back(std::move(value));
        p = next;
    }
    return values;
}

std::u16string firstValue(std::vector<std::u16string> values)
{
    return values.empty() ? std::u16string() : std::move(values.front());
}

// Appends the data bytes from start on; whether any were there.
bool appendFrom(const TBuffer& d, std::size_t start, platform::Stream& target)
{
    if (start >= d.size())
        return false;
    target.writeBuffer(d.data() + start, d.size() - start);
    return true;
}

std::vector<std::uint8_t> readWhole(platform::Stream& source)
{
    source.seek(0, platform::SeekOrigin::Begin);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, source.size())));
    if (!bytes.empty())
        source.readBuffer(bytes.data(), bytes.size());
    return bytes;
}

// The length WideStringToData gives a string, so that the data can be sized exactly first.
std::size_t encodedLength(const std::u16string& value, bool unicode)
{
    return unicode ? 2 + 2 * value.size() : UnicodeToAnsi(value).size();
}

std::size_t terminatorLength(bool unicode)
{
    return unicode ? 2 : 1;
}

// Builds a layout front to back into a buffer that is already sized exactly.
class Writer {
public:
    Writer(TID3v2Frame& frame, TBuffer& data) : m_frame(frame), m_data(data) {}

    void byte(std::uint8_t b) { m_data[m_pos++] = b; }
    void bytes(const std::uint8_t* p, std::size_t count)
    {
        std::copy_n(p, count, m_data.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_pos += count;
    }
    void bytes(const std::string& s) { bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
    void bytes(const std::vector<std::uint8_t>& v) { bytes(v.data(), v.size()); }
    void text(const std::u16string& value, bool unicode)
    {
        m_pos += static_cast<std::size_t>(
            m_frame.WideStringToData(value, static_cast<std::int32_t>(m_pos), unicode));
    }
    void terminator(bool unicode)
    {
        for (std::size_t i = 0; i < terminatorLength(unicode); ++i)
            byte(0);
    }
    void bigEndian32(std::uint32_t v)
    {
        byte(static_cast<std::uint8_t>(v >> 24));
        byte(static_cast<std::uint8_t>(v >> 16));
        byte(static_cast<std::uint8_t>(v >> 8));
        byte(static_cast<std::uint8_t>(v));
    }

private:
    TID3v2Frame& m_frame;
    TBuffer& m_data;
    std::size_t m_pos = 0;
};

} // namespace

void TID3v2Frame::finishContentSet()
{
    UnSetFlagSomeFlagsAfterDataSet();
    // The frame now holds plain data of its own layout, whatever it was read as; left
    // unparsable, it would be written with a grouping flag but no group byte.
    fParsable = true;
    UpdateHeader(-1);
}

// ---- text: enc, text ---------------------------------------------------------------------

std::u16string TID3v2Frame::GetText() const
{
    return firstValue(textValues());
}

std::vector<std::u16string> TID3v2Frame::textValues() const
{
    if (!fParsable || fData.empty())
        return {};
    return valuesFrom(*this, 1, ByteToTextEncoding(fData[0]));
}

void TID3v2Frame::SetText(const std::u16string& Value)
{
    const bool unicode = fAlwaysWriteUnicode || IsUnicodeNeeded(Value);
    fData = TBuffer(1 + encodedLength(Value, unicode));
    Writer w(*this, fData);
    w.byte(unicode ? EncodingUtf16 : EncodingAnsi);
    w.text(Value, unicode);
    finishContentSet();
}

// ---- user-defined text: enc, description, terminator, value ------------------------------

std::u16string TID3v2Frame::GetUserText(std::u16string& Description) const
{
    return firstValue(userTextValues(Description));
}

std::vector<std::u16string> TID3v2Frame::userTextValues(std::u16string& Description) const
{
    Description.clear();
    if (!fParsable || fData.size() < 3)
        return {};
    const TTextEncoding encoding = ByteToTextEncoding(fData[0]);
    auto description = descriptionAt(*this, 1, encoding);
    Description = std::move(description.text);
    return valuesFrom(*this, description.next, encoding);
}

void TID3v2Frame::SetUserText(const std::u16string& Description, const std::u16string& Value)
{
    const bool unicode = fAlwaysWriteUnicode || IsUnicodeNeeded(Description) || IsUnicodeNeeded(Value);
    fData = TBuffer(1 + encodedLength(Description, unicode) + terminatorLength(unicode) +
                    encodedLength(Value, unicode));
    Writer w(*this, fData);
    w.byte(unicode ? EncodingUtf16 : EncodingAnsi);
    w.text(Description, unicode);
    w.terminator(unicode);
    w.text(Value, unicode);
    finishContentSet();
}

// ---- comments and lyrics: enc, language, description, terminator, text -------------------

std::u16string TID3v2Frame::GetCommentsLyrics(std::string& Language, std::u16string& Description) const
{
    Language.clear();
    Description.clear();
    if (!fParsable || fData.size() < 5)
        return {};
    const TTextEncoding encoding = ByteToTextEncoding(fData[0]);
    Language.assign(reinterpret_cast<const char*>(fData.data()) + 1, LanguageLength);
    auto description = descriptionAt(*this, 1 + LanguageLength, encoding);
    Description = std::move(description.text);
    return textFrom(*this, description.next, encoding);
}

void TID3v2Frame::SetCommentsLyrics(const std::string& Language, const std::u16string& Description,
                                    const std::u16string& Value)
{
    const std::string language = Language.size() == LanguageLength ? Language : "eng";
    const bool unicode = fAlwaysWriteUnicode || IsUnicodeNeeded(Description) || IsUnicodeNeeded(Value);
    fData = TBuffer(1 + LanguageLength + encodedLength(Description, unicode) +
                    terminatorLength(unicode) + encodedLength(Value, unicode));
    Writer w(*this, fData);
    w.byte(unicode ? EncodingUtf16 : EncodingAnsi);
    w.bytes(language);
    w.text(Description, unicode);
    w.terminator(unicode);
    w.text(Value, unicode);
    finishContentSet();
}

// ---- URL: the URL bytes ------------------------------------------------------------------

std::string TID3v2Frame::GetURL() const
{
    if (!fParsable)
        return {};
    // Some writers end the URL with a zero byte, as if it were text; it is no part of the URL.
    const auto end = std::find(fData.begin(), fData.end(), std::uint8_t{0});
    return std::string(fData.begin(), end);
}

void TID3v2Frame::SetURL(const std::string& Value)
{
    // A URL frame never has empty data.
    const std::string url = Value.empty() ? " " : Value;
    fData = TBuffer(url.size());
    Writer(*this, fData).bytes(url);
    finishContentSet();
}

// ---- user-defined URL: enc, description, terminator, URL bytes ---------------------------

std::string TID3v2Frame::GetUserdefinedURL(std::u16string& Description) const
{
    Description.clear();
    if (!fParsable || fData.size() < 2)
        return {};
    auto description = descriptionAt(*this, 1, ByteToTextEncoding(fData[0]));
    Description = std::move(description.text);
    if (description.next >= fData.size())
        return {};
    // Trimmed like text: bytes 0x20 and below go at both ends. In the default code page
    // these are exactly the characters 0x20 and below, and every other byte stays as it is.
    std::size_t b = description.next;
    std::size_t e = fData.size();
    while (b < e && fData[b] <= 0x20)
        ++b;
    while (e > b && fData[e - 1] <= 0x20)
        --e;
    return std::string(fData.begin() + static_cast<std::ptrdiff_t>(b),
                       fData.begin() + static_cast<std::ptrdiff_t>(e));
}

void TID3v2Frame::SetUserdefinedURL(const std::u16string& Description, const std::string& URL)
{
    // Only the description decides: the URL itself is never text.
    const bool unicode = IsUnicodeNeeded(Description);
    fData = TBuffer(1 + encodedLength(Description, unicode) + terminatorLength(unicode) + URL.size());
    Writer w(*this, fData);
    w.byte(unicode ? EncodingUtf16 : EncodingAnsi);
    w.text(Description, unicode);
    w.terminator(unicode);
    w.bytes(URL);
    finishContentSet();
}

// ---- picture -----------------------------------------------------------------------------
// v2.2: enc, image format (3 bytes), picture type, description, terminator, picture bytes
// v2.3, v2.4: enc, MIME type, 00, picture type, description, terminator, picture bytes

bool TID3v2Frame::GetPicture(std::string& Mime, std::uint8_t& PicType, std::u16string& Description,
                             platform::Stream& PictureData) const
{
    Mime.clear();
    Description.clear();
    const std::size_t n = fData.size();
    if (!fParsable || n <= (fVersion == FV_2 ? 6u : 4u)) {
        PicType = 0;
        return false;
    }
    const TTextEncoding encoding = ByteToTextEncoding(fData[0]);
    std::size_t typeAt = 0;
    if (fVersion == FV_2) {
        Mime.assign(reinterpret_cast<const char*>(fData.data()) + 1, ImageFormatLength);
        typeAt = 1 + ImageFormatLength;
    } else {
        auto mime = byteStringAt(fData, 1);
        Mime = std::move(mime.text);
        typeAt = mime.next;
        if (typeAt >= n)
            return false;  // no picture type byte: PicType stays as it was
    }
    PicType = fData[typeAt];
    auto description = descriptionAt(*this, typeAt + 1, encoding);
    Description = std::move(description.text);
    return appendFrom(fData, description.next, PictureData);
}

void TID3v2Frame::SetPicture(const std::string& Mime, std::uint8_t PicType, const std::u16string& Description,
                             platform::Stream& PictureData)
{
    const std::uint8_t type = PicType > MaxPictureType ? 0 : PicType;
    const bool unicode = IsUnicodeNeeded(Description);
    const std::vector<std::uint8_t> picture = readWhole(PictureData);
    std::string format = Mime;
    if (fVersion == FV_2 && Mime.size() != ImageFormatLength)
        format = Mime == "image/png" ? "PNG" : "JPG";
    const std::size_t mimeLength = fVersion == FV_2 ? ImageFormatLength : format.size() + 1;
    fData = TBuffer(1 + mimeLength + 1 + encodedLength(Description, unicode) +
                    terminatorLength(unicode) + picture.size());
    Writer w(*this, fData);
    w.byte(unicode ? EncodingUtf16 : EncodingAnsi);
    w.bytes(format);
    if (fVersion != FV_2)
        w.byte(0);
    w.byte(type);
    w.text(Description, unicode);
    w.terminator(unicode);
    w.bytes(picture);
    finishContentSet();
}

// ---- popularimeter: e-mail, 00, rating, play counter (4 bytes, only when not 0) ----------

std::uint8_t TID3v2Frame::GetRating(std::string& UserEMail) const
{
    UserEMail.clear();
    if (!fParsable)
        return 0;
    auto email = byteStringAt(fData, 0);
    UserEMail = std::move(email.text);
    return email.next < fData.size() ? fData[email.next] : 0;
}

std::uint32_t TID3v2Frame::GetPersonalPlayCounter(std::string& UserEMail) const
{
    UserEMail.clear();
    if (!fParsable)
        return 0;
    auto email = byteStringAt(fData, 0);
    UserEMail = std::move(email.text);
    const std::size_t counterAt = email.next + 1;
    // A counter of any other length than 4 bytes is not read.
    if (counterAt > fData.size() || fData.size() - counterAt != PlayCounterLength)
        return 0;
    const std::uint8_t* c = fData.data() + counterAt;
    return (std::uint32_t{c[0]} << 24) | (std::uint32_t{c[1]} << 16) | (std::uint32_t{c[2]} << 8) | c[3];
}

void TID3v2Frame::SetRating(const std::string& UserEMail, std::uint8_t Value)
{
    std::string ignored;
    const std::uint32_t counter = GetPersonalPlayCounter(ignored);
    fData = TBuffer(UserEMail.size() + 2 + (counter != 0 ? PlayCounterLength : 0));
    Writer w(*this, fData);
    w.bytes(UserEMail);
    w.byte(0);
    w.byte(Value);
    if (counter != 0)
        w.bigEndian32(counter);
    finishContentSet();
}

void TID3v2Frame::SetPersonalPlayCounter(const std::string& UserEMail, std::uint32_t Value)
{
    std::string ignored;
    const std::uint8_t rating = GetRating(ignored);
    fData = TBuffer(UserEMail.size() + 2 + (Value != 0 ? PlayCounterLength : 0));
    Writer w(*this, fData);
    w.bytes(UserEMail);
    w.byte(0);
    w.byte(rating);
    if (Value != 0)
        w.bigEndian32(Value);
    finishContentSet();
}

// ---- private: owner, 00, private bytes ---------------------------------------------------

bool TID3v2Frame::GetPrivateFrame(std::string& OwnerID, platform::Stream& Data) const
{
    OwnerID.clear();
    if (!fParsable)
        return false;
    auto owner = byteStringAt(fData, 0);
    OwnerID = std::move(owner.text);
    return appendFrom(fData, owner.next, Data);
}

void TID3v2Frame::SetPrivateFrame(const std::string& aOwnerID, platform::Stream& Data)
{
    const std::vector<std::uint8_t> bytes = readWhole(Data);
    fData = TBuffer(aOwnerID.size() + 1 + bytes.size());
    Writer w(*this, fData);
    w.bytes(aOwnerID);
    w.byte(0);
    w.bytes(bytes);
    finishContentSet();
}

// ---- raw data ----------------------------------------------------------------------------

void TID3v2Frame::GetData(platform::Stream& Data) const
{
    appendFrom(fData, 0, Data);
}

void TID3v2Frame::SetData(platform::Stream& Data)
{
    const std::vector<std::uint8_t> bytes = readWhole(Data);
    fData = TBuffer(bytes.data(), bytes.size());
    // Raw bytes keep their flags: data that is still compressed stays marked so.
    UpdateHeader(-1);
}
