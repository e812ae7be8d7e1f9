/*
 * Turns a TMP3Error into its enumerator's name by indexing a name table, which a build-time check
 * keeps at one entry per value.
 */
#include "tags/LiedTags_Common.h"

#include <iterator>

const char* MP3ErrorName(TMP3Error error)
{
    static constexpr const char* names[] = {
        "MP3ERR_None",   "MP3ERR_NoFile",  "MP3ERR_FOpenCrt",       "MP3ERR_FOpenR",
        "MP3ERR_FOpenRW", "MP3ERR_FOpenW", "MP3ERR_SRead",          "MP3ERR_SWrite",
        "ID3ERR_Cache",  "ID3ERR_NoTag",   "ID3ERR_Invalid_Header", "ID3ERR_Compression",
        "ID3ERR_Unclassified", "MPEGERR_NoFrame"};
    // Adding an enumerator without its name here stops the build.
    static_assert(std::size(names) == MPEGERR_NoFrame + 1);
    return error <= MPEGERR_NoFrame ? names[error] : "unknown";
}
