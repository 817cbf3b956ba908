#include "Platform/FileFailure.h"

namespace brevalto {

namespace {

// Names up to this many bytes before their extension are shown whole.
constexpr std::size_t kWholeStem = 16;
constexpr std::size_t kShownStemCharacters = 5;

std::string shortName(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::string stem = path.stem().string();
    if (stem.size() <= kWholeStem) return name;
    // Cut after whole UTF-8 characters: continuation bytes are 10xxxxxx.
    std::size_t end = 0;
    for (std::size_t characters = 0; end < stem.size() && characters < kShownStemCharacters; ++characters)
        do ++end;
        while (end < stem.size() && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80);
    return stem.substr(0, end) + "\u2026" + path.extension().string();
}

}  // namespace

std::string describeFailure(const std::exception& error) {
    const auto* file = dynamic_cast<const FileError*>(&error);
    if (!file || file->reason().empty()) return error.what();
    return file->reason() + " (" + shortName(file->path()) + ")";
}

FileError failureOf(const FileError& error, const std::filesystem::path& file) {
    if (error.reason().empty()) return error;
    return FileError("Could not save", file, error.reason());
}

}  // namespace brevalto
