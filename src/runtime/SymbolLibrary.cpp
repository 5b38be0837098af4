/*
 * Turns JSON scene files into named definitions and builds a new object tree from one on request.
 * Files and folders funnel into loadText, which parses the text, lets a SceneLoader build each
 * definition once as a check, and keeps the JSON nodes with their file and base folder. Creating
 * looks up a name and hands the stored node to another SceneLoader. Screens and symbols live in
 * separate maps, so one name may serve in both. Bitmaps are cached by path behind a mutex.
 */
#include "runtime/SymbolLibrary.h"

#include "runtime/BitmapData.h"
#include "runtime/SceneLoader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexlo {

using nlohmann::json;

SymbolLibrary::SymbolLibrary() = default;
SymbolLibrary::~SymbolLibrary() = default;

// A std::mutex cannot be moved, so the new library starts with its own and takes just the three
// maps. Neither mutex is locked here.
SymbolLibrary::SymbolLibrary(SymbolLibrary&& other) noexcept
    : _symbols(std::move(other._symbols))
    , _screens(std::move(other._screens))
    , _bitmaps(std::move(other._bitmaps))
{
}

SymbolLibrary& SymbolLibrary::operator=(SymbolLibrary&& other) noexcept
{
    _symbols = std::move(other._symbols);
    _screens = std::move(other._screens);
    _bitmaps = std::move(other._bitmaps);
    return *this;
}

void SymbolLibrary::loadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SceneError(path, "", "", "cannot open the file");
    std::ostringstream text;
    text << in.rdbuf();
    // "scenes/menu.json" gives the base folder "scenes"; a bare "menu.json" has an empty parent
    // path, which becomes ".".
    std::string const folder = std::filesystem::path(path).parent_path().string();
    loadText(text.str(), path, folder.empty() ? "." : folder);
}

void SymbolLibrary::loadDirectory(std::string const& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    // If the folder cannot be opened, the iterator equals the end, the loop body is skipped and
    // the error is reported below.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path().string());
    if (error)
        throw SceneError(folder, "", "", "cannot read the folder: " + error.message());
    // Directory iteration has no fixed order. Sorting the full paths makes the load order
    // repeatable, and with it which of two clashing files is reported. Files loaded before a
    // broken one keep their definitions.
    std::sort(files.begin(), files.end());
    for (auto const& file : files)
        loadFile(file);
}

void SymbolLibrary::loadText(std::string const& text, std::string const& sourceName, std::string const& baseFolder)
{
    json root;
    try {
        root = json::parse(text);
    } catch (json::parse_error const& e) {
        throw SceneError(sourceName, "", "", std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object())
        throw SceneError(sourceName, "", "", "the file must hold one JSON object with \"screens\" and/or \"symbols\"");
    for (auto const& [key, value] : root.items()) {
        (void)value;
        if (key != "screens" && key != "symbols")
            throw SceneError(sourceName, "", key, "unknown top-level property (expected \"screens\" or \"symbols\")");
    }
    // Everything is checked before anything is kept: a broken file adds nothing.
    std::map<std::string, Definition> screens, symbols;
    SceneLoader const checker(*this, sourceName, baseFolder, false);
    for (auto const* section : {"screens", "symbols"}) {
        if (!root.contains(section))
            continue;
        json const& list = root.at(section);
        if (!list.is_object())
            throw SceneError(sourceName, "", section, "expected an object of named definitions");
        auto& target = std::string(section) == "screens" ? screens : symbols;
        auto const& existing = std::string(section) == "screens" ? _screens : _symbols;
        for (auto const& [name, node] : list.items()) {
            if (name.empty() || name.find('.') != std::string::npos)
                throw SceneError(sourceName, name, "", "a definition needs a name without \".\"");
            // Names clash within one section only. The test also matters for the merge below,
            // because std::map::merge leaves behind a key that the target already holds.
            if (existing.count(name))
                throw SceneError(sourceName, name, "", "already defined in " + existing.at(name).file);
            // The built tree is dropped at once; the call is made for the error a bad node raises.
            // It comes before the kind test, so that test reads a node build has accepted.
            checker.build(node, name);
            if (std::string(section) == "screens" && node.at("kind") != "container")
                throw SceneError(sourceName, name, "kind", "a screen must be a container");
            target[name] = Definition {node, sourceName, baseFolder};
        }
    }
    // Reached once both sections have passed. Merging relinks map nodes without moving existing
    // entries, so references returned earlier by screenFile and symbolFile stay valid.
    _screens.merge(screens);
    _symbols.merge(symbols);
}

bool SymbolLibrary::hasSymbol(std::string const& name) const
{
    return _symbols.count(name) > 0;
}
bool SymbolLibrary::hasScreen(std::string const& name) const
{
    return _screens.count(name) > 0;
}

// Names come out sorted, since std::map iterates in key order.
std::vector<std::string> SymbolLibrary::symbolNames() const
{
    std::vector<std::string> names;
    for (auto const& [name, def] : _symbols)
        names.push_back(name);
    return names;
}

std::vector<std::string> SymbolLibrary::screenNames() const
{
    std::vector<std::string> names;
    for (auto const& [name, def] : _screens)
        names.push_back(name);
    return names;
}

std::unique_ptr<DisplayObject> SymbolLibrary::create(std::string const& symbolName) const
{
    auto const it = _symbols.find(symbolName);
    if (it == _symbols.end())
        throw SceneError("(library)", symbolName, "", "unknown symbol");
    // The loader gets the file and folder recorded when the definition was loaded, not the
    // caller's.
    SceneLoader const loader(*this, it->second.file, it->second.baseFolder, true, 1);
    return loader.build(it->second.node, symbolName);
}

std::unique_ptr<Container> SymbolLibrary::createScreen(std::string const& screenName) const
{
    auto const it = _screens.find(screenName);
    if (it == _screens.end())
        throw SceneError("(library)", screenName, "", "unknown screen");
    SceneLoader const loader(*this, it->second.file, it->second.baseFolder, true, 1);
    auto object = loader.build(it->second.node, screenName);
    // The static_cast has no check of its own: it holds because loadText refuses a screen whose
    // kind is not "container".
    std::unique_ptr<Container> screen(static_cast<Container*>(object.release()));
    // A name the built object already has is kept; the screen's key fills in for an empty one.
    if (screen->name().empty())
        screen->setName(screenName);
    return screen;
}

// The reference points into the stored definition, so it must not outlive the library.
std::string const& SymbolLibrary::screenFile(std::string const& screenName) const
{
    auto const it = _screens.find(screenName);
    if (it == _screens.end())
        throw SceneError("(library)", screenName, "", "unknown screen");
    return it->second.file;
}

std::string const& SymbolLibrary::symbolFile(std::string const& symbolName) const
{
    auto const it = _symbols.find(symbolName);
    if (it == _symbols.end())
        throw SceneError("(library)", symbolName, "", "unknown symbol");
    return it->second.file;
}

std::shared_ptr<BitmapData> SymbolLibrary::loadBitmap(std::string const& path) const
{
    // The lock spans lookup, decoding and insertion, so two threads asking for one path decode it
    // once while the second waits. If fromPng throws, nothing is cached.
    std::lock_guard const lock(_bitmapsMutex);
    auto const it = _bitmaps.find(path);
    if (it != _bitmaps.end())
        return it->second;
    auto data = BitmapData::fromPng(path);
    _bitmaps[path] = data;
    return data;
}

} // namespace vexlo
