#include "Platform/Linux/TesseractTextRecognizer.h"

#include "Platform/Linux/TesseractBands.h"
#include "Platform/Linux/TesseractEngine.h"
#include "Platform/Linux/TesseractLineLanguages.h"
#include "Platform/Linux/TesseractMissedLines.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <cstdlib>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace brevalto {

using namespace ocr;

namespace {

// Text lines whose boxes are lower than this many pixels are read from an enlarged copy: the
// engine's thresholding loses the strokes of small on-screen text at 1x.
constexpr int kSmallLineHeight = 14;
constexpr int kUpscale = 2;
// Enlarged copies stay below this many pixels.
constexpr qint64 kMaxUpscaledPixels = 32'000'000;
// Engines reading one page at once, at most.
constexpr int kMaxWorkers = 4;
// Initialised engines kept for reuse, over all languages: a page's workers and an engine or two of
// each other language of automatic mode.
constexpr std::size_t kMaxIdleEngines = 4 * kMaxWorkers;
// Lines that another language reads again per engine: a few lines are read by one engine, those
// of a page of another writing by several at once.
constexpr std::size_t kLinesPerEngine = 4;

}  // namespace

struct TesseractTextRecognizer::Pool : std::enable_shared_from_this<Pool> {
    explicit Pool(std::chrono::milliseconds releaseAfter) : releaseAfter(releaseAfter) {}

    const std::chrono::milliseconds releaseAfter;
    mutable std::mutex mutex;
    std::list<std::pair<std::string, std::unique_ptr<Engine>>> idle;  // most recently used first
    std::uint64_t uses = 0;  // engines put back so far

    std::unique_ptr<Engine> take(const std::string& key) {
        std::lock_guard lock(mutex);
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if (it->first != key) continue;
            auto engine = std::move(it->second);
            idle.erase(it);
            return engine;
        }
        return nullptr;
    }

    void put(const std::string& key, std::unique_ptr<Engine> engine) {
        engine->Clear();
        std::uint64_t use = 0;
        {
            std::lock_guard lock(mutex);
            idle.emplace_front(key, std::move(engine));
            while (idle.size() > kMaxIdleEngines) idle.pop_back();
            use = ++uses;
        }
        releaseLater(use);
    }

    // An engine holds tens of megabytes: the idle ones go, and their memory back to the system,
    // once no engine was put back for a while (on the application's thread, which owns the timer).
    void releaseLater(std::uint64_t use) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        const std::weak_ptr<Pool> weak = weak_from_this();
        const auto delay = releaseAfter;
        QMetaObject::invokeMethod(
            app,
            [weak, use, delay] {
                QTimer::singleShot(delay, QCoreApplication::instance(), [weak, use] {
                    const auto pool = weak.lock();
                    if (!pool) return;
                    std::list<std::pair<std::string, std::unique_ptr<Engine>>> released;
                    {
                        std::lock_guard lock(pool->mutex);
                        if (pool->uses != use) return;  // used again since: its own release follows
                        released.swap(pool->idle);
                    }
                    released.clear();
                    ::malloc_trim(0);
                });
            },
            Qt::QueuedConnection);
    }
};

TesseractTextRecognizer::TesseractTextRecognizer(std::filesystem::path dataFolder, int workers,
                                                 std::chrono::milliseconds releaseIdleAfter, int bandLines)
    : dataFolder_(std::move(dataFolder)),
      pool_(std::make_shared<Pool>(releaseIdleAfter)),
      workers_(std::max(1, workers)),
      bandLines_(std::max(0, bandLines)) {}

int TesseractTextRecognizer::defaultWorkers() {
    return int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, unsigned(kMaxWorkers)));
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

std::filesystem::path TesseractTextRecognizer::defaultDataFolder() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

