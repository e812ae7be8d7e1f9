#include "tags/ID3v2Frames.h"

#include <algorithm>

// The identifier of every known frame kind in ID3v2.2, 2.3 and 2.4, with its description.
// Rows follow TFrameIDs; "---" and "----" mark a version that has no such frame, and since
// an identifier never contains "-", they never match a frame.
constexpr std::array<TID3v2FrameDescriptionData, ID3v2KnownFrameCount> ID3v2KnownFrames = {{
    {{{"XXX", "XXXX", "XXXX"}}, u"Unknown/experimental Frame"},  // IDv2_UNKNOWN
    {{{"XMP", "XMP3", "XMP3"}}, u"LiedTags experimental Frame"},  // IDv2_LiedTagsExperimental
    {{{"TP1", "TPE1", "TPE1"}}, u"Lead artist(s)/Lead performer(s)/Soloist(s)/Performing group"},  // IDv2_ARTIST
    {{{"TT2", "TIT2", "TIT2"}}, u"Title/Songname/Content description"},  // IDv2_TITEL
    {{{"TAL", "TALB", "TALB"}}, u"Album/Movie/Show title"},  // IDv2_ALBUM
    {{{"TYE", "TYER", "TDRC"}}, u"Year"},  // IDv2_YEAR
    {{{"TCO", "TCON", "TCON"}}, u"Content type"},  // IDv2_GENRE
    {{{"TRK", "TRCK", "TRCK"}}, u"Track number/Position in set"},  // IDv2_TRACK
    {{{"TCM", "TCOM", "TCOM"}}, u"Composer"},  // IDv2_COMPOSER
    {{{"TOA", "TOPE", "TOPE"}}, u"Original artist(s)/performer(s)"},  // IDv2_ORIGINALARTIST
    {{{"TCR", "TCOP", "TCOP"}}, u"Copyright message"},  // IDv2_COPYRIGHT
    {{{"TEN", "TENC", "TENC"}}, u"Encoded by"},  // IDv2_ENCODEDBY
    {{{"TLA", "TLAN", "TLAN"}}, u"Language(s)"},  // IDv2_LANGUAGES
    {{{"TSS", "TSSE", "TSSE"}}, u"Software/hardware and settings used for encoding"},  // IDv2_SOFTWARESETTINGS
    {{{"TMT", "TMED", "TMED"}}, u"Media type"},  // IDv2_MEDIATYPE
    {{{"TLE", "TLEN", "TLEN"}}, u"Length"},  // IDv2_LENGTH
    {{{"TPB", "TPUB", "TPUB"}}, u"Publisher"},  // IDv2_PUBLISHER
    {{{"TOF", "TOFN", "TOFN"}}, u"Original filename"},  // IDv2_ORIGINALFILENAME
    {{{"TOL", "TOLY", "TOLY"}}, u"Original Lyricist(s)/text writer(s)"},  // IDv2_ORIGINALLYRICIST
    {{{"TOR", "TORY", "TDOR"}}, u"Original release year"},  // IDv2_ORIGINALRELEASEYEAR
    {{{"TOT", "TOAL", "TOAL"}}, u"Original album/Movie/Show title"},  // IDv2_ORIGINALALBUMTITEL
    {{{"TBP", "TBPM", "TBPM"}}, u"BPM (Beats Per Minute)"},  // IDv2_BPM
    {{{"TDY", "TDLY", "TDLY"}}, u"Playlist delay"},  // IDv2_PLAYLISTDELAY
    {{{"TFT", "TFLT", "TFLT"}}, u"File type"},  // IDv2_FILETYPE
    {{{"TKE", "TKEY", "TKEY"}}, u"Initial key"},  // IDv2_INITIALKEY
    {{{"TP2", "TPE2", "TPE2"}}, u"Band/Orchestra/Accompaniment"},  // IDv2_BANDACCOMPANIMENT
    {{{"TP3", "TPE3", "TPE3"}}, u"Conductor/Performer refinement"},  // IDv2_CONDUCTORREFINEMENT
    {{{"TP4", "TPE4", "TPE4"}}, u"Interpreted, remixed, or otherwise modified by"},  // IDv2_INTERPRETEDBY
    {{{"TPA", "TPOS", "TPOS"}}, u"Part of a set"},  // IDv2_PARTOFASET
    {{{"TRC", "TSRC", "TSRC"}}, u"ISRC (International Standard Recording Code)"},  // IDv2_ISRC
    {{{"TT1", "TIT1", "TIT1"}}, u"Content group description"},  // IDv2_CONTENTGROUPDESCRIPTION
    {{{"TT3", "TIT3", "TIT3"}}, u"Subtitle/Description refinement"},  // IDv2_SUBTITLEREFINEMENT
    {{{"TXT", "TEXT", "TEXT"}}, u"Lyricist/text writer"},  // IDv2_LYRICIST
    {{{"---", "TOWN", "TOWN"}}, u"File owner/licensee"},  // IDv2_FILEOWNER
    {{{"---", "TRSN", "TRSN"}}, u"Internet radio station name"},  // IDv2_INTERNETRADIONAME
    {{{"---", "TRSO", "TRSO"}}, u"Internet radio station owner"},  // IDv2_INTERNETRADIOOWNER
    {{{"---", "----", "TDEN"}}, u"Encoding time"},  // IDv2_ENCODINGTIME
    {{{"---", "----", "TDRC"}}, u"Recording time"},  // IDv2_RECORDINGTIME
    {{{"---", "----", "TDRL"}}, u"Release time"},  // IDv2_RELEASETIME
    {{{"---", "----", "TDTG"}}, u"Tagging time"},  // IDv2_TAGGINGTIME
    {{{"---", "----", "TMCL"}}, u"Musician credits list"},  // IDv2_MUSICIANCREDITLIST
    {{{"---", "----", "TMOO"}}, u"Mood"},  // IDv2_MOOD
    {{{"---", "----", "TPRO"}}, u"Produced notice"},  // IDv2_PRODUCEDNOTICE
    {{{"---", "----", "TSOA"}}, u"Album sort order"},  // IDv2_ALBUMSORTORDER
    {{{"---", "----", "TSOP"}}, u"Performer sort order"},  // IDv2_PERFORMERSORTORDER
    {{{"---", "----", "TSOT"}}, u"Title sort order"},  // IDv2_TITLESORTORDER
    {{{"---", "----", "TSST"}}, u"Set subtitle"},  // IDv2_SETSUBTITLE
    {{{"TXX", "TXXX", "TXXX"}}, u"User defined text information frame"},  // IDv2_USERDEFINEDTEXT
    {{{"WAF", "WOAF", "WOAF"}}, u"Official audio file webpage"},  // IDv2_AUDIOFILEURL
    {{{"WAR", "WOAR", "WOAR"}}, u"Official artist/performer webpage"},  // IDv2_ARTISTURL
    {{{"WAS", "WOAS", "WOAS"}}, u"Official audio source webpage"},  // IDv2_AUDIOSOURCEURL
    {{{"WCM", "WCOM", "WCOM"}}, u"Commercial information"},  // IDv2_COMMERCIALURL
    {{{"WCP", "WCOP", "WCOP"}}, u"Copyright/Legal information"},  // IDv2_COPYRIGHTURL
    {{{"WPB", "WPUB", "WPUB"}}, u"Publishers official webpage"},  // IDv2_PUBLISHERSURL
    {{{"---", "WORS", "WORS"}}, u"Official internet radio station homepage"},  // IDv2_RADIOSTATIONURL
    {{{"---", "WPAY", "WPAY"}}, u"Payment"},  // IDv2_PAYMENTURL
    {{{"PIC", "APIC", "APIC"}}, u"Attached picture"},  // IDv2_PICTURE
    {{{"ULT", "USLT", "USLT"}}, u"Unsychronized lyric/text transcription"},  // IDv2_LYRICS
    {{{"COM", "COMM", "COMM"}}, u"Comments"},  // IDv2_COMMENT
    {{{"POP", "POPM", "POPM"}}, u"Popularimeter"},  // IDv2_RATING
    {{{"WXX", "WXXX", "WXXX"}}, u"User defined URL link frame"},  // IDv2_USERDEFINEDURL
    {{{"BUF", "RBUF", "RBUF"}}, u"Recommended buffer size"},  // IDv2_RECOMMENDEDBUFFERSIZE
    {{{"CNT", "PCNT", "PCNT"}}, u"Play counter"},  // IDv2_PLAYCOUNTER
    {{{"CRA", "AENC", "AENC"}}, u"Audio encryption"},  // IDv2_AUDIOENCRYPTION
    {{{"ETC", "ETCO", "ETCO"}}, u"Event timing codes"},  // IDv2_EVENTTIMINGCODES
    {{{"EQU", "EQUA", "EQU2"}}, u"Equalization"},  // IDv2_EQUALIZATION
    {{{"GEO", "GEOB", "GEOB"}}, u"General encapsulated object"},  // IDv2_GENERALOBJECT
    {{{"LNK", "LINK", "LINK"}}, u"Linked information"},  // IDv2_LINKEDINFORMATION
    {{{"MCI", "MCDI", "MCDI"}}, u"Music CD Identifier"},  // IDv2_MUSICCDID
    {{{"MLL", "MLLT", "MLLT"}}, u"MPEG location lookup table"},  // IDv2_MPEGLOOKUPTABLE
    {{{"REV", "RVRB", "RVRB"}}, u"Reverb"},  // IDv2_REVERB
    {{{"RVA", "RVAD", "RVA2"}}, u"Relative volume adjustment"},  // IDv2_VOLUMEADJUSTMENT
    {{{"SLT", "SYLT", "SYLT"}}, u"Synchronized lyric/text"},  // IDv2_SYNCHRONIZEDLYRICS
    {{{"STC", "SYTC", "SYTC"}}, u"Synced tempo codes"},  // IDv2_SYNCEDTEMPOCODES
    {{{"UFI", "UFID", "UFID"}}, u"Unique file identifier"},  // IDv2_UNIQUEFILEID
    {{{"---", "COMR", "COMR"}}, u"Commercial frame"},  // IDv2_COMMERCIALFRAME
    {{{"---", "ENCR", "ENCR"}}, u"Encryption method registration"},  // IDv2_ENCRYPTIONMETHODREGISTRATION
    {{{"---", "GRID", "GRID"}}, u"Group identification registration"},  // IDv2_GROUPIDREGISTRATION
    {{{"---", "OWNE", "OWNE"}}, u"Ownership frame"},  // IDv2_OWNERSHIP
    {{{"PRV", "PRIV", "PRIV"}}, u"Private frame"},  // IDv2_PRIVATE
    {{{"---", "POSS", "POSS"}}, u"Position synchronisation frame"},  // IDv2_POSITIONSYNCHRONISATION
    {{{"---", "USER", "USER"}}, u"Terms of use"},  // IDv2_TERMSOFUSE
    {{{"---", "----", "ASPI"}}, u"Audio seek point index"},  // IDv2_SEEKPOINTINDEX
    {{{"---", "----", "SEEK"}}, u"Seek frame"},  // IDv2_SEEKFRAME
    {{{"---", "----", "SIGN"}}, u"Signature frame"},  // IDv2_SIGNATURE
    {{{"IPL", "IPLS", "TIPL"}}, u"Involved people list"},  // IDv2_INVOLVEDPEOPLE
    {{{"CRM", "----", "----"}}, u"Encrypted meta frame"},  // IDv2_ENCRYPTEDMETAFRAME
    {{{"TRD", "TRDA", "----"}}, u"Recording dates"},  // IDv2_RECORDINGDATES
    {{{"TDA", "TDAT", "----"}}, u"Date"},  // IDv2_DATE
    {{{"TIM", "TIME", "----"}}, u"Time"},  // IDv2_TIME
    {{{"TSI", "TSIZ", "----"}}, u"Size"},  // IDv2_SIZE
}};

