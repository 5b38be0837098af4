/*
 * Tests the recording HeadlessAudio and the SDL-based MixerAudio, including what the mixer does
 * without a device and what it really sends to one. SDL takes its driver from the environment, so
 * two tests start this same binary again with changed variables. In such a child, initialisers at
 * namespace scope notice a marker variable, do the audio work and exit before GoogleTest starts.
 * The parent waits for the child and then examines the files it left behind.
 */
#include "runtime/Audio.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlo {
namespace {

namespace fs = std::filesystem;

// A mono 16-bit WAV of a loud square wave.
void writeWav(fs::path const& path, double seconds)
{
    constexpr std::uint32_t RATE = 22050;
    auto const samples = static_cast<std::uint32_t>(seconds * RATE);
    std::uint32_t const dataBytes = samples * 2;
    std::ofstream file(path, std::ios::binary);
    auto const u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<char const*>(&v), 4); };
    auto const u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<char const*>(&v), 2); };
    file.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make 36, plus the samples. Numbers are written in host byte order,
    // which must be little-endian to match the format.
    u32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(RATE);
    // Bytes per second; the following fields are 2 bytes per frame and 16 bits per sample.
    u32(RATE * 2);
    u16(2);
    u16(16);
    file.write("data", 4);
    u32(dataBytes);
    // The sign flips every 25 samples, so a period is 50 samples and the tone 22050 / 50 = 441 Hz.
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(static_cast<std::uint16_t>((i / 25) % 2 ? 12000 : -12000));
}

class TempDir {
public:
    // The process id separates test binaries running at the same time, and the counter separates
    // directories within one process.
    TempDir()
        : _path(
            fs::temp_directory_path() / ("vexlo-audio-" + std::to_string(getpid()) + "-" + std::to_string(++_count)))
    {
        fs::create_directories(_path);
    }
    ~TempDir() { fs::remove_all(_path); }
    // A copy would share the path, and whichever object died first would delete the directory
    // under the other.
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    fs::path const& path() const { return _path; }

private:
    static inline int _count = 0;
    fs::path _path;
};

TEST(AudioTest, HeadlessRecordsWhatWasPlayed)
{
    TempDir dir;
    writeWav(dir.path() / "tap.wav", 0.05);
    HeadlessAudio audio;
    EXPECT_TRUE(audio.load("tap", dir.path() / "tap.wav"));
    EXPECT_FALSE(audio.load("missing", dir.path() / "missing.wav"));

    audio.play("tap", 0.5);
    audio.play("missing");
    audio.play("tap", 3);
    audio.play("tap", -1);

    // The sound that failed to load leaves no record. The volumes 3 and -1 are clamped to 1 and 0.
    ASSERT_EQ(audio.played().size(), 3u);
    EXPECT_EQ(audio.played()[0].volume, 0.5);
    EXPECT_EQ(audio.played()[1].volume, 1);
    EXPECT_EQ(audio.played()[2].volume, 0);
}

TEST(AudioTest, MixerWithoutAUsableDeviceIsSilentAndHarmless)
{
    TempDir dir;
    writeWav(dir.path() / "tap.wav", 0.05);
    // CI sets the dummy driver; a driver that does not exist must not be fatal either.
    for (char const* driver : {"dummy", "vexlo-no-such-driver"}) {
        SCOPED_TRACE(driver);
        char const* previous = std::getenv("SDL_AUDIODRIVER");
        // Copied before setenv, which may invalidate the pointer returned by getenv.
        std::string const saved = previous ? previous : "";
        setenv("SDL_AUDIODRIVER", driver, 1);
        {
            // The mixer lives in its own block so that it is gone before the driver variable
            // changes again. Its load result depends on the file and not on the device: the good
            // file is accepted even under the driver that does not exist.
            MixerAudio audio;
            EXPECT_TRUE(audio.load("tap", dir.path() / "tap.wav"));
            EXPECT_FALSE(audio.load("bad", dir.path() / "nothing.wav"));
            for (int i = 0; i < 40; ++i) // more than there are channels
                audio.play("tap", 0.8);
            audio.play("unknown");
        }
        if (previous)
            setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
    }
}

TEST(AudioTest, UndecodableFileIsRefused)
{
    TempDir dir;
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // load reads it.
    std::ofstream(dir.path() / "junk.wav") << "not a sound";
    MixerAudio audio;
    if (!audio.isAudible())
        GTEST_SKIP() << "no audio driver could be opened";
    EXPECT_FALSE(audio.load("junk", dir.path() / "junk.wav"));
}

