#pragma once

#include "Platform/AtomicFile.h"

#include <exception>
#include <filesystem>
#include <string>

namespace brevalto {

// Which files a failure is about, for the name it shows.
enum class FileNames {
    // A name the user chose or will look for: shown whole ("holiday-photos-2026.png"), or when
    // long its start and its end around an ellipsis ("holiday-photos-from-the-…ast-in-june-2026.png").
    chosen,
    // The history's own files, named by a long digest nobody reads: its first five characters,
    // an ellipsis and its extension ("b3755….png").
    history,
};

// A failed write in the few words a status line has room for, after its "Could not save: " or
// "Not saved: ": the system's reason, then the file's name as `names` shows it ("No space left
// on device (holiday-photos-2026.png)"). Any other failure gives its own message.
std::string describeFailure(const std::exception& error, FileNames names = FileNames::chosen);

// The system's failure of a file written on the way to `file` (a hidden staging or temporary
// file), told of `file` itself: the name the user chose, never the one they never saw. A failure
// without a system reason is returned unchanged.
FileError failureOf(const FileError& error, const std::filesystem::path& file);

}  // namespace brevalto
