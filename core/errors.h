// The engine's errors. Engine operations that can fail throw a quill::Error; what() is the
// localised, user-facing description that the interface shows as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace quill {

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace quill
