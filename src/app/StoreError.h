#pragma once
// Errors that stop the game from using its save at all. Everything else about the save
// (an unreadable file, a failed flush) is absorbed where it happens; these are the cases the
// program must report to the player and exit on, with the message as it stands.

#include <stdexcept>

namespace vexlo {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Another process holds the save of the same data folder.
class StoreLockedError : public StoreError {
public:
    using StoreError::StoreError;
};

} // namespace vexlo