// Started again as a child by DiskDriverHearsThePlayedSound, the test binary plays the sound
// into SDL's disk driver (chosen before SDL starts) after a stretch of silence, and exits
// before any test runs.
int runAsDiskChild()
{
    char const* wav = std::getenv("VEXLO_TEST_WAV");
    // In a normal run the marker variable is missing and the tests go ahead.
    if (!wav)
        return 0;
    bool played = false;
    {
        // The block destroys the mixer before _Exit, which runs no destructors itself.
        MixerAudio audio;
        if (audio.isAudible() && audio.load("tap", wav)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            audio.play("tap", std::atof(std::getenv("VEXLO_TEST_VOLUME")));
            played = true;
            // Playback is asynchronous, so the child stays alive well beyond the 0.1 s sound.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    }
    std::_Exit(played ? 0 : 3);
}
// Initialising this constant is what runs the child, ahead of main. Without it the child would run
// the whole test suite and, on reaching the disk test, start yet another child.
int const DISK_CHILD = runAsDiskChild();

// Plays through SDL's disk driver in a child and returns the mixed output.
std::vector<char> mixedOutput(fs::path const& dir, double volume)
{
    fs::path const raw = dir / ("out-" + std::to_string(volume) + ".raw");
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string const text = *entry;
        // An inherited driver entry is dropped, because with two entries of the same name the
        // child might find the old one first.
        if (text.rfind("SDL_AUDIODRIVER=", 0) != 0)
            variables.push_back(text);
    }
    variables.push_back("SDL_AUDIODRIVER=disk");
    variables.push_back("SDL_DISKAUDIOFILE=" + raw.string());
    variables.push_back("VEXLO_TEST_WAV=" + (dir / "tap.wav").string());
    variables.push_back("VEXLO_TEST_VOLUME=" + std::to_string(volume));
    std::vector<char*> envp;
    // Pointers are collected only once the list is complete, since a later push_back could move
    // the strings. The null pointer added afterwards ends the array, as posix_spawn requires.
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // An empty result makes the size checks in the calling test fail.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return {};
    int status = 0;
    // Waiting for the child to end ensures that the raw file is complete before it is read.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
    std::ifstream file(raw, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

// Started again as a child by ADeviceThatIsMissingIsOneNoteNotTheLibrariesErrors: opens the
// mixer twice on ALSA with a card that does not exist and prints each note it gets.
int runAsMissingDeviceChild()
{
    if (!std::getenv("VEXLO_TEST_MISSING_DEVICE"))
        return 0;
    for (int i = 0; i < 2; ++i) {
        MixerAudio audio([](std::string const& note) { std::printf("note: %s\n", note.c_str()); });
        audio.play("tap");
        if (audio.isAudible())
            std::_Exit(4);
    }
    // _Exit need not flush stdio, and stdout is a file here, so the notes would otherwise be lost
    // in the buffer.
    std::fflush(stdout);
    std::_Exit(0);
}
// Works like DISK_CHILD and likewise has to run before main, so that stdout holds nothing but the
// notes.
int const MISSING_DEVICE_CHILD = runAsMissingDeviceChild();

TEST(AudioTest, ADeviceThatIsMissingIsOneNoteNotTheLibrariesErrors)
{
    TempDir dir;
    fs::path const out = dir.path() / "stdout.txt";
    fs::path const err = dir.path() / "stderr.txt";
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string const text = *entry;
        if (text.rfind("SDL_AUDIODRIVER=", 0) != 0 && text.rfind("AUDIODEV=", 0) != 0)
            variables.push_back(text);
    }
    variables.push_back("SDL_AUDIODRIVER=alsa");
    variables.push_back("AUDIODEV=hw:77"); // no machine has 78 sound cards
    variables.push_back("VEXLO_TEST_MISSING_DEVICE=1");
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 of the child go to separate files, so the mixer's notes can be told
    // apart from whatever the libraries print.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child ended with " << status;

    auto const read = [](fs::path const& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string const notes = read(out);
    std::string const errors = read(err);
    EXPECT_EQ(errors, "") << "the sound libraries' own errors reach the terminal";
    // One note per mixer (the game opens one), whatever this machine's SDL makes of the device.
    std::size_t const first = notes.find("note: sound is off: ");
    ASSERT_NE(first, std::string::npos) << notes;
    std::size_t const second = notes.find("note: sound is off: ", first + 1);
    ASSERT_NE(second, std::string::npos) << notes;
    // No third note may follow, although each mixer was also asked to play. Two line breaks in
    // total mean that each note fits on one line and nothing else was printed.
    EXPECT_EQ(notes.find("note: ", second + 1), std::string::npos) << notes;
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 2) << notes;
}

TEST(AudioTest, DiskDriverHearsThePlayedSound)
{
    TempDir dir;
    writeWav(dir.path() / "tap.wav", 0.1);

    auto const loud = mixedOutput(dir.path(), 1.0);
    auto const muted = mixedOutput(dir.path(), 0.0);

    auto const nonZero = [](std::vector<char> const& bytes) {
        return std::count_if(bytes.begin(), bytes.end(), [](char b) { return b != 0; });
    };
    // The size checks come first: an empty recording would pass the muted check for the wrong
    // reason, and the last check reads 4000 bytes from the start. Those bytes are 1000 frames,
    // about 23 ms, well within the 100 ms the child waits before playing.
    ASSERT_GT(loud.size(), 10000u);
    ASSERT_GT(muted.size(), 10000u);
    // 0.1 s of sound at 44.1 kHz, two channels of two bytes, most of them not silent.
    EXPECT_GT(nonZero(loud), 10000);
    EXPECT_EQ(nonZero(muted), 0);
    // The sound begins after the leading silence, not at once.
    EXPECT_EQ(std::count(loud.begin(), loud.begin() + 4000, 0), 4000);
}

} // namespace
} // namespace vexlo