const std::vector<TesseractTextRecognizer::Language>& TesseractTextRecognizer::languageTable() {
    constexpr auto latin = QChar::Script_Latin;
    static const std::vector<Language> table = {
        {"en-US", "eng", latin, ""},
        {"fr-FR", "fra", latin, "àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ"},
        {"it-IT", "ita", latin, "àèéìíîòóùúÀÈÉÌÍÎÒÓÙÚ"},
        {"de-DE", "deu", latin, "äöüßÄÖÜẞ"},
        {"es-ES", "spa", latin, "áéíñóúüÁÉÍÑÓÚÜ"},
        {"pt-BR", "por", latin, "àáâãçéêíóôõúÀÁÂÃÇÉÊÍÓÔÕÚ"},
        {"zh-Hans", "chi_sim", QChar::Script_Han}, {"zh-Hant", "chi_tra", QChar::Script_Han},
        {"ko-KR", "kor", QChar::Script_Hangul},    {"ja-JP", "jpn", QChar::Script_Han},
        {"ru-RU", "rus", QChar::Script_Cyrillic},  {"uk-UA", "ukr", QChar::Script_Cyrillic},
        {"th-TH", "tha", QChar::Script_Thai},      {"vi-VN", "vie", latin,
         "àáâãèéêìíòóôõùúýăđĩũơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ"
         "ÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚÝĂĐĨŨƠƯẠẢẤẦẨẪẬẮẰẲẴẶẸẺẼẾỀỂỄỆỈỊỌỎỐỒỔỖỘỚỜỞỠỢỤỦỨỪỬỮỰỲỴỶỸ"},
        {"ar-SA", "ara", QChar::Script_Arabic},    {"tr-TR", "tur", latin},  {"id-ID", "ind", latin},
        {"cs-CZ", "ces", latin},  {"da-DK", "dan", latin},  {"nl-NL", "nld", latin},
        {"no-NO", "nor", latin},  {"ms-MY", "msa", latin},  {"pl-PL", "pol", latin},
        {"ro-RO", "ron", latin},  {"sv-SE", "swe", latin},
    };
    return table;
}

std::optional<std::string> TesseractTextRecognizer::dataName(const QString& identifier) {
    for (const auto& language : languageTable()) {
        if (identifier == QLatin1String(language.identifier)) return std::string(language.data);
    }
    return std::nullopt;
}

std::vector<QString> TesseractTextRecognizer::supportedLanguages() {
    std::vector<QString> supported;
    for (const auto& language : languageTable()) {
        std::error_code error;
        const auto file = dataFolder_ / (std::string(language.data) + ".traineddata");
        if (std::filesystem::is_regular_file(file, error)) supported.push_back(QString::fromLatin1(language.identifier));
    }
    return supported;
}

// The area of an image as the engines read it: grey, at 1x and enlarged when its text is small,
// with the engine's layout of it at 1x.
struct TesseractTextRecognizer::Page {
    QImage grey;
    QImage enlarged;
    int scale = 1;
    std::vector<std::vector<QRect>> layout;
    int lineHeight = 0;
    QPoint origin;  // of the area in the whole image

    const QImage& image() const { return scale == 1 ? grey : enlarged; }
};

std::vector<RecognizedLine> TesseractTextRecognizer::readText(const QImage& image, const QRect& area,
                                                              const std::vector<QString>& languages,
                                                              std::stop_token stop) {
    if (languages.empty()) throw std::invalid_argument("No recognition language.");
    const auto supported = supportedLanguages();
    std::vector<const Language*> chosen;
    for (const auto& language : languages) {
        const auto known = std::find_if(languageTable().begin(), languageTable().end(), [&](const Language& entry) {
            return language == QLatin1String(entry.identifier);
        });
        if (known == languageTable().end() || std::find(supported.begin(), supported.end(), language) == supported.end()) {
            throw std::invalid_argument("Unsupported recognition language.");
        }
        chosen.push_back(&*known);
    }
    std::string key = chosen.front()->data;
    if (languagesTogether_) {
        for (std::size_t i = 1; i < chosen.size(); ++i) (key += '+') += chosen[i]->data;
        chosen.resize(1);
    }
    const QRect inside = area.intersected(image.rect());
    if (image.isNull() || inside.isEmpty()) return {};
    if (stop.stop_requested()) throw RecognitionCancelled();

    oneOpenMPThreadPerEngine();
    auto engine = takeEngine(key);

    // The engine reads a copy of the area: its own rectangle setting misplaces the text lines of
    // any rectangle smaller than the image.
    Page page;
    page.grey = greyscale(inside == image.rect() ? image : image.copy(inside));
    page.origin = inside.topLeft();
    setImage(*engine, page.grey, 1);
    page.layout = textLines(*engine);
    page.lineHeight = medianLineHeight(page.layout);
    if (page.lineHeight == 0) {
        pool_->put(key, std::move(engine));
        return {};
    }
    if (page.lineHeight < kSmallLineHeight &&
        qint64(page.grey.width()) * page.grey.height() * kUpscale * kUpscale <= kMaxUpscaledPixels) {
        page.scale = kUpscale;
        page.enlarged = doubled(page.grey);
    }
    std::vector<RecognizedLine> lines = readPage(page, key, std::move(engine), stop);
    if (chosen.size() > 1) readWithOthers(page, lines, *chosen.front(), {chosen.begin() + 1, chosen.end()}, stop);
    return lines;
}

