// Text and QR recognition on the device, each figure as a ratio to a baseline measured in the
// same run:
// - recognizeText on a 1920 x 1080 screenshot of a text-heavy window drawn here with known text,
//   against the tesseract command-line program on the same image with the same languages and
//   the same OpenMP thread policy (/0: English alone, /1: automatic mode's languages, /2: English
//   on a dark desktop with a window of small text), with the character error rate of both, and
//   against one engine reading the page whole instead of in bands, with the lines each reads;
//   and in automatic mode (/1) against reading with all of its languages at once, as earlier
//   versions did;
// - pictures of Latin text (a C header, the project's own code and README, a private key made by
//   ssh-keygen) in every monospace font the setup installs at 10 to 24 px, black on white and light
//   on dark, read in automatic mode against reading with all its languages at once: the Han and
//   kana characters read, the lines lost or read out of order and the time of each;
// - short labels and pages of each installed language (English, Japanese, Vietnamese, French,
//   German, Korean, Simplified Chinese) at 14 and 22 px, read in automatic mode against the engine
//   given that language: the characters read wrong and the time of each;
// - putting 7,000 lines of a two-column page in reading order, against sorting them by row;
// - reading the one QR code of a 1080p screenshot, against turning the image grey.
#include "AI/TextRecognition.h"
#include "Platform/Linux/TesseractMissedLines.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "RunProgram.h"
#include "TestFolder.h"
#include "TextImages.h"

#include <QFile>

#include <QApplication>
#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <chrono>
#include <random>

using namespace brevalto;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const char* const kWords[] = {
    "the", "window", "settings", "release", "notes", "version", "update", "folder", "image", "capture",
    "history", "panel", "shortcut", "account", "upload", "bucket", "region", "language", "network", "preview",
    "quickly", "between", "selected", "recent", "changes", "display", "command", "project", "report", "status",
    "error", "message", "document", "export", "import", "search", "results", "button", "default", "options"};

// A window filling a 1080p screen: a title bar and paragraphs of 15-pixel text.
struct Screenshot {
    QImage image;
    QString text;  // every line drawn, top to bottom, joined with line feeds
};

// `count` sentences of `words` to `words` + 8 random words.
QStringList sentences(int count, int words) {
    std::mt19937 rng(11);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QStringList line;
        const int length = words + static_cast<int>(rng() % 9);
        for (int w = 0; w < length; ++w) line << kWords[rng() % std::size(kWords)];
        if (i % 7 == 3) line << QStringLiteral("(%1.%2)").arg(rng() % 100).arg(rng() % 10);
        QString text = line.join(' ');
        text[0] = text[0].toUpper();
        lines << text + '.';
    }
    return lines;
}

Screenshot textHeavyWindow() {
    const QStringList lines = sentences(40, 14);
    TextImage body = renderTextLines(QSize(1920, 1080), lines, pixelFont("DejaVu Sans", 15), 0, 6);
    Screenshot shot;
    shot.image = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    shot.image.fill(QColor(236, 236, 236));
    QPainter painter(&shot.image);
    painter.fillRect(QRect(0, 0, 1920, 36), QColor(60, 60, 66));
    painter.setFont(pixelFont("DejaVu Sans", 15));
    painter.setPen(Qt::white);
    const QString title = QStringLiteral("Release notes for the next version");
    painter.drawText(QRect(0, 0, 1920, 36), Qt::AlignCenter, title);
    painter.fillRect(QRect(40, 60, 1840, 1000), Qt::white);
    painter.drawImage(QPoint(60, 70), body.image, QRect(0, 0, 1800, 980));
    painter.end();
    shot.text = title + '\n' + lines.join('\n');
    return shot;
}

// A window of 11-pixel text, which is read enlarged, on a dark desktop.
Screenshot smallTextOnDarkDesktop() {
    const QStringList lines = sentences(36, 6);
    TextImage body = renderTextLines(QSize(1000, 640), lines, pixelFont("DejaVu Sans", 11), 4, 4);
    Screenshot shot;
    shot.image = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    shot.image.fill(Qt::black);
    QPainter painter(&shot.image);
    painter.fillRect(QRect(300, 180, 1000, 22), QColor(90, 120, 170));
    painter.drawImage(QPoint(300, 202), body.image);
    painter.end();
    shot.text = lines.join('\n');
    return shot;
}

// Runs of white space made one space, so that the rate counts characters rather than layout.
QString simplified(const QString& text) { return text.simplified(); }

