/*
 * Looks up display objects by dotted path below a root container and turns a missing or wrongly
 * typed one into a SceneError; a binder made by under() takes the joined path as its own root
 * path, so errors from nested parts still read from the top.
 */
#include "runtime/SceneBinder.h"

#include "runtime/SceneLoader.h"

namespace vexlo {

char const* sceneKindName(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Container:
        return "container";
    case ObjectKind::Shape:
        return "shape";
    case ObjectKind::Bitmap:
        return "bitmap";
    case ObjectKind::TextField:
        return "text";
    case ObjectKind::Button:
        return "button";
    }
    return "display object";
}

SceneBinder::SceneBinder(Container& root, std::string file, std::string rootPath)
    : _root(root)
    , _file(std::move(file))
    , _rootPath(std::move(rootPath))
{
}

std::string SceneBinder::fullPath(std::string_view path) const
{
    // With root path "mc_game" and path "a.b" the result is "mc_game.a.b"; when either side is
    // empty the dot is left out.
    if (_rootPath.empty())
        return std::string(path);
    return path.empty() ? _rootPath : _rootPath + "." + std::string(path);
}

DisplayObject& SceneBinder::locate(std::string_view path) const
{
    if (DisplayObject* object = _root.find(path))
        return *object;
    throw SceneError(_file, fullPath(path), "", "no such object");
}

void SceneBinder::wrongKind(std::string_view path, DisplayObject const& found, char const* wanted) const
{
    throw SceneError(
        _file, fullPath(path), "", std::string("a ") + sceneKindName(found.kind()) + " where a " + wanted + " belongs");
}

SceneBinder SceneBinder::under(std::string_view path) const
{
    return SceneBinder(get<Container>(path), _file, fullPath(path));
}

} // namespace vexlo
