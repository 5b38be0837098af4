#pragma once
// The callback types of the database client, shared by the client, its references and queries.

#include "net/DataSnapshot.h"
#include "net/DatabaseError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vexlo::net {

// An id of a value listener; 0 is never used.
using ListenerId = std::uint64_t;

using WriteCallback = std::function<void(std::optional<DatabaseError> error)>;
using ReadCallback = std::function<void(std::optional<DatabaseError> error, DataSnapshot snapshot)>;
// The children that matched, each with its key, in no particular order: the caller sorts.
using QueryCallback = std::function<void(std::optional<DatabaseError> error, std::vector<DataSnapshot> children)>;
using ValueHandler = std::function<void(DataSnapshot const& snapshot)>;
using CancelHandler = std::function<void(DatabaseError const& error)>;

} // namespace vexlo::net
