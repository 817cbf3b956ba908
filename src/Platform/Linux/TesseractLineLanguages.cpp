#include "Platform/Linux/TesseractLineLanguages.h"

#include <QString>

#include <algorithm>
#include <set>

namespace brevalto::ocr {

namespace {

// Below this confidence the first language's reading of a line may be another language's text.
constexpr float kSureConfidence = 0.7f;

std::vector<char32_t> codePoints(const RecognizedLine& line) {
    const QList<uint> points = QString::fromStdString(line.text).toUcs4();
    return std::vector<char32_t>(points.begin(), points.end());
}

// Whether `c` is written in `script`: Han with kana and bopomofo (the writings of Chinese and
// Japanese), Hangul with Han (Korean's).
bool writtenIn(char32_t c, QChar::Script script) {
    const QChar::Script own = QChar::script(c);
    switch (script) {
    case QChar::Script_Han:
        return own == QChar::Script_Han || own == QChar::Script_Hiragana || own == QChar::Script_Katakana ||
               own == QChar::Script_Bopomofo;
    case QChar::Script_Hangul:
        return own == QChar::Script_Hangul || own == QChar::Script_Han;
    default:
        return own == script;
    }
}

// Letters past Latin-1 (the marks of Vietnamese, of the alphabets of central Europe).
bool extendedLetter(char32_t c) {
    return c > 0xFF && QChar::script(c) == QChar::Script_Latin && QChar::isLetter(c);
}

}  // namespace

Doubt doubtOf(const RecognizedLine& first) {
    if (first.confidence < kSureConfidence) return Doubt::Unsure;
    const auto points = codePoints(first);
    const bool marked = std::any_of(points.begin(), points.end(), [](char32_t c) { return c > 0x7F && QChar::isLetter(c); });
    return marked ? Doubt::Marks : Doubt::None;
}

Evidence evidenceOf(const RecognizedLine& first, const RecognizedLine& other, QChar::Script script,
                    QChar::Script firstScript) {
    const auto points = codePoints(other);
    if (script != firstScript) {
        if (other.confidence < first.confidence) return Evidence::None;
        std::size_t signs = 0, own = 0;
        std::set<char32_t> different;
        for (const char32_t c : points) {
            if (QChar::isSpace(c)) continue;
            ++signs;
            if (!writtenIn(c, script)) continue;
            ++own;
            different.insert(c);
        }
        if (own == 0 || own * 2 < signs) return Evidence::None;
        return different.size() >= 3 ? Evidence::Strong : Evidence::Weak;
    }
    if (other.confidence <= first.confidence) return Evidence::None;
    const auto firstPoints = codePoints(first);
    std::set<char32_t> added;
    for (const char32_t c : points) {
        if (extendedLetter(c) && std::find(firstPoints.begin(), firstPoints.end(), c) == firstPoints.end()) added.insert(c);
    }
    return added.size() >= 2 ? Evidence::Strong : added.empty() ? Evidence::None : Evidence::Weak;
}

void keepOtherReadings(std::vector<RecognizedLine>& lines, std::vector<OtherReading> readings) {
    std::set<std::size_t> shown;
    for (const OtherReading& reading : readings) {
        if (reading.evidence == Evidence::Strong) shown.insert(reading.language);
    }
    for (OtherReading& reading : readings) {
        if (reading.evidence == Evidence::None || !shown.count(reading.language)) continue;
        lines[reading.line] = std::move(reading.reading);
    }
}

}  // namespace brevalto::ocr
