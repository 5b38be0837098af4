/*
 * Presents a JSON document through the DataView interface by pairing a shared, unchanging document
 * with a path, and looks the node up again on each query. Stepping to a child or parent makes a
 * new view that shares the document, so it stays valid after the view it came from is destroyed. A
 * child path with an invalid key yields a view marked missing, which resolves to nothing.
 */
#pragma once

#include "store/DataView.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

namespace vexlo::server::testing {

// A DataView over a plain JSON document, for tests of the rules language that need a tree but
// not the store. Empty objects and nulls count as missing, as in the database.
class JsonView final : public DataView {
public:
    static std::unique_ptr<DataView> root(nlohmann::json document)
    {
        // The constructor is private, so std::make_unique cannot reach it and the pointer is
        // wrapped by hand.
        return std::unique_ptr<DataView>(
            new JsonView(std::make_shared<const nlohmann::json>(std::move(document)), Path(), false));
    }

    Kind kind() const override
    {
        const nlohmann::json* node = resolve();
        if (!node || node->is_null() || ((node->is_object() || node->is_array()) && node->empty())) {
            return Kind::Null;
        }
        if (node->is_boolean()) {
            return Kind::Boolean;
        }
        if (node->is_number()) {
            return Kind::Number;
        }
        if (node->is_string()) {
            return Kind::String;
        }
        return Kind::Object;
    }

    // The Null check must come first, since resolve() may return a null pointer.
    nlohmann::json val() const override { return kind() == Kind::Null ? nlohmann::json() : *resolve(); }

    // Splits at slashes and skips empty segments, so "/a//b/" leads to a, then b. Once a key is
    // invalid the view stays missing, whatever keys follow.
    std::unique_ptr<DataView> child(std::string_view relativePath) const override
    {
        Path path = this->path();
        bool missing = _missing;
        std::size_t start = 0;
        // After a trailing slash start equals the size. substr() accepts that and gives an empty
        // key, which is skipped.
        while (start <= relativePath.size()) {
            std::size_t end = relativePath.find('/', start);
            std::string_view key = relativePath.substr(start, end == std::string_view::npos ? end : end - start);
            if (!key.empty()) {
                missing = missing || !Path::isValidKey(key);
                path = path.child(key);
            }
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
        return std::unique_ptr<DataView>(new JsonView(_document, std::move(path), missing));
    }

    // Returns null at the root, where there is nothing above.
    std::unique_ptr<DataView> parent() const override
    {
        if (path().empty()) {
            return nullptr;
        }
        return std::unique_ptr<DataView>(new JsonView(_document, path().parent(), false));
    }

    // Leaves out null members, because a null counts as missing.
    std::vector<std::string> keys() const override
    {
        std::vector<std::string> result;
        const nlohmann::json* node = resolve();
        if (node && node->is_object()) {
            for (const auto& [key, value] : node->items()) {
                if (!value.is_null()) {
                    result.push_back(key);
                }
            }
        }
        return result;
    }

    std::size_t numChildren() const override { return keys().size(); }

private:
    JsonView(std::shared_ptr<const nlohmann::json> document, Path path, bool missing)
        : DataView(std::move(path))
        , _document(std::move(document))
        , _missing(missing)
    {
    }

    // Returns a pointer into the shared document, or null when the path leaves the tree. For a/b
    // in {"a": 1} the walk stops at the number.
    const nlohmann::json* resolve() const
    {
        if (_missing) {
            return nullptr;
        }
        const nlohmann::json* node = _document.get();
        for (const std::string& key : path().keys()) {
            if (!node->is_object()) {
                return nullptr;
            }
            auto it = node->find(key);
            if (it == node->end()) {
                return nullptr;
            }
            node = &*it;
        }
        return node;
    }

    std::shared_ptr<const nlohmann::json> _document;
    bool _missing;
};

} // namespace vexlo::server::testing
