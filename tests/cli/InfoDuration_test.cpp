// liedtags info --json: the playing time and how it was found, on streams built as bytes and,
// where lame is installed, on files it encodes.
#include "support/Mp3Builder.h"
#include "support/RunProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
namespace mb = mp3builder;
using mb::Bytes;

namespace {

class InfoDurationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/liedtags-duration-XXXXXX";
        m_dir = ::mkdtemp(templ);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // The mpeg section's duration and duration_source as printed.
    static std::pair<std::string, std::string> duration(const std::string& file)
    {
        const ProcessResult r = runProcess(LIEDTAGS_BIN, {"info", "--json", file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::smatch m;
        const std::regex re("\"duration\": (-?[0-9]+),\\s*\"duration_source\": (null|\"[a-z]+\")");
        if (!std::regex_search(r.out, m, re))
            return {"missing", r.out};
        return {m[1], m[2]};
    }

private:
    std::string m_dir;
};

// MPEG 1 Layer III, 44100 Hz, joint stereo, at a bitrate index; zeros after the header.
Bytes frameAt(int index)
{
    static constexpr int rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    Bytes f(static_cast<std::size_t>(144000 * rates[index] / 44100), 0);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = static_cast<std::uint8_t>(index << 4);
    f[3] = 0x64;
    return f;
}

} // namespace

TEST_F(InfoDurationTest, SourceOfThePlayingTime)
{
    // 2000 frames at 32, 128 and 320 kbit/s: 52.2 s; the first frame's bitrate alone would
    // give 120 s.
    Bytes vbr;
    for (int i = 0; i < 2000; ++i)
        mb::append(vbr, frameAt(i % 3 == 0 ? 1 : i % 3 == 1 ? 9 : 14));
    Bytes xing = mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 2000);
    mb::append(xing, vbr);
    Bytes vbri = mb::vbriFrame(mb::Mpeg1Layer3_128k_44100, 2000);
    mb::append(vbri, vbr);
    // Behind a VBR header: the bytes after its frame at the average bitrate, which is first
    // truncated to whole kbit/s.
    const auto average = static_cast<std::int64_t>(44.1 * static_cast<double>(vbr.size()) / (2000 * 144));
    const std::string byHeader = std::to_string(static_cast<std::int64_t>(vbr.size()) * 8 / (average * 1000));
    const struct {
        const char* name;
        Bytes bytes;
        std::string seconds;
        std::string source;
    } cases[] = {
        {"vbr.mp3", vbr, std::to_string(2000 * 1152 / 44100), "\"frames\""},
        {"cbr.mp3", mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 4000000), "250", "\"cbr\""},
        {"xing.mp3", xing, byHeader, "\"xing\""},
        {"vbri.mp3", vbri, byHeader, "\"vbri\""},
        {"junk.mp3", mb::junk(5000), "0", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mb::writeFile(path(c.name), c.bytes);
        const auto [seconds, source] = duration(path(c.name));
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(source, c.source);
    }
}

// Encoded by lame from 30 s of PCM whose loudness changes every few seconds, so that its VBR
// frames differ: with the Xing header (the default) and without it (-t). The headerless file
// is counted frame by frame; lame adds its delay and padding, well under a second.
TEST_F(InfoDurationTest, LameFilesWithAndWithoutXingHeader)
{
    if (!fs::exists("/usr/bin/lame"))
        GTEST_SKIP() << "lame is not installed";
    const int rate = 44100;
    const int seconds = 30;
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(rate * seconds * 2));
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double loud = (i / (rate * 3)) % 2 ? 0.9 : 0.02;
        const double noise = (static_cast<int>((seed >> 16) % 2001) - 1000) / 1000.0;
        const double tone = std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / rate);
        const auto v = static_cast<std::int16_t>(12000 * loud * (0.5 * tone + 0.5 * noise));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    const std::string raw = path("in.raw");
    mb::writeFile(raw, Bytes(reinterpret_cast<const std::uint8_t*>(pcm.data()),
                             reinterpret_cast<const std::uint8_t*>(pcm.data() + pcm.size())));
    for (const auto& [name, extra, source] :
         {std::tuple{"xing.mp3", "", "\"xing\""}, std::tuple{"plain.mp3", "-t", "\"frames\""}}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                                         "--little-endian", "-m", "j", "-V", "2"};
        if (*extra)
            args.push_back(extra);
        args.push_back(raw);
        args.push_back(path(name));
        const ProcessResult lame = runProcess("/usr/bin/lame", args);
        ASSERT_EQ(lame.exitCode, 0) << lame.err;
        const auto [secs, src] = duration(path(name));
        EXPECT_EQ(src, source);
        if (std::string(source) == "\"frames\"") {
            EXPECT_EQ(secs, "30");
        }
    }
}
