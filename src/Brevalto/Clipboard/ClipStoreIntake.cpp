#include "Clipboard/ClipStore.h"

#include "ClipCore/HistoryPolicy.h"
#include "Clipboard/ClipImageNormalization.h"
#include "Platform/AtomicFile.h"
#include "Platform/Counts.h"
#include "Platform/FileFailure.h"

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <future>
#include <malloc.h>

namespace brevalto {

namespace {

constexpr const char* kQuotaMessage = "History quota reached. Unpin or delete an item.";
constexpr const char* kTextTooLargeMessage = "Text exceeds 32 MB";
constexpr const char* kInvalidScaleMessage = "Invalid image scale";
constexpr const char* kQueueBusyMessage = "Image queue busy; copy again shortly";
constexpr const char* kImageTooLargeMessage = "Image exceeds 32 MB";
constexpr const char* kImageCancelledMessage = "Image save cancelled";
constexpr const char* kImageUnsupportedMessage = "Image unsupported or too large (32 MB / 40 MP limit)";

}  // namespace

void ClipStore::addText(const std::string& text, const std::string& source) {
    if (!writable_ || text.empty()) return;
    if (static_cast<std::int64_t>(text.size()) > kMaxInputBytes) {
        setMessage(QString::fromUtf8(kTextTooLargeMessage));
        return;
    }
    const Clip clip(Clip::Kind::text, text, std::nullopt, hexDigest(text), static_cast<std::int64_t>(text.size()),
                    source, clock_.now());
    insert(clip);
}

struct ClipStore::ImageWork {
    std::string source;
    std::optional<double> scale;
    CancellationTest isCancelled;
    Completion completion;
    std::uint64_t generation = 0;
    Date acceptedAt = 0;
};

namespace {

// A PNG written and synced under a hidden name of its own in the store's folder, off the GUI
// thread, so that the GUI thread only renames it into place (the index written next makes the
// rename durable with its own). Removed unless it was placed.
class StagedImage {
public:
    StagedImage(const std::filesystem::path& folder, std::string_view bytes) {
        std::string pattern = (folder / ".intake-XXXXXX").string();
        // Created 0600 and exclusively: nobody else sees or owns it.
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) throw FileError("Could not create a file in", folder, std::strerror(errno));
        path_ = pattern;
        int error = 0;
        for (std::size_t at = 0; at < bytes.size() && !error;) {
            const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (written >= 0)
                at += static_cast<std::size_t>(written);
            else if (errno != EINTR)
                error = errno;
        }
        if (!error && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && !error) error = errno;
        if (error) {
            ::unlink(path_.c_str());
            throw FileError("Could not write", path_, std::strerror(error));
        }
    }
    ~StagedImage() {
        if (!placed_) ::unlink(path_.c_str());
    }
    StagedImage(const StagedImage&) = delete;
    StagedImage& operator=(const StagedImage&) = delete;

    // Replaces whatever the target name held, never following it.
    void place(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) throw FileError("Could not save", target, std::strerror(errno));
        placed_ = true;
    }

private:
    std::filesystem::path path_;
    bool placed_ = false;
};

}  // namespace

// Images staged by a run that ended before placing them (a crash, a power cut) are removed, on
// the intake's own worker before any intake of this run stages one.
void ClipStore::removeStagedLeftovers() {
    imagePool_.start([folder = root_] {
        namespace fs = std::filesystem;
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            std::error_code ignored;
            if (entry->path().filename().string().starts_with(".intake-") &&
                fs::is_regular_file(entry->symlink_status(ignored)))
                fs::remove(entry->path(), ignored);
        }
    });
}

// The normalised PNG, its digest, and its file already written under a hidden name in the store's
// folder, or the reason it could not be written.
struct NormalisedImage {
    std::optional<QByteArray> png;
    std::string digest;
    std::shared_ptr<StagedImage> staged;
    std::optional<FileError> stageFailure;
};

namespace {

using Normalised = NormalisedImage;

void stage(Normalised& result, const std::filesystem::path& folder) {
    try {
        result.staged = std::make_shared<StagedImage>(
            folder, std::string_view(result.png->constData(), static_cast<std::size_t>(result.png->size())));
    } catch (const FileError& e) {
        result.stageFailure = e;
    }
}

// The PNG (if any) with its digest, staged in the folder.
Normalised finished(std::optional<QByteArray> png, const std::filesystem::path& folder) {
    Normalised result{std::move(png), {}, {}, {}};
    if (!result.png) return result;
    result.digest = hexDigest(std::string_view(result.png->constData(), static_cast<std::size_t>(result.png->size())));
    stage(result, folder);
    return result;
}

}  // namespace

void ClipStore::addImage(const QByteArray& data, const std::string& source, std::optional<double> scale,
                         CancellationTest isCancelled, Completion completion) {
    acceptImage(data.size(),
                [data](const std::filesystem::path& folder) {
                    // A PNG kept as it is: its digest and file are made while its pixel data is
                    // checked, and thrown away when the check fails.
                    if (const std::optional<PlainPNG> plain = plainPNG(data)) {
                        Normalised kept;
                        auto alongside = std::async(std::launch::async, [&] { kept = finished(data, folder); });
                        const bool intact = pixelDataIntact(*plain);
                        bool made = true;
                        try {
                            alongside.get();
                        } catch (const std::exception&) {
                            made = false;  // made again below, where a failure is reported
                        }
                        if (intact && made) return kept;
                    }
                    return finished(normalizeImageToPNG(data), folder);
                },
                source, scale, std::move(isCancelled), std::move(completion));
}

