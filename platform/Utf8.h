#pragma once
// UTF-8 <-> UTF-16 conversion shared by the code-page and file-name services. Internal to
// the platform layer.
#include <string>
#include <string_view>

namespace platform::utf8 {

// What becomes of a byte that is not part of a valid UTF-8 sequence, and of an unpaired
// surrogate on the way back.
enum class Invalid {
    Replace,  // U+FFFD
    Escape    // the byte b becomes U+DC00 + b, and such a unit becomes the byte b again
};

std::u16string decode(std::string_view bytes, Invalid invalid);
std::string encode(std::u16string_view text, Invalid invalid);

} // namespace platform::utf8