double errorRate(const QString& read, const QString& expected) {
    const QString a = simplified(read), b = simplified(expected);
    return static_cast<double>(editDistance(a, b)) / b.size();
}

void BM_RecognizeScreenshot(benchmark::State& state) {
    const bool automatic = state.range(0) == 1;
    TestFolder folder;
    const Screenshot shot = state.range(0) == 2 ? smallTextOnDarkDesktop() : textHeavyWindow();
    const QString file = QString::fromStdString((folder / "screenshot.png").string());
    shot.image.save(file, "PNG");
    const QUrl url = QUrl::fromLocalFile(file);
    const QString language = automatic ? QStringLiteral("auto") : QStringLiteral("en-US");
    const QString cliLanguages = automatic ? QStringLiteral("eng+jpn+vie") : QStringLiteral("eng");

    // The program's OpenMP threads adjust to the machine's load, as the recognizer's do.
    QProcessEnvironment cliEnvironment = QProcessEnvironment::systemEnvironment();
    cliEnvironment.insert(QStringLiteral("OMP_DYNAMIC"), QStringLiteral("true"));
    TesseractTextRecognizer recognizer;
    TesseractTextRecognizer whole(TesseractTextRecognizer::defaultDataFolder(), 1, std::chrono::seconds(5), 0);
    TesseractTextRecognizer together;
    together.setLanguagesTogether(true);
    recognizeText(recognizer, url, language, std::nullopt, {});  // the engine a running app keeps
    recognizeText(whole, url, language, std::nullopt, {});
    if (automatic) recognizeText(together, url, language, std::nullopt, {});
    double ownTime = 0, cliTime = 0, wholeTime = 0, togetherTime = 0, ownError = 0, cliError = 0, wholeError = 0,
           togetherError = 0;
    qsizetype ownLines = 0, wholeLines = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const OCRResult result = recognizeText(recognizer, url, language, std::nullopt, {});
        ownTime += secondsSince(start);
        ownError = errorRate(result.text, shot.text);
        ownLines = result.regions.size();

        start = Clock::now();
        const OCRResult once = recognizeText(whole, url, language, std::nullopt, {});
        wholeTime += secondsSince(start);
        wholeError = errorRate(once.text, shot.text);
        wholeLines = once.regions.size();

        if (automatic) {
            start = Clock::now();
            const OCRResult all = recognizeText(together, url, language, std::nullopt, {});
            togetherTime += secondsSince(start);
            togetherError = errorRate(all.text, shot.text);
        }

        start = Clock::now();
        QProcess cli;
        cli.setProcessEnvironment(cliEnvironment);
        cli.start(QStringLiteral("tesseract"), {file, QStringLiteral("stdout"), QStringLiteral("-l"), cliLanguages});
        cli.waitForFinished(-1);
        const QString cliText = QString::fromUtf8(cli.readAllStandardOutput());
        cliTime += secondsSince(start);
        if (cli.exitCode() != 0) state.SkipWithError("the tesseract program did not run");
        cliError = errorRate(cliText, shot.text);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["recognize_ms"] = ownTime / n * 1e3;
    state.counters["cli_ms"] = cliTime / n * 1e3;
    state.counters["ratio"] = ownTime / cliTime;
    state.counters["cer_pct"] = ownError * 100;
    state.counters["cli_cer_pct"] = cliError * 100;
    state.counters["whole_ms"] = wholeTime / n * 1e3;
    state.counters["bands_vs_whole"] = ownTime / wholeTime;
    state.counters["whole_cer_pct"] = wholeError * 100;
    state.counters["lines"] = double(ownLines);
    state.counters["whole_lines"] = double(wholeLines);
    state.counters["drawn_lines"] = double(shot.text.count('\n') + 1);
    if (automatic) {
        state.counters["together_ms"] = togetherTime / n * 1e3;
        state.counters["vs_together"] = ownTime / togetherTime;
        state.counters["together_cer_pct"] = togetherError * 100;
    }
}

// The Latin texts of the sweep, 20 to 40 lines each.
std::vector<std::pair<const char*, QStringList>> latinTexts(const TestFolder& folder) {
    const auto nonBlank = [](QStringList lines) {
        lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
        return lines;
    };
    std::vector<std::pair<const char*, QStringList>> texts = {
        {"header", nonBlank(textFileLines("/usr/include/stdio.h", 0, 40))},
        {"code", nonBlank(textFileLines(BREVALTO_SOURCE_DIR "/src/Platform/Linux/TesseractBands.cpp", 10, 36))},
        {"readme", nonBlank(textFileLines(BREVALTO_SOURCE_DIR "/README.md", 0, 36))},
    };
    const QString key = QString::fromStdString((folder / "id_rsa").string());
    runProgram("ssh-keygen", {"-q", "-t", "rsa", "-b", "3072", "-N", "", "-C", "", "-f", key});
    texts.emplace_back("key", textFileLines(key, 0, 24));
    return texts;
}

