#pragma once
// What the game asks of the device: version label, system language, OS and maker, screen
// size, opening an outside address, keeping the screen awake.
//
// DesktopAppInfo answers from the running system; HeadlessAppInfo answers fixed values and
// records what it was asked to open, so that tests can read it.
//
// Only http, https and mailto addresses are opened; anything else is refused (an address
// comes from data the game does not control, such as the remote configs). The desktop
// opener is started with an argument vector, never through a shell.

#include <optional>
#include <string>
#include <vector>

namespace vexlo {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(PixelSize const&) const = default;
};

// The language code of the environment: the first set variable of LANGUAGE (its first
// entry), LC_ALL, LC_MESSAGES, LANG; its part before '_', '.' or '@', lower case. "C",
// "POSIX" and nothing at all give "en".
std::string languageFromEnvironment();
// The same rule on one value (for tests and for the variables read above).
std::string languageFromLocaleName(std::string const& locale);
// True for an address the opener may be given: http://, https:// or mailto: (any case),
// without spaces or control characters.
bool isOpenableAddress(std::string const& address);

class AppInfo {
public:
    virtual ~AppInfo() = default;

    // "1.2.3": the package's version.
    virtual std::string versionLabel() const = 0;
    // Two-letter code such as "ja" or "en"; the game shows Japanese only for "ja".
    virtual std::string languageCode() const = 0;
    virtual std::string osDescription() const = 0;
    virtual std::string deviceManufacturer() const = 0;
    virtual PixelSize screenPixelSize() const = 0;
    // Opens the address in the browser or mail program; false when refused or failed.
    virtual bool openAddress(std::string const& address) = 0;
    // While on, the screen does not dim or lock.
    virtual void setKeepAwake(bool on) = 0;
    virtual bool keepAwake() const = 0;
};

class DesktopAppInfo final : public AppInfo {
public:
    // languageOverride: the --lang flag. opener: the program given the address (searched
    // on PATH when it has no slash).
    explicit DesktopAppInfo(
        std::optional<std::string> languageOverride = std::nullopt, std::string opener = "xdg-open");
    ~DesktopAppInfo() override;
    DesktopAppInfo(DesktopAppInfo const&) = delete;
    DesktopAppInfo& operator=(DesktopAppInfo const&) = delete;

    std::string versionLabel() const override;
    std::string languageCode() const override { return _language; }
    std::string osDescription() const override;
    std::string deviceManufacturer() const override;
    PixelSize screenPixelSize() const override;
    bool openAddress(std::string const& address) override;
    void setKeepAwake(bool on) override;
    bool keepAwake() const override { return _keepAwake; }

private:
    std::string _language;
    std::string _opener;
    bool _keepAwake = false;
    bool _videoHeld = false;
};

class HeadlessAppInfo final : public AppInfo {
public:
    struct Settings {
        std::optional<std::string> language; // --lang; else the environment
        std::string osDescription = "Headless";
        std::string deviceManufacturer = "Vexlo";
        PixelSize screen {1280, 2272};
    };

    HeadlessAppInfo();
    explicit HeadlessAppInfo(Settings settings);

    std::string versionLabel() const override;
    std::string languageCode() const override { return _language; }
    std::string osDescription() const override { return _settings.osDescription; }
    std::string deviceManufacturer() const override { return _settings.deviceManufacturer; }
    PixelSize screenPixelSize() const override { return _settings.screen; }
    bool openAddress(std::string const& address) override;
    void setKeepAwake(bool on) override { _keepAwake = on; }
    bool keepAwake() const override { return _keepAwake; }

    // Every address accepted by openAddress, in order.
    std::vector<std::string> const& openedAddresses() const { return _opened; }

private:
    Settings _settings;
    std::string _language;
    std::vector<std::string> _opened;
    bool _keepAwake = false;
};

} // namespace vexlo
