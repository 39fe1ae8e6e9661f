#pragma once

#include <stdexcept>
#include <string>

namespace app {

// Raised by a configuration reader when a value has a type that the reader does not accept. The
// guarded reading of the document turns it into a failed section (the section keeps its default).
class ConfigReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace app