void BM_AutomaticLatinSweep(benchmark::State& state) {
    TestFolder folder;
    const auto texts = latinTexts(folder);
    for (const auto& [name, lines] : texts) {
        if (lines.size() < 20) state.SkipWithError("a text of the sweep is missing");
    }
    const char* const families[] = {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS"};
    const int sizes[] = {10, 12, 14, 16, 18, 20, 22, 24};
    TesseractTextRecognizer each, together;
    together.setLanguagesTogether(true);
    const std::vector<QString> languages = ocrLanguages("auto", each.supportedLanguages());
    double eachTime = 0, togetherTime = 0;
    int pictures = 0, eachHan = 0, togetherHan = 0, eachLost = 0, togetherLost = 0, eachPictures = 0,
        togetherPictures = 0;
    for (auto _ : state) {
        for (const auto& [name, lines] : texts)
            for (const char* family : families)
                for (const int size : sizes)
                    for (const bool dark : {false, true}) {
                        const TextImage text = renderFittedLines(lines, pixelFont(family, size));
                        const QImage image = dark ? asTerminal(text.image) : text.image;
                        const auto read = [&](TesseractTextRecognizer& recognizer, double& time, int& han, int& lost,
                                              int& spoilt) {
                            const auto start = Clock::now();
                            const auto found = recognizer.readText(image, image.rect(), languages, {});
                            time += secondsSince(start);
                            QStringList texts;
                            for (const auto& line : found) texts << QString::fromStdString(line.text);
                            const int signs = hanAndKanaCharacters(texts.join('\n'));
                            han += signs;
                            lost += lineDifference(texts, lines).second;
                            spoilt += signs > 0;
                        };
                        read(each, eachTime, eachHan, eachLost, eachPictures);
                        read(together, togetherTime, togetherHan, togetherLost, togetherPictures);
                        ++pictures;
                    }
    }
    state.counters["pictures"] = pictures;
    state.counters["han_kana"] = eachHan;
    state.counters["together_han_kana"] = togetherHan;
    state.counters["pictures_with_han_kana"] = eachPictures;
    state.counters["together_pictures_with_han_kana"] = togetherPictures;
    state.counters["lines_lost"] = eachLost;
    state.counters["together_lines_lost"] = togetherLost;
    state.counters["ms_per_picture"] = eachTime / pictures * 1e3;
    state.counters["together_ms_per_picture"] = togetherTime / pictures * 1e3;
    state.counters["vs_together"] = eachTime / togetherTime;
}

// Labels and a page of one language, in the fonts the setup installs for its writing.
struct LanguageTexts {
    const char* language;
    const char* small;  // font at 14 px
    const char* large;  // at 22 px
    QStringList labels;
    QStringList page;
};

std::vector<LanguageTexts> languageTexts() {
    return {
        {"en-US", "DejaVu Sans", "Liberation Sans", {"Save", "Cancel", "Settings", "Open file", "Total: $12.50"},
         {"The window keeps its size and place when it closes.", "Press the button to save the settings.",
          "Release notes for version 4.2 are in the folder.", "Your upload finished at 10:30 today.",
          "Search the history for recent images.", "Pinned clips stay at the top of the list."}},
        {"ja-JP", "Noto Sans CJK JP", "Noto Sans CJK JP",
         {QStringLiteral("保存"), QStringLiteral("はい"), QStringLiteral("編集"), QStringLiteral("2024年5月"),
          QStringLiteral("2026年12月13日 10:30 配信"), QStringLiteral("キャンセル")},
         {QStringLiteral("東京都の天気は晴れです。"), QStringLiteral("明日は雨が降るでしょう。"),
          QStringLiteral("設定を保存するにはボタンを押してください。"), QStringLiteral("このファイルは別のプログラムで使用中です。"),
          QStringLiteral("日本語の文字認識の試験です。"), QStringLiteral("履歴の画像は一覧の上に表示されます。")}},
        {"vi-VN", "DejaVu Sans", "Liberation Sans",
         {QStringLiteral("Cài đặt"), QStringLiteral("Hủy"), QStringLiteral("Không"), QStringLiteral("Đồng ý"),
          QStringLiteral("Tiếng Việt")},
         {QStringLiteral("Tôi là người Việt Nam và tôi yêu quê hương."), QStringLiteral("Hôm nay trời đẹp, chúng ta đi chơi nhé."),
          QStringLiteral("Tệp này đang được một chương trình khác sử dụng."), QStringLiteral("Vui lòng nhấn nút để lưu cài đặt."),
          QStringLiteral("Ngày mai trời sẽ mưa."), QStringLiteral("Lịch sử được giữ trên máy này.")}},
        {"fr-FR", "DejaVu Sans", "Liberation Sans",
         {QStringLiteral("à jour"), QStringLiteral("Reçu"), QStringLiteral("Paramètres"), QStringLiteral("Déjà là"),
          QStringLiteral("Français")},
         {QStringLiteral("Le chat dort sur le canapé près de la fenêtre."), QStringLiteral("Vous pouvez réessayer à tout moment."),
          QStringLiteral("Les paramètres sont enregistrés automatiquement."), QStringLiteral("Où se trouve la gare la plus proche ?"),
          QStringLiteral("Ça coûte douze euros, reçu compris."), QStringLiteral("L'historique reste sur cet ordinateur.")}},
        {"de-DE", "DejaVu Sans", "Liberation Sans",
         {QStringLiteral("Größe"), QStringLiteral("Ändern"), QStringLiteral("Schließen"), QStringLiteral("Übersicht"),
          QStringLiteral("Bestätigen")},
         {QStringLiteral("Die Größe des Fensters wird gespeichert."), QStringLiteral("Über diese Schaltfläche öffnen Sie die Übersicht."),
          QStringLiteral("Bitte bestätigen Sie die Änderung."), QStringLiteral("Der Müll wird am Donnerstag abgeholt."),
          QStringLiteral("Schließen Sie alle Türen vor der Abfahrt."), QStringLiteral("Der Verlauf bleibt auf diesem Rechner.")}},
        {"ko-KR", "Noto Sans CJK KR", "Noto Sans CJK KR",
         {QStringLiteral("한국어 설정 변경"), QStringLiteral("파일 열기"), QStringLiteral("저장"), QStringLiteral("취소")},
         {QStringLiteral("오늘 날씨가 정말 좋습니다."), QStringLiteral("설정을 저장하려면 버튼을 누르세요."),
          QStringLiteral("이 파일은 다른 프로그램에서 사용 중입니다."), QStringLiteral("한국어 텍스트 인식 시험입니다."),
          QStringLiteral("내일은 비가 올 것 같습니다."), QStringLiteral("기록은 이 컴퓨터에 남아 있습니다.")}},
        {"zh-Hans", "Noto Sans CJK SC", "Noto Sans CJK SC",
         {QStringLiteral("这个问题"), QStringLiteral("设置"), QStringLiteral("关闭窗口"), QStringLiteral("简体中文"),
          QStringLiteral("保存文件")},
         {QStringLiteral("这个问题已经解决了。"), QStringLiteral("请点击按钮保存设置。"), QStringLiteral("今天天气很好，我们去公园吧。"),
          QStringLiteral("这个文件正在被另一个程序使用。"), QStringLiteral("简体中文文字识别测试。"), QStringLiteral("历史记录保存在这台电脑上。")}},
    };
}

// Arguments: the language (an index of languageTexts()), pages (1) or labels (0).
void BM_AutomaticEveryLanguage(benchmark::State& state) {
    const LanguageTexts texts = languageTexts()[std::size_t(state.range(0))];
    const bool pages = state.range(1) == 1;
    TesseractTextRecognizer recognizer;
    const std::vector<QString> automatic = ocrLanguages("auto", recognizer.supportedLanguages());
    const std::vector<QString> given = {QString::fromLatin1(texts.language)};
    const bool unspaced = hanAndKanaCharacters(texts.page.join("")) > 0 || QString(texts.language) == "ko-KR";
    const auto plain = [unspaced](QString text) { return unspaced ? text.remove(' ').remove('\n') : text.simplified(); };
    std::vector<std::pair<QImage, QString>> pictures;
    for (const int size : {14, 22}) {
        const QFont font = pixelFont(size == 14 ? texts.small : texts.large, size);
        if (pages) pictures.emplace_back(renderFittedLines(texts.page, font, 8).image, texts.page.join('\n'));
        else
            for (const QString& label : texts.labels) pictures.emplace_back(renderFittedLines({label}, font, 8).image, label);
    }
    // The engines a running app keeps.
    recognizer.readText(pictures.front().first, pictures.front().first.rect(), automatic, {});
    recognizer.readText(pictures.front().first, pictures.front().first.rect(), given, {});
    double autoTime = 0, givenTime = 0;
    qsizetype autoWrong = 0, givenWrong = 0, characters = 0;
    int others = 0;
    for (auto _ : state) {
        autoWrong = givenWrong = characters = others = 0;
        for (const auto& [image, drawn] : pictures) {
            const auto read = [&](const std::vector<QString>& languages, double& time) {
                const auto start = Clock::now();
                const auto lines = recognizer.readText(image, image.rect(), languages, {});
                time += secondsSince(start);
                QStringList text;
                for (const auto& line : lines) text << QString::fromStdString(line.text);
                return text.join('\n');
            };
            const QString byAuto = read(automatic, autoTime), byGiven = read(given, givenTime);
            autoWrong += editDistance(plain(byAuto), plain(drawn));
            givenWrong += editDistance(plain(byGiven), plain(drawn));
            characters += plain(drawn).size();
            if (!unspaced) others += hanAndKanaCharacters(byAuto);
        }
    }
    const double reads = double(state.iterations()) * double(pictures.size());
    state.counters["pictures"] = double(pictures.size());
    state.counters["auto_wrong_pct"] = 100.0 * double(autoWrong) / double(characters);
    state.counters["given_wrong_pct"] = 100.0 * double(givenWrong) / double(characters);
    state.counters["auto_ms"] = autoTime / reads * 1e3;
    state.counters["given_ms"] = givenTime / reads * 1e3;
    state.counters["vs_given"] = autoTime / givenTime;
    state.counters["han_kana_in_latin"] = others;
}

// 7,000 lines of a two-column page, in reading order, against sorting them by their rows.
void BM_ReadingOrderOf7000Lines(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<RecognizedLine> page;
    for (int i = 0; i < 7000; ++i) {
        RecognizedLine line;
        line.text = std::to_string(i);
        line.box = QRect((i % 2) * 700 + 20, (i / 2) * 18 + 4, 600 - int(rng() % 200), 14);
        page.push_back(std::move(line));
    }
    double orderTime = 0, sortTime = 0;
    for (auto _ : state) {
        std::vector<RecognizedLine> lines = page;
        auto start = Clock::now();
        ocr::putInReadingOrder(lines);
        orderTime += secondsSince(start);
        if (lines.front().text != "0" || lines.back().text != "6999") state.SkipWithError("the lines were not put in order");
        lines = page;
        start = Clock::now();
        std::stable_sort(lines.begin(), lines.end(), [](const RecognizedLine& a, const RecognizedLine& b) {
            return std::pair(a.box.left() / 700, a.box.top()) < std::pair(b.box.left() / 700, b.box.top());
        });
        sortTime += secondsSince(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["order_ms"] = orderTime / n * 1e3;
    state.counters["sort_ms"] = sortTime / n * 1e3;
    state.counters["ratio"] = orderTime / sortTime;
}

void BM_DecodeQRCode1080p(benchmark::State& state) {
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 245, 245));
    QPainter painter(&image);
    painter.setFont(pixelFont("DejaVu Sans", 15));
    painter.setPen(Qt::black);
    for (int y = 40; y < 1080; y += 24) painter.drawText(QPoint(40, y), QStringLiteral("Scan the code to open the page on your phone."));
    painter.drawImage(QPoint(1300, 400), qrCodeImage("https://example.com/brevalto/download?version=2", 5));
    painter.end();
    TesseractTextRecognizer recognizer;
    double decodeTime = 0, baselineTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto payloads = recognizer.readQRCodes(image, image.rect(), {});
        decodeTime += secondsSince(start);
        if (payloads.size() != 1) state.SkipWithError("the code was not read");
        start = Clock::now();
        benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_Grayscale8));
        baselineTime += secondsSince(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeTime / n * 1e3;
    state.counters["grey_ms"] = baselineTime / n * 1e3;
    state.counters["ratio"] = decodeTime / baselineTime;
}

}  // namespace

BENCHMARK(BM_RecognizeScreenshot)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AutomaticLatinSweep)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AutomaticEveryLanguage)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_ReadingOrderOf7000Lines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeQRCode1080p)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv);
}
