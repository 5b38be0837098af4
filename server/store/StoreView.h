#pragma once

#include "store/DataView.h"
#include "store/Node.h"
#include "store/PreparedWrite.h"

namespace vexlo::server {

// DataView over the current tree, or (with a write) over the tree as that write would leave it.
// The overlay resolves each location on demand: at or below a written path it reads the
// write's value, above one it merges the stored children with the written ones, elsewhere it
// reads the tree; nothing is copied until val() asks for a merged location's whole value.
// Internal to the store.
class StoreView final : public DataView {
public:
    StoreView(const Node* root, const PreparedWrite* write, Path path, bool missing = false);

    Kind kind() const override;
    nlohmann::json val() const override;
    std::unique_ptr<DataView> child(std::string_view relativePath) const override;
    std::unique_ptr<DataView> parent() const override;
    std::vector<std::string> keys() const override;
    std::size_t numChildren() const override;

private:
    enum class Mode { Tree, Written, Merged, Missing };
    struct Resolved {
        Mode mode;
        const Node* node = nullptr;
        const nlohmann::json* value = nullptr;
    };
    Resolved resolve() const;
    // Whether a location above a written one still holds anything once the write is made.
    bool mergedExists(const Node* node) const;

    const Node* _root;
    const PreparedWrite* _write;
    bool _missing;
};

} // namespace vexlo::server
