#pragma once
// Screens and library symbols defined in scene files, created by name: `create("OkButton")`
// builds a fresh object tree each time. Definitions are checked when their file is loaded (see
// SceneLoader), so a broken file fails at start-up rather than when a screen first opens.
//
// Once loaded, a library may serve several Apps (also on several threads): creating reads the
// definitions only, and the bitmaps of PNG files are loaded under a lock.
//
// Traps: a symbol may refer to symbols of files loaded later; a reference that is still
// unknown when it is created throws SceneError then. Bitmaps loaded from PNG files are shared
// between all instances. Loading is not safe while another thread creates.

#include "runtime/Container.h"

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexlo {

class BitmapData;

class SymbolLibrary {
public:
    SymbolLibrary();
    ~SymbolLibrary();
    // Moving takes the definitions and bitmaps; nothing may create from `other` meanwhile.
    SymbolLibrary(SymbolLibrary&& other) noexcept;
    SymbolLibrary& operator=(SymbolLibrary&& other) noexcept;

    // Loads one scene file; throws SceneError (file, node path, property) when it is broken
    // or defines a name already defined.
    void loadFile(std::string const& path);
    // Loads every *.json below the folder, in name order.
    void loadDirectory(std::string const& folder);
    // The same from a JSON text; `sourceName` stands for the file in messages.
    void loadText(std::string const& text, std::string const& sourceName, std::string const& baseFolder = ".");

    bool hasSymbol(std::string const& name) const;
    bool hasScreen(std::string const& name) const;
    std::vector<std::string> symbolNames() const;
    std::vector<std::string> screenNames() const;

    // A fresh instance; throws SceneError for an unknown name.
    std::unique_ptr<DisplayObject> create(std::string const& symbolName) const;
    // A fresh screen tree, named after the screen.
    std::unique_ptr<Container> createScreen(std::string const& screenName) const;
    // The file a screen was loaded from (for messages about its objects); throws SceneError for
    // an unknown screen.
    std::string const& screenFile(std::string const& screenName) const;
    // The same for a library symbol.
    std::string const& symbolFile(std::string const& symbolName) const;

    struct Definition {
        nlohmann::json node;
        std::string file;
        std::string baseFolder;
    };

private:
    friend class SceneLoader;
    std::shared_ptr<BitmapData> loadBitmap(std::string const& path) const;

    std::map<std::string, Definition> _symbols;
    std::map<std::string, Definition> _screens;
    mutable std::mutex _bitmapsMutex;
    mutable std::map<std::string, std::shared_ptr<BitmapData>> _bitmaps;
};

} // namespace vexlo
