// liedtags info --json: the playing time and how it was found, on streams built as bytes and,
// where lame and ffmpeg are installed, on files they encode.
#include "support/Mp3Builder.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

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
        m_dir = makeTempFolder("liedtags-duration");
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

    // The mpeg section's bitrate as printed.
    static std::string bitrate(const std::string& file)
    {
        const ProcessResult r = runProcess(LIEDTAGS_BIN, {"info", "--json", file});
        std::smatch m;
        if (!std::regex_search(r.out, m, std::regex("\"bitrate\": ([0-9]+)")))
            return "missing";
        return m[1];
    }

    // seconds of 16-bit stereo PCM at 44100 Hz (raw, little-endian) whose loudness changes
    // every few seconds, so that VBR frames differ.
    std::string pcm(int seconds) const
    {
        const int rate = 44100;
        std::vector<std::int16_t> samples(static_cast<std::size_t>(rate * seconds * 2));
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < samples.size() / 2; ++i) {
            seed = seed * 1103515245u + 12345u;
            const double loud = (i / (rate * 3)) % 2 ? 0.9 : 0.02;
            const double noise = (static_cast<int>((seed >> 16) % 2001) - 1000) / 1000.0;
            const double tone = std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / rate);
            const auto v = static_cast<std::int16_t>(12000 * loud * (0.5 * tone + 0.5 * noise));
            samples[2 * i] = v;
            samples[2 * i + 1] = v;
        }
        const std::string raw = path("in" + std::to_string(seconds) + ".raw");
        mb::writeFile(raw, Bytes(reinterpret_cast<const std::uint8_t*>(samples.data()),
                                 reinterpret_cast<const std::uint8_t*>(samples.data() + samples.size())));
        return raw;
    }

    // lame on the PCM of pcm(), with the given options, into the file name.
    ProcessResult lame(const std::string& raw, const std::vector<std::string>& options, const std::string& name) const
    {
        std::vector<std::string> args = {"--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(raw);
        args.push_back(path(name));
        return runProcess("/usr/bin/lame", args);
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
    Bytes info = mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 2000, "Info");
    mb::append(info, mb::cbrStream(mb::Mpeg1Layer3_128k_44100, 2000));
    // A VBR header's frame count: 2000 frames of 1152 samples.
    const std::string byHeader = std::to_string(2000 * 1152 / 44100);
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
        {"info.mp3", info, byHeader, "\"info\""},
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

// The encoders are Linux programs, which a Windows test cannot start.
#ifndef _WIN32
// Encoded by lame from 30 s of PCM whose loudness changes every few seconds, so that its VBR
// frames differ: with the Xing header (the default) and without it (-t). The headerless file
// is counted frame by frame; lame adds its delay and padding, well under a second.
TEST_F(InfoDurationTest, LameFilesWithAndWithoutXingHeader)
{
    if (!fs::exists("/usr/bin/lame"))
        GTEST_SKIP() << "lame is not installed";
    const std::string raw = pcm(30);
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* source;
    } cases[] = {
        {"xing.mp3", {"-m", "j", "-V", "2"}, "\"xing\""},
        {"plain.mp3", {"-m", "j", "-V", "2", "-t"}, "\"frames\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult encoded = lame(raw, c.options, c.name);
        ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
        const auto [secs, src] = duration(path(c.name));
        EXPECT_EQ(src, c.source);
        EXPECT_EQ(secs, "30");
    }
}

// ffmpeg writes its "Info" frame at a higher bitrate than a low-bitrate stream (64 kbit/s in
// front of 32 kbit/s frames, 56 in front of 24): the frame count gives the playing time and the
// frames behind it the bitrate.
TEST_F(InfoDurationTest, FfmpegInfoFrameAboveTheStreamsBitrate)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string raw = pcm(6);
    for (const auto& [name, rate, kbits] : {std::tuple{"32k.mp3", "44100", "32"}, std::tuple{"24k.mp3", "22050", "24"}}) {
        SCOPED_TRACE(name);
        const ProcessResult ffmpeg =
            runProcess("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", raw,
                                           "-ar", rate, "-c:a", "libmp3lame", "-b:a", std::string(kbits) + "k", path(name)});
        ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.err;
        const auto [secs, src] = duration(path(name));
        EXPECT_EQ(secs, "6");
        EXPECT_EQ(src, "\"info\"");
        EXPECT_EQ(bitrate(path(name)), kbits);
    }
}

// lame's free format: frames without a bitrate in their header, with the "Info" frame that
// lame writes and without it (-t), when the frames are counted.
TEST_F(InfoDurationTest, LameFreeFormat)
{
    if (!fs::exists("/usr/bin/lame"))
        GTEST_SKIP() << "lame is not installed";
    const std::string raw = pcm(6);
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* source;
    } cases[] = {
        {"free.mp3", {"--freeformat", "-b", "200"}, "\"info\""},
        {"free-t.mp3", {"--freeformat", "-b", "200", "-t"}, "\"frames\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult encoded = lame(raw, c.options, c.name);
        ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
        const auto [secs, src] = duration(path(c.name));
        EXPECT_EQ(secs, "6");
        EXPECT_EQ(src, c.source);
        EXPECT_EQ(bitrate(path(c.name)), "200");
    }
}
#endif
