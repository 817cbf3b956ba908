#include "Platform/FileFailure.h"

#include <string_view>
#include <vector>

namespace brevalto {

namespace {

// A chosen name up to this many characters is shown whole; a longer one keeps its first and last
// characters, the end with the extension.
constexpr std::size_t kWholeName = 48;
constexpr std::size_t kNameStart = 24;
constexpr std::size_t kNameEnd = 20;
// A history file's stem up to this many bytes is shown whole, a longer one cut to its first
// characters.
constexpr std::size_t kWholeStem = 16;
constexpr std::size_t kShownStemCharacters = 5;
constexpr std::string_view kEllipsis = "\u2026";

// Where each UTF-8 character starts: continuation bytes are 10xxxxxx.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

std::string chosenName(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::vector<std::size_t> starts = characterStarts(name);
    if (starts.size() <= kWholeName) return name;
    return name.substr(0, starts[kNameStart]) + std::string(kEllipsis) + name.substr(starts[starts.size() - kNameEnd]);
}

std::string historyName(const std::filesystem::path& path) {
    const std::string stem = path.stem().string();
    if (stem.size() <= kWholeStem) return path.filename().string();
    const std::vector<std::size_t> starts = characterStarts(stem);
    const std::size_t end = starts.size() > kShownStemCharacters ? starts[kShownStemCharacters] : stem.size();
    return stem.substr(0, end) + std::string(kEllipsis) + path.extension().string();
}

}  // namespace

std::string describeFailure(const std::exception& error, FileNames names) {
    const auto* file = dynamic_cast<const FileError*>(&error);
    if (!file || file->reason().empty()) return error.what();
    return file->reason() + " (" + (names == FileNames::history ? historyName(file->path()) : chosenName(file->path())) +
           ")";
}

FileError failureOf(const FileError& error, const std::filesystem::path& file) {
    if (error.reason().empty()) return error;
    return FileError("Could not save", file, error.reason());
}

}  // namespace brevalto