TFrameIDs FindKnownFrame(std::string_view aID, TID3v2FrameVersions aVersion)
{
    // Row order matters: the v2.4 "TDRC" is the year, never the recording time below it.
    // The placeholder of a missing kind is nobody's identifier.
    if (aID.empty() || aID.front() == '-')
        return IDv2_UNKNOWN;
    for (int i = 0; i < ID3v2KnownFrameCount; ++i) {
        if (ID3v2KnownFrames[static_cast<std::size_t>(i)].IDs[aVersion] == aID)
            return static_cast<TFrameIDs>(i);
    }
    return IDv2_UNKNOWN;
}

namespace {

// Plain URL frames with a fixed meaning, per version family.
constexpr std::string_view UrlFramesV22[] = {"WCM", "WCP", "WAF", "WAR", "WAS", "WPB"};
constexpr std::string_view UrlFramesV23[] = {"WCOM", "WCOP", "WOAF", "WOAR",
                                             "WOAS", "WORS", "WPAY", "WPUB"};

// The identifiers that decide a content kind, in the order in which they are tested.
struct KindIDs {
    TID3v2FrameTypes type;
    std::string_view v22;
    std::string_view v23;
};
constexpr KindIDs FixedKinds[] = {
    {FT_UserTextFrame, "TXX", "TXXX"},
    {FT_UserDefinedURLFrame, "WXX", "WXXX"},
    {FT_CommentFrame, "COM", "COMM"},
    {FT_LyricFrame, "ULT", "USLT"},
    {FT_PictureFrame, "PIC", "APIC"},
    {FT_PopularimeterFrame, "POP", "POPM"},
};

} // namespace