std::vector<RecognizedLine> TesseractTextRecognizer::readPage(const Page& page, const std::string& key,
                                                              std::unique_ptr<tesseract::TessBaseAPI> engine,
                                                              std::stop_token stop) {
    const QImage& grey = page.grey;
    const QImage& image = page.image();
    const int scale = page.scale;
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopRequested;
    monitor.cancel_this = &stop;
    // The bands come from the layout of the page as the engine reads it (enlarged or not).
    std::vector<Band> bands;
    if (scale == 1) {
        bands = textBands(grey, page.layout, page.lineHeight, 1, bandLines_);
    } else {
        setImage(*engine, image, scale);
        bands = textBands(image, textLines(*engine), page.lineHeight * scale, scale, bandLines_);
    }
    if (bands.empty()) {
        setImage(*engine, image, scale);
        const bool failed = engine->Recognize(&monitor) != 0;
        // A stopped engine is dropped rather than reused: it ended in the middle of a page.
        if (stop.stop_requested()) throw RecognitionCancelled();
        if (failed) throw std::runtime_error("Text recognition failed.");
        std::vector<RecognizedLine> lines = linesOf(*engine, scale, page.origin);
        const bool added = readUnread(*engine, grey, image, scale, page.layout, page.lineHeight, page.origin, monitor,
                                      lines);
        if (stop.stop_requested()) throw RecognitionCancelled();
        if (!added) throw std::runtime_error("Text recognition failed.");
        pool_->put(key, std::move(engine));
        putInReadingOrder(lines);
        return lines;
    }

    // Independent bands, read by up to `workers_` engines at once, each band's lines kept in
    // place: the same lines in the same order as one engine reading the bands one by one.
    std::vector<std::vector<RecognizedLine>> read(bands.size());
    readOnEngines(key, std::move(engine), workers_, bands.size(), stop, [&](Engine& own, std::size_t i) {
        setImage(own, bandImage(image, bands[i]), scale);
        tesseract::ETEXT_DESC bandMonitor;
        bandMonitor.cancel = &stopRequested;
        bandMonitor.cancel_this = &stop;
        if (own.Recognize(&bandMonitor) != 0) return false;
        read[i] = linesOf(own, scale, page.origin + bands[i].area.topLeft() / scale);
        // Only the band's own rows hold ink; a line whose middle lies past them is the engine's
        // reading of its margin.
        std::erase_if(read[i], [&](const RecognizedLine& line) {
            const int middle = (line.box.top() - page.origin.y()) * scale + line.box.height() * scale / 2;
            return middle < bands[i].top || middle >= bands[i].bottom;
        });
        return true;
    });
    std::vector<RecognizedLine> lines;
    for (auto& band : read) std::move(band.begin(), band.end(), std::back_inserter(lines));
    auto last = takeEngine(key);
    const bool added = readUnread(*last, grey, image, scale, page.layout, page.lineHeight, page.origin, monitor, lines);
    if (stop.stop_requested()) throw RecognitionCancelled();
    if (!added) throw std::runtime_error("Text recognition failed.");
    pool_->put(key, std::move(last));
    putInReadingOrder(lines);
    return lines;
}

