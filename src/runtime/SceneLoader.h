#pragma once
// Turns scene-file JSON nodes into display objects (the format is described in
// docs/scene-format.md). Every node is checked strictly: an unknown kind or property, a value
// of the wrong type or range, or a duplicate child name throws SceneError with the file, the
// node's path and the property.
//
// Not for: keeping definitions (SymbolLibrary) or wiring behaviour (screen classes).

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace vexlo {

class DisplayObject;
class SymbolLibrary;

class SceneError : public std::runtime_error {
public:
    SceneError(std::string file, std::string nodePath, std::string property, std::string const& problem);
    std::string const& file() const { return _file; }
    std::string const& nodePath() const { return _nodePath; }
    std::string const& property() const { return _property; }

private:
    std::string _file;
    std::string _nodePath;
    std::string _property;
};

class SceneLoader {
public:
    // `library` resolves symbol references and shares loaded PNGs. With `resolveSymbols` off,
    // a reference is checked for form only and becomes an empty container (load-time checks,
    // when the referenced symbol may live in a file not loaded yet).
    SceneLoader(SymbolLibrary const& library, std::string file, std::string baseFolder, bool resolveSymbols = true,
        int depth = 0);

    // Builds the tree of one node; `nodePath` names it in messages.
    std::unique_ptr<DisplayObject> build(nlohmann::json const& node, std::string const& nodePath) const;

private:
    [[noreturn]] void fail(std::string const& nodePath, std::string const& property, std::string const& problem) const;
    void applyCommon(DisplayObject& object, nlohmann::json const& node, std::string const& nodePath) const;
    std::unique_ptr<DisplayObject> buildKind(nlohmann::json const& node, std::string const& nodePath) const;

    SymbolLibrary const& _library;
    std::string _file;
    std::string _baseFolder;
    bool _resolveSymbols;
    int _depth;
};

} // namespace vexlo
