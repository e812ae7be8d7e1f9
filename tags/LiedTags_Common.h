#pragma once
// What every part of the tag library shares: the result codes of its file operations.
#include <cstdint>

// Result of the read, write, remove and load operations of the tag and MPEG classes.
enum TMP3Error : std::uint8_t {
    MP3ERR_None,
    MP3ERR_NoFile,
    MP3ERR_FOpenCrt,
    MP3ERR_FOpenR,
    MP3ERR_FOpenRW,
    MP3ERR_FOpenW,
    MP3ERR_SRead,
    MP3ERR_SWrite,
    ID3ERR_Cache,
    ID3ERR_NoTag,
    ID3ERR_Invalid_Header,
    ID3ERR_Compression,
    ID3ERR_Unclassified,
    MPEGERR_NoFrame
};
static_assert(MPEGERR_NoFrame == 13);

// The enumerator's name, for messages and the command-line tool ("MP3ERR_None", ...).
const char* MP3ErrorName(TMP3Error error);