void ClipStore::addImage(const QImage& image, const std::string& source, std::optional<double> scale,
                         CancellationTest isCancelled, Completion completion) {
    acceptImage(0, [image](const std::filesystem::path& folder) { return finished(encodeNormalisedPNG(image), folder); },
                source, scale, std::move(isCancelled), std::move(completion));
}

void ClipStore::acceptImage(qsizetype inputBytes, std::function<NormalisedImage(const std::filesystem::path&)> normalise,
                            const std::string& source, std::optional<double> scale, CancellationTest isCancelled,
                            Completion completion) {
    auto reject = [&](const char* message) {
        if (message) setMessage(QString::fromUtf8(message));
        if (completion) completion(std::nullopt);
    };
    if (!writable_) return reject(nullptr);
    if (scale && !(std::isfinite(*scale) && *scale > 0 && *scale <= 8)) return reject(kInvalidScaleMessage);
    if (pendingImages_ >= kMaxPendingImages) return reject(kQueueBusyMessage);
    if (inputBytes > kMaxInputBytes) return reject(kImageTooLargeMessage);

    ++pendingImages_;
    ImageWork work{source, scale, std::move(isCancelled), std::move(completion), generation_, clock_.now()};
    // The background step holds the input only; the result comes back to this object on the GUI
    // thread, and is dropped (its staged file with it) when the store is gone.
    Task::run(
        imagePool_, this,
        [normalise = std::move(normalise), folder = root_](std::stop_token) { return normalise(folder); },
        [this, work = std::move(work)](TaskResult<NormalisedImage>& result) {
            finishImage(work, result.ok() ? std::move(result.get()) : NormalisedImage{});
        });
}

void ClipStore::finishImage(const ImageWork& work, NormalisedImage normalised) {
    --pendingImages_;
    // Decoded pixels and encoder buffers of the work are gone: their memory goes back too.
    if (pendingImages_ == 0) QTimer::singleShot(0, this, [] { ::malloc_trim(0); });
    auto complete = [&](std::optional<Clip> clip) {
        if (work.completion) work.completion(std::move(clip));
    };
    if (work.generation != generation_ || (work.isCancelled && work.isCancelled())) {
        setMessage(QString::fromUtf8(kImageCancelledMessage));
        return complete(std::nullopt);
    }
    const std::optional<QByteArray>& png = normalised.png;
    const std::string& digest = normalised.digest;
    if (!png || digest.empty()) {
        setMessage(QString::fromUtf8(kImageUnsupportedMessage));
        return complete(std::nullopt);
    }
    Clip clip(Clip::Kind::image, std::nullopt, digest + ".png", digest, png->size(), work.source, work.acceptedAt);
    clip.imageScale = work.scale;
    std::optional<Clip> stored = insert(clip, png, &normalised);
    if (!stored) return complete(std::nullopt);
    // The completion learns of the clip once the index that holds it is on disk.
    if (work.completion) waitingForDisk_.push_back({sequence_, std::move(*stored), work.completion});
}

std::optional<Clip> ClipStore::insert(const Clip& clip, const std::optional<QByteArray>& imageData) {
    return insert(clip, imageData, nullptr);
}

std::optional<Clip> ClipStore::insert(const Clip& clip, const std::optional<QByteArray>& imageData,
                                      NormalisedImage* normalised) {
    if (!writable_) return std::nullopt;
    const auto clips = HistoryPolicy::inserting(clip, current(), HistoryPolicy::maximumItems, HistoryPolicy::maximumBytes);
    if (!clips) {
        setMessage(QString::fromUtf8(kQuotaMessage));
        return std::nullopt;
    }
    try {
        if (imageData && clip.imageFile) {
            if (!isImageFileName(*clip.imageFile)) throw FileError("Not an image file name: " + *clip.imageFile);
            // Created 0600 from the start, so the image is never readable by others. A file that
            // no list on disk names is removed again when the index holding it cannot be written.
            const std::filesystem::path file = root_ / *clip.imageFile;
            if (!normalised) {
                AtomicFile::write(file, *imageData);
            } else if (normalised->stageFailure) {
                throw failureOf(*normalised->stageFailure, file);
            } else if (normalised->staged) {
                normalised->staged->place(file);
            } else {
                throw FileError("Could not save", file, "the image was not written");
            }
        }
    } catch (const std::exception& e) {
        setMessage(QString::fromUtf8(kSaveFailedPrefix) + QString::fromUtf8(describeFailure(e, FileNames::history)));
        return std::nullopt;
    }
    commit(*clips);
    savesOfNewClips_.insert(sequence_);
    setMessage(QStringLiteral("Saved %1 \u00B7 %2")
                   .arg(QString::fromUtf8(rawValue(clip.kind).data(), qsizetype(rawValue(clip.kind).size())),
                        counted(static_cast<long long>(clips->size()), QStringLiteral("item"), QStringLiteral("items"))));
    for (const Clip& stored : *clips)
        if (stored.digest == clip.digest && stored.kind == clip.kind) return stored;
    return std::nullopt;
}

}  // namespace brevalto
