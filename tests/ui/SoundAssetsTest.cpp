/*
 * Checks the sound files on disk against the list of effects the program knows. The first test
 * reads the WAV bytes directly for format, size and loudness, the second loads each file through
 * the mixer, and the third runs the generator program and compares its output with the stored
 * files. All three go through the same names, so an added effect needs its file before they pass.
 */
#include "app/SoundEffects.h"
#include "runtime/Audio.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> const SOUND_NAMES(SoundEffects::ALL_SOUNDS.begin(), SoundEffects::ALL_SOUNDS.end());

fs::path const SOUNDS = fs::path(VEXLO_SOURCE_ASSETS) / "sounds";

// A file that cannot be opened gives an empty vector, which the size check in the first test
// reports.
std::vector<unsigned char> readAll(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads up to 4 bytes, lowest first, by starting from the highest: 44 AC 00 00 in hex gives
// 0xAC44, or 44100. Reading past the end throws, through at().
std::uint32_t le(std::vector<unsigned char> const& b, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | b.at(at + static_cast<std::size_t>(i));
    return value;
}

TEST(SoundAssetsTest, EveryEffectIsShortQuietAtBothEndsAndNeverClips)
{
    for (auto const& name : SOUND_NAMES) {
        SCOPED_TRACE(name);
        auto const bytes = readAll(SOUNDS / (name + ".wav"));
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_LT(bytes.size(), 100u * 1024) << "kept small for the package";
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        ASSERT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le(bytes, 20, 2), 1u) << "PCM";
        EXPECT_EQ(le(bytes, 22, 2), 1u) << "mono";
        EXPECT_EQ(le(bytes, 24, 4), 44100u);
        EXPECT_EQ(le(bytes, 34, 2), 16u);
        // The fixed offsets hold only for a plain 44-byte header directly followed by the samples;
        // the size check below confirms that nothing else is in the file.
        std::uint32_t const dataBytes = le(bytes, 40, 4);
        ASSERT_EQ(dataBytes + 44, bytes.size());
        // Samples are signed, so the 16 bits go through int16_t first: 0xFFFF is -1, not 65535.
        int peak = 0;
        for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
            peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(le(bytes, at, 2)))));
        EXPECT_LT(peak, 32767 * 0.9) << "headroom: no clipping when several effects mix";
        EXPECT_GT(peak, 32767 * 0.3) << "loud enough to be heard";
        // A sound that starts or stops away from zero clicks.
        EXPECT_LT(std::abs(static_cast<std::int16_t>(le(bytes, 44, 2))), 200);
        EXPECT_LT(std::abs(static_cast<std::int16_t>(le(bytes, bytes.size() - 2, 2))), 200);
    }
}

TEST(SoundAssetsTest, TheMixerDecodesEveryEffect)
{
    MixerAudio audio; // the tests run with SDL's dummy audio driver
    if (!audio.isAudible())
        GTEST_SKIP() << "no audio device could be opened";
    for (auto const& name : SOUND_NAMES)
        EXPECT_TRUE(audio.load(name, SOUNDS / (name + ".wav"))) << name;
    EXPECT_FALSE(audio.load("Broken", fs::path(VEXLO_SOURCE_ASSETS) / "symbols" / "help.json"))
        << "a file that is no sound must fail, or the check above proves nothing";
}

// The committed files are what tools/sounds makes; a change to a recipe needs the files made
// again (build/bin/vexlo-sounds assets/sounds). Samples may differ by a rounding step between
// compilers and machines, nothing more.
TEST(SoundAssetsTest, CommittedFilesAreTheGeneratorsOutput)
{
    // The process id keeps test runs at the same time out of each other's folder.
    fs::path const folder = fs::temp_directory_path() / ("vexlo-sounds-" + std::to_string(::getpid()));
    std::string const command = std::string(VEXLO_SOUNDS_PROGRAM) + " " + folder.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (auto const& name : SOUND_NAMES) {
        SCOPED_TRACE(name);
        auto const made = readAll(folder / (name + ".wav"));
        auto const committed = readAll(SOUNDS / (name + ".wav"));
        // The loops below index both files by the length of one, so unequal sizes must end the
        // test here.
        ASSERT_EQ(made.size(), committed.size());
        ASSERT_TRUE(std::equal(made.begin(), made.begin() + 44, committed.begin())) << "header";
        int worst = 0;
        for (std::size_t at = 44; at + 1 < made.size(); at += 2)
            worst = std::max(worst,
                std::abs(static_cast<std::int16_t>(le(made, at, 2)) - static_cast<std::int16_t>(le(committed, at, 2))));
        EXPECT_LE(worst, 2);
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace vexlo