const char* FrameTypeName(TID3v2FrameTypes aType)
{
    static constexpr const char* Names[] = {
        "FT_INVALID",      "FT_UNKNOWN",
        "FT_TextFrame",    "FT_CommentFrame",
        "FT_LyricFrame",   "FT_UserDefinedURLFrame",
        "FT_PictureFrame", "FT_PopularimeterFrame",
        "FT_URLFrame",     "FT_UserTextFrame"};
    static_assert(std::size(Names) == FT_UserTextFrame + 1);
    return aType < std::size(Names) ? Names[aType] : "FT_INVALID";
}

TID3v2FrameTypes TID3v2Frame::GetFrameType() const
{
    if (!ValidFrameID())
        return FT_INVALID;
    const bool v22 = fVersion == FV_2;
    const std::string_view id = fIDString;
    // Every identifier starting with "T" is text, listed or not, except user-defined text.
    if (id.front() == 'T' && id != (v22 ? "TXX" : "TXXX"))
        return FT_TextFrame;
    for (const KindIDs& kind : FixedKinds) {
        if (id == (v22 ? kind.v22 : kind.v23))
            return kind.type;
    }
    const bool url = v22 ? std::find(std::begin(UrlFramesV22), std::end(UrlFramesV22), id) != std::end(UrlFramesV22)
                         : std::find(std::begin(UrlFramesV23), std::end(UrlFramesV23), id) != std::end(UrlFramesV23);
    return url ? FT_URLFrame : FT_UNKNOWN;
}

TFrameIDs TID3v2Frame::GetFrameTypeID()
{
    // A miss is not cached, so that it costs a search each time but never sticks wrongly.
    if (fID == IDv2_UNKNOWN)
        fID = FindKnownFrame(fIDString, fVersion);
    return fID;
}

std::u16string TID3v2Frame::GetFrameTypeDescription() const
{
    TFrameIDs row = fID;
    if (row == IDv2_UNKNOWN)
        row = FindKnownFrame(fIDString, fVersion);
    // Row 0 is a real row too: "XXX" and "XXXX" describe themselves as experimental frames.
    if (row != IDv2_UNKNOWN || ID3v2KnownFrames[0].IDs[fVersion] == fIDString)
        return std::u16string(ID3v2KnownFrames[row].Description);
    std::u16string text = u"Unknown Frame (";
    for (char c : fIDString)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    text += u")";
    return text;
}