void TesseractTextRecognizer::readOnEngines(const std::string& key, std::unique_ptr<tesseract::TessBaseAPI> first,
                                            int engines, std::size_t count, std::stop_token stop,
                                            const std::function<bool(tesseract::TessBaseAPI&, std::size_t)>& read) {
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> failed = false;
    auto work = [&](std::unique_ptr<Engine> own) {
        oneOpenMPThreadPerEngine();
        try {
            if (!own) own = takeEngine(key);
            own->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
            for (std::size_t i = next++; i < count && !failed && !stop.stop_requested(); i = next++) {
                if (!read(*own, i)) {
                    failed = true;
                    break;
                }
            }
            own->SetPageSegMode(tesseract::PSM_AUTO);
            // A stopped engine is dropped rather than reused: it ended in the middle of a page.
            if (!failed && !stop.stop_requested()) pool_->put(key, std::move(own));
        } catch (...) {
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    const int helping = std::min<int>(engines, int(count)) - 1;
    for (int i = 0; i < helping; ++i) helpers.emplace_back(work, nullptr);
    work(std::move(first));
    for (std::thread& helper : helpers) helper.join();
    if (stop.stop_requested()) throw RecognitionCancelled();
    if (failed) throw std::runtime_error("Text recognition failed.");
}

void TesseractTextRecognizer::readWithOthers(const Page& page, std::vector<RecognizedLine>& lines,
                                             const Language& first, const std::vector<const Language*>& others,
                                             std::stop_token stop) {
    std::vector<char> otherScript(lines.size()), marks(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Suspicion suspicion = suspicionOf(lines[i], page.grey, page.origin);
        otherScript[i] = suspicion.otherShown ? kShown : suspicion.otherScript ? 2 : 0;
        marks[i] = suspicion.shown ? kShown : suspicion.marks ? 2 : suspicion.unsure ? kFirstLanguageOnly : 0;
    }
    // Languages of other writings first: a line they take is not read by those of the first
    // language's script.
    std::vector<const Language*> another, same;
    for (const Language* language : others) (language->script == first.script ? same : another).push_back(language);
    // Lines of another writing are read with the ink beside them that the first reading left out
    // (it can read a syllable or two of a Hangul word), those of its own as it read them.
    const auto choose = [&](const std::vector<const Language*>& group, const std::vector<char>& pending,
                            bool inkBeside) {
        std::vector<Writing> writings;
        for (const Language* language : group) writings.push_back(Writing{language->script, language->letters});
        std::vector<QRect> parts;
        for (std::size_t i = 0; i < lines.size(); ++i)
            parts.push_back(inkBeside ? withInkBeside(page.grey, lines, i, page.origin)
                                      : lines[i].box.translated(-page.origin).intersected(page.grey.rect()));
        return chooseReadings(lines, pending, writings, first.script,
                              [&](const auto& jobs) { return readLines(page, parts, group, jobs, stop); });
    };
    const std::vector<char> taken = choose(another, otherScript, true);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (taken[i]) marks[i] = 0;
    choose(same, marks, false);
}

std::vector<std::optional<RecognizedLine>> TesseractTextRecognizer::readLines(
    const Page& page, const std::vector<QRect>& parts, const std::vector<const Language*>& languages,
    const std::vector<std::pair<std::size_t, std::size_t>>& jobs, std::stop_token stop) {
    std::vector<std::optional<RecognizedLine>> read(jobs.size());
    std::vector<std::vector<std::size_t>> groups(languages.size());
    for (std::size_t j = 0; j < jobs.size(); ++j) groups[jobs[j].first].push_back(j);
    std::erase_if(groups, [](const auto& group) { return group.empty(); });
    // The languages read at once, each by engines of its own: a few lines by one, the lines of a
    // page of another writing by several, each taking a few.
    const int engineShare = std::max(1, workers_ / std::max(1, int(groups.size())));
    const auto readGroup = [&](const std::vector<std::size_t>& group) {
        const Language& language = *languages[jobs[group.front()].first];
        const int engines = std::min<int>(engineShare, int((group.size() + kLinesPerEngine - 1) / kLinesPerEngine));
        readOnEngines(language.data, nullptr, engines, group.size(), stop, [&](Engine& engine, std::size_t g) {
            const std::size_t j = group[g];
            const QRect& part = parts[jobs[j].second];
            tesseract::ETEXT_DESC monitor;
            monitor.cancel = &stopRequested;
            monitor.cancel_this = &stop;
            std::vector<RecognizedLine> found;
            if (!readPart(engine, page.image(), page.scale, part, page.lineHeight, page.origin, monitor, found)) {
                return false;
            }
            if (found.empty()) return true;
            read[j] = std::move(found.front());
            for (std::size_t f = 1; f < found.size(); ++f) read[j] = joined(std::move(*read[j]), std::move(found[f]));
            return true;
        });
    };
    std::atomic<std::size_t> next = 0;
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto work = [&] {
        for (std::size_t g = next++; g < groups.size(); g = next++) {
            try {
                readGroup(groups[g]);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < std::min<int>(workers_, int(groups.size())); ++i) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    if (error) std::rethrow_exception(error);
    return read;
}

void TesseractTextRecognizer::setLanguagesTogether(bool together) {
    languagesTogether_ = together;
}

std::unique_ptr<tesseract::TessBaseAPI> TesseractTextRecognizer::takeEngine(const std::string& key) {
    if (auto engine = pool_->take(key)) {
        engine->SetPageSegMode(tesseract::PSM_AUTO);
        return engine;
    }
    auto engine = std::make_unique<Engine>();
    if (engine->Init(dataFolder_.c_str(), key.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        throw std::runtime_error("The text recognition engine could not start.");
    }
    engine->SetVariable("debug_file", "/dev/null");
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    return engine;
}

std::vector<QString> TesseractTextRecognizer::readQRCodes(const QImage& image, const QRect& area,
                                                          std::stop_token stop) {
    if (stop.stop_requested()) throw RecognitionCancelled();
    const QRect inside = area.intersected(image.rect());
    if (image.isNull() || inside.isEmpty()) return {};
    const QImage grey = greyscale(inside == image.rect() ? image : image.copy(inside));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    const auto results = ZXing::ReadBarcodes(view, hints);
    if (stop.stop_requested()) throw RecognitionCancelled();
    std::vector<QString> payloads;
    for (const auto& result : results) {
        if (!result.isValid() || result.contentType() == ZXing::ContentType::Binary) continue;
        payloads.push_back(QString::fromStdString(result.text()));
    }
    return payloads;
}

int TesseractTextRecognizer::idleEngines() const {
    std::lock_guard lock(pool_->mutex);
    return static_cast<int>(pool_->idle.size());
}

}  // namespace brevalto
