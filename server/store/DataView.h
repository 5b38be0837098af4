#pragma once

#include "store/Path.h"

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::server {

// A read-only snapshot handle on one location, for the rules engine (`data`, `newData`, `root`)
// and anyone else who must look at the tree without copying it. TreeStore hands out two kinds:
// over the current tree, and over the tree as it would be after a prepared write (an overlay of
// that write on the current tree, costing nothing until a location below a written path is
// asked for).
//
// NOTE: a view borrows the store's nodes. It is valid only until the next write is applied (or
// the store is destroyed); keep views for one rules evaluation, never across writes.
// A view of a missing location is valid: exists() is false and val() is null.
class DataView {
public:
    enum class Kind { Null, Boolean, Number, String, Object };

    virtual ~DataView() = default;

    virtual Kind kind() const = 0;
    // The value as a GET would answer it (see TreeStore::get); null when missing.
    virtual nlohmann::json val() const = 0;
    // `relativePath` may hold several keys ("a/b"); an invalid path gives a missing view.
    virtual std::unique_ptr<DataView> child(std::string_view relativePath) const = 0;
    // The root's parent is null.
    virtual std::unique_ptr<DataView> parent() const = 0;
    // Child keys in key order.
    virtual std::vector<std::string> keys() const = 0;
    virtual std::size_t numChildren() const = 0;

    const Path& path() const { return _path; }
    // The last key of path(); "" at the root.
    std::string key() const { return _path.key(); }

    bool exists() const { return kind() != Kind::Null; }
    bool isString() const { return kind() == Kind::String; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool hasChild(std::string_view relativePath) const { return child(relativePath)->exists(); }
    bool hasChildren() const { return kind() == Kind::Object; }
    // True when every one of `names` exists; an empty list means hasChildren().
    bool hasChildren(const std::vector<std::string>& names) const;

protected:
    explicit DataView(Path path)
        : _path(std::move(path))
    {
    }

private:
    Path _path;
};

} // namespace vexlo::server
