#pragma once

#include "store/KeyOrder.h"
#include "store/Path.h"

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace vexlo::server {

struct Node;
using NodePtr = std::shared_ptr<Node>;
using Children = std::map<std::string, NodePtr, KeyLess>;

// One stored value: a primitive or an object of at least one child, children in key order.
// Null is not a node: a missing child is simply absent. Nodes are shared between the live tree
// and a frozen snapshot tree; a node is changed in place only while nobody else holds it (see
// makeUnique), which is what lets a snapshot be serialised while writes go on.
// Internal to the store.
struct Node {
    std::variant<bool, int64_t, double, std::string, Children> value;

    bool isObject() const { return std::holds_alternative<Children>(value); }
    const Children& children() const { return std::get<Children>(value); }
    Children& children() { return std::get<Children>(value); }
};

// The node at path below root, or null.
const Node* findNode(const Node* root, const Path& path, std::size_t from = 0);

// From the store's normalised JSON (no arrays, no nulls, no empty objects); null gives nullptr.
NodePtr nodeFromJson(const nlohmann::json& stored);
// The stored form: objects stay objects.
nlohmann::json nodeToStoredJson(const Node* node);
// The form a read answers: objects whose keys are all array indices become arrays.
nlohmann::json nodeToJson(const Node* node);
// Turns qualifying objects of stored JSON into arrays.
nlohmann::json renderArrays(const nlohmann::json& stored);
// Deep equality; numbers compare by value (1 equals 1.0).
bool nodeEquals(const Node* node, const nlohmann::json* stored);

// Replaces the value at path below *root (nullptr deletes), creating missing ancestors and
// removing those left empty. Copies every shared node on the way before changing it.
void setNode(NodePtr& root, const Path& path, NodePtr value);

// Stored JSON form of the same operation, for overlays: deletes with pruning.
void setStoredJson(nlohmann::json& root, const Path& path, const nlohmann::json& value);

} // namespace vexlo::server
