#pragma once

#include <stdexcept>
#include <string>

namespace vexlo::server {

// A rules file or a rule expression that cannot be used: what() says where (the file, the rule's
// location in the rules tree, and for expressions the column) and what is wrong. Thrown only while
// loading; evaluating a loaded rule never throws (a failing expression simply refuses).
class RulesError : public std::runtime_error {
public:
    explicit RulesError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

} // namespace vexlo::server
