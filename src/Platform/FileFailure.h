#pragma once

#include "Platform/AtomicFile.h"

#include <exception>
#include <filesystem>
#include <string>

namespace brevalto {

// A failed write in the few words a status line has room for, after its "Could not save: " or
// "Not saved: ": the system's reason, then the file's name, a long name cut to its first five
// characters, an ellipsis and its extension ("No space left on device (b3755….png)"). Any other
// failure gives its own message.
std::string describeFailure(const std::exception& error);

// The system's failure of a file written on the way to `file` (a hidden staging or temporary
// file), told of `file` itself: the name the user chose, never the one they never saw. A failure
// without a system reason is returned unchanged.
FileError failureOf(const FileError& error, const std::filesystem::path& file);

}  // namespace brevalto
