#pragma once

#include "Platform/TextRecognizer.h"

#include <QChar>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace brevalto {

// Text through tesseract's LSTM engine with the language data installed on the system, QR codes
// through zxing-cpp. Initialised engines are kept for reuse, one set per language, until
// none was used for a while; an engine serves one recognition at a time.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // One language: its identifier, the name of its tesseract data, its writing (Han for
    // Japanese too) and the letters beyond ASCII of its alphabet (UTF-8; none given: any letter
    // of its writing).
    struct Language {
        const char* identifier;
        const char* data;
        QChar::Script script;
        const char* letters = nullptr;
    };

    // `dataFolder` holds the "<data>.traineddata" files. A page of more than `bandLines` text
    // lines, or whose layout cuts rows of text apart, is read in bands of that many lines, by up
    // to `workers` engines at once, with the same result as by one; with `bandLines` 0 every page
    // is read whole. Either way every inked row of the page that no line read accounts for is
    // read alone. Idle engines are let go `releaseIdleAfter` after the last recognition ended
    // (with a Qt application running).
    explicit TesseractTextRecognizer(std::filesystem::path dataFolder = defaultDataFolder(),
                                     int workers = defaultWorkers(),
                                     std::chrono::milliseconds releaseIdleAfter = std::chrono::seconds(5),
                                     int bandLines = kBandLines);
    ~TesseractTextRecognizer() override;
    TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
    TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

    // Lines a band holds, unless the constructor says otherwise.
    static constexpr int kBandLines = 6;

    // Half the processor's threads, at most 4.
    static int defaultWorkers();
    // $TESSDATA_PREFIX when set, else the folder of Debian's language packages.
    static std::filesystem::path defaultDataFolder();
    // Every language this recognizer knows, in the order supportedLanguages() lists them.
    static const std::vector<Language>& languageTable();
    // The tesseract data name of an identifier, none when the table lacks it.
    static std::optional<std::string> dataName(const QString& identifier);

    // The languages of the table whose data is installed, in the table's order.
    std::vector<QString> supportedLanguages() override;
    std::vector<RecognizedLine> readText(const QImage& image, const QRect& area, const std::vector<QString>& languages,
                                         std::stop_token stop) override;
    std::vector<QString> readQRCodes(const QImage& image, const QRect& area, std::stop_token stop) override;

    // Engines waiting for reuse (tests and benchmarks).
    int idleEngines() const;

    // Set before any recognition: several languages are read by one engine of them all, rather
    // than each line by the first and the lines it may have got wrong by the others in turn: how
    // earlier versions read (benchmarks compare the two).
    void setLanguagesTogether(bool together);

private:
    struct Pool;
    struct Page;
    // The lines of the page read with the language data `key`, starting with `engine` (one of
    // that data).
    std::vector<RecognizedLine> readPage(const Page& page, const std::string& key,
                                         std::unique_ptr<tesseract::TessBaseAPI> engine, std::stop_token stop);
    // Calls `read` with each of [0, count), by up to `engines` engines of the language data `key`
    // at once (`first` among them when given), each in single-block mode. Engines that were not
    // stopped go back to the pool. Throws RecognitionCancelled once `stop` is requested,
    // std::runtime_error when `read` returned false (the engine failed).
    void readOnEngines(const std::string& key, std::unique_ptr<tesseract::TessBaseAPI> first, int engines,
                       std::size_t count, std::stop_token stop,
                       const std::function<bool(tesseract::TessBaseAPI&, std::size_t)>& read);
    // Reads the lines of `lines` that the `first` language may have got wrong with the `others`
    // (languages of other writings first, then those of its own), and keeps the readings that
    // read them best in their own writing.
    void readWithOthers(const Page& page, std::vector<RecognizedLine>& lines, const Language& first,
                        const std::vector<const Language*>& others, std::stop_token stop);
    // For each (language index into `languages`, line index into `parts`) of `jobs`, the rows
    // of that part of the area (pixels at 1x) read alone in that language (none when nothing was
    // read); languages read at once.
    std::vector<std::optional<RecognizedLine>> readLines(const Page& page, const std::vector<QRect>& parts,
                                                         const std::vector<const Language*>& languages,
                                                         const std::vector<std::pair<std::size_t, std::size_t>>& jobs,
                                                         std::stop_token stop);
    // An idle engine of the language data `key`, else a new one; throws when none can start.
    std::unique_ptr<tesseract::TessBaseAPI> takeEngine(const std::string& key);

    std::filesystem::path dataFolder_;
    std::shared_ptr<Pool> pool_;
    int workers_;
    int bandLines_;
    bool languagesTogether_ = false;
};

}  // namespace brevalto
