/*
 * Answers questions about the device, either from the running system or from fixed settings. Both
 * variants settle the language once at construction, through the same override and environment
 * rules, and both pass addresses through the same check before opening or recording them. The
 * desktop variant takes its own references on SDL's counted video subsystem, briefly for the
 * screen size and until destruction for keeping the screen awake.
 */
#include "runtime/AppInfo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <SDL2/SDL.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlo {

namespace {

std::string lowerCase(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool startsWithNoCase(std::string const& text, std::string const& prefix)
{
    // Only the text is lowered, so the prefix must be passed in lower case.
    return text.size() >= prefix.size() && lowerCase(text.substr(0, prefix.size())) == prefix;
}

std::string trimmed(std::string text)
{
    auto const notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // For text that is all blanks the first erase leaves nothing, and this one then erases an
    // empty range.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::string chosenLanguage(std::optional<std::string> const& languageOverride)
{
    // An empty override counts as none and falls through to the environment.
    if (languageOverride && !languageOverride->empty())
        return languageFromLocaleName(*languageOverride);
    return languageFromEnvironment();
}

} // namespace

std::string languageFromLocaleName(std::string const& locale)
{
    // "ja_JP.UTF-8" gives "ja" and "C.UTF-8" gives "c", which becomes "en" below. Without a
    // separator the whole text is kept.
    std::string const code = lowerCase(locale.substr(0, locale.find_first_of("_.@-")));
    if (code.empty() || code == "c" || code == "posix")
        return "en";
    return code;
}

std::string languageFromEnvironment()
{
    for (char const* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        char const* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string text = value;
        // LANGUAGE is a list of preferences separated by colons.
        text = text.substr(0, text.find(':'));
        // An empty first entry, as in ":en", moves on to the next variable instead of ending the
        // search.
        if (!text.empty())
            return languageFromLocaleName(text);
    }
    return "en";
}

bool isOpenableAddress(std::string const& address)
{
    bool const schemeAllowed = startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://")
        || startsWithNoCase(address, "mailto:");
    if (!schemeAllowed)
        return false;
    std::size_t const schemeEnd = address.find(':') + 1;
    if (address.size() <= schemeEnd
        || (address[schemeEnd] == '/' && address.find_first_not_of('/', schemeEnd) == std::string::npos))
        return false;
    // Bytes above 0x7f pass; as signed chars they would be negative and fall under the first test.
    return std::none_of(address.begin(), address.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

DesktopAppInfo::DesktopAppInfo(std::optional<std::string> languageOverride, std::string opener)
    : _language(chosenLanguage(languageOverride))
    , _opener(std::move(opener))
{
}

// The screen saver is restored while the video reference is still held, because SDL ignores the
// request without the subsystem.
DesktopAppInfo::~DesktopAppInfo()
{
    if (_keepAwake)
        SDL_EnableScreenSaver();
    if (_videoHeld)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string DesktopAppInfo::versionLabel() const
{
    return VEXLO_VERSION;
}

std::string DesktopAppInfo::osDescription() const
{
    std::string pretty;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        // Searching backwards from position 0 can match only at the line's start; 12 is the length
        // of the prefix.
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            pretty = line.substr(12);
            std::erase(pretty, '"');
        }
    }
    utsname name {};
    std::string kernel;
    if (uname(&name) == 0)
        kernel = std::string(name.sysname) + " " + name.release + " " + name.machine;
    if (pretty.empty())
        return kernel.empty() ? "unknown" : kernel;
    return kernel.empty() ? pretty : pretty + " (" + kernel + ")";
}

std::string DesktopAppInfo::deviceManufacturer() const
{
    std::ifstream vendor("/sys/class/dmi/id/sys_vendor");
    std::string text;
    // If the file cannot be read the text stays empty, and the result is "unknown".
    std::getline(vendor, text);
    text = trimmed(text);
    return text.empty() ? "unknown" : text;
}

PixelSize DesktopAppInfo::screenPixelSize() const
{
    // Asking for the display needs the video subsystem; take a reference of our own.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return {};
    SDL_DisplayMode mode {};
    PixelSize size;
    // On failure the size stays 0 x 0, and the reference is still given back below.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
        size = PixelSize {mode.w, mode.h};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return size;
}

bool DesktopAppInfo::openAddress(std::string const& address)
{
    if (!isOpenableAddress(address))
        return false;
    // An argument vector, never a shell: the address cannot become a command.
    std::string program = _opener;
    // The argument vector needs writable char pointers, hence the local copies, which outlive the
    // spawn call.
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    // The opener may live as long as the browser it starts; reap it off the loop thread so
    // that it leaves no zombie and the loop never waits.
    std::thread([pid] {
        int status = 0;
        // Retries when a signal interrupts the wait; the exit status is dropped, so a true result
        // means the opener was started, not that it succeeded.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return true;
}

void DesktopAppInfo::setKeepAwake(bool on)
{
    // Without the video subsystem SDL drops the request; hold a reference of our own so the
    // setting sticks even before the window exists.
    if (!_videoHeld && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        _videoHeld = true;
    // Recorded even when the subsystem could not be started; the next call tries again. Once held,
    // the reference is not taken twice, matching the single release in the destructor.
    _keepAwake = on;
    if (on)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

HeadlessAppInfo::HeadlessAppInfo()
    : HeadlessAppInfo(Settings {})
{
}

HeadlessAppInfo::HeadlessAppInfo(Settings settings)
    : _settings(std::move(settings))
    , _language(chosenLanguage(_settings.language))
{
}

std::string HeadlessAppInfo::versionLabel() const
{
    return VEXLO_VERSION;
}

bool HeadlessAppInfo::openAddress(std::string const& address)
{
    if (!isOpenableAddress(address))
        return false;
    _opened.push_back(address);
    return true;
}

} // namespace vexlo
