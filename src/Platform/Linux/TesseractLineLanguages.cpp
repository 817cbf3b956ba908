#include "Platform/Linux/TesseractLineLanguages.h"

#include "Platform/Linux/TesseractLineInk.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <set>

namespace brevalto::ocr {

namespace {

// Below this confidence the first language's reading of a line may be another language's text.
constexpr float kSureConfidence = 0.7f;
// A reading in another language takes a line only with this confidence.
constexpr float kOtherScriptConfidence = 0.7f;
// A reading of the language most of the page is in settles its line with this confidence.
constexpr float kSettledConfidence = 0.85f;
// Readings at most this many non-blank characters long are words or two, whatever their
// confidence.
constexpr std::size_t kShortReading = 4;
// Lines all the languages read to rank the languages of the page.
constexpr std::size_t kSampleLines = 6;
// A reading that takes a line with this confidence settles it; one that holds kana with the lower
// one (no other language reads kana).
constexpr float kCertain = 0.95f;
constexpr float kCertainWithKana = 0.9f;
// A reading in another language that shows the first language's writing with this confidence
// settles the line as a line of that writing.
constexpr float kFirstScriptConfidence = 0.6f;
// A reading in another language takes a line whose picture shows a sign of another writing, which
// the first reading does not account for, with this confidence.
constexpr float kShownOtherConfidence = 0.5f;
// What a reading of Han alone gains in a language whose readings on the page hold kana.
constexpr float kKanaPageBonus = 0.1f;
// How much less sure than the first reading a reading with marks may be where the picture shows them.
constexpr float kShownTolerance = 0.05f;
// Confidence of a line counted uncertain.
constexpr float kUncertain = 0.59f;
// A reading clearly surer than the kept reading of a line leaves at most this share of the kept
// one's doubt (1 - confidence): Japanese and Chinese readings of Han alone differ by a fifth of
// their doubt where the text is either language's, by two thirds and more where it is the other's.
constexpr float kClearlySurer = 2.0f / 3.0f;
// A reading that reads letters of the kept one its language does not write as other letters must
// leave at most this share: a German quote on a French page read in German leaves a third of its
// French reading's doubt, a Vietnamese button read in German nearly all of it.
constexpr float kMuchSurer = 0.5f;
// And gains at least this much confidence.
constexpr float kLeastGain = 0.02f;
// Lines a language must take to be the page's language among those of its writing.
constexpr int kPageLines = 2;

std::vector<char32_t> codePoints(const RecognizedLine& line) {
    const QList<uint> points = QString::fromStdString(line.text).toUcs4();
    return std::vector<char32_t>(points.begin(), points.end());
}

// Hangul jamo written alone, which Korean models read for specks, rules and strokes.
bool loneJamo(char32_t c) { return c >= 0x3130 && c <= 0x318F; }

// Whether `c` is written in `script`: Han with kana and bopomofo (the writings of Chinese and
// Japanese), Hangul with Han (Korean's).
bool writtenIn(char32_t c, QChar::Script script) {
    if (loneJamo(c)) return false;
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

// Signs of other writings that look like a dash or a rule.
bool dashLike(char32_t c) {
    return c == 0x30FC || c == 0x4E00 || c == 0xFF70 || c == 0x2015 || c == 0x3161 || c == 0x2014 || c == 0x2500;
}

bool kana(char32_t c) {
    const QChar::Script script = QChar::script(c);
    return script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
}

// Kana that no word starts with: small kana and the long-vowel mark.
bool neverFirst(char32_t c) {
    static constexpr char32_t kSmall[] = {0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E,
                                          0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE,
                                          0x30F5, 0x30F6, 0x30FC};
    return std::find(std::begin(kSmall), std::end(kSmall), c) != std::end(kSmall);
}

bool beyondAscii(char32_t c) { return c > 0x7F && QChar::isLetter(c); }

// A capital B or R between small letters: a sharp s read by a language without it.
bool sharpSAsCapital(const std::vector<char32_t>& points) {
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        if ((points[i] == 'B' || points[i] == 'R') && QChar::isLower(points[i - 1]) && QChar::isLower(points[i + 1]))
            return true;
    }
    return false;
}

}  // namespace

Suspicion suspicionOf(const RecognizedLine& first, const QImage& grey, QPoint origin) {
    const auto points = codePoints(first);
    std::size_t signs = 0;
    bool letters = false, marked = false;
    for (const char32_t c : points) {
        if (QChar::isSpace(c)) continue;
        ++signs;
        letters = letters || QChar::isLetter(c);
        marked = marked || beyondAscii(c);
    }
    Suspicion suspicion;
    const bool shortWords = letters && signs <= kShortReading;
    suspicion.otherShown = showsInkBelowDigits(grey, first, origin);
    suspicion.otherScript = first.confidence < kSureConfidence || shortWords || suspicion.otherShown;
    suspicion.shown = letters && (showsMarks(grey, first.box.translated(-origin)) || showsCedilla(grey, first, origin));
    // A word or two the first language read surely, without marks in the picture, has none.
    const bool unsureWords = shortWords && first.confidence < kSettledConfidence;
    suspicion.marks = marked || unsureWords || sharpSAsCapital(points) || suspicion.shown;
    suspicion.unsure = first.confidence < kSureConfidence;
    return suspicion;
}

Verdict verdictOf(const RecognizedLine& first, const RecognizedLine& other, QChar::Script script,
                  QChar::Script firstScript, bool shown) {
    const auto points = codePoints(other);
    if (script != firstScript) {
        std::size_t letters = 0, own = 0, dashes = 0;
        bool badStart = false;
        for (const char32_t c : points) {
            if (!QChar::isLetter(c) && !writtenIn(c, script)) continue;
            ++letters;
            if (!writtenIn(c, script)) continue;
            badStart = badStart || (own == 0 && neverFirst(c));
            ++own;
            dashes += dashLike(c);
        }
        if (letters > 0 && own * 2 < letters && other.confidence >= kFirstScriptConfidence) {
            const std::size_t firstLetters = std::count_if(points.begin(), points.end(), [&](char32_t c) {
                return QChar::isLetter(c) && QChar::script(c) == firstScript;
            });
            if (firstLetters * 2 > letters) return Verdict::FirstScript;
        }
        if (own == 0 || own * 2 <= letters || dashes == own || badStart) return Verdict::None;
        // A lone sign where the first language read no letter or digit at all is a misread mark (a
        // comment's "*/" read as "/ ネ"), not a word; a lone Han or kana among digits and signs is
        // a misread sign (a price's euro sign read as "を").
        const auto firstPoints = codePoints(first);
        if (own == 1 && std::none_of(firstPoints.begin(), firstPoints.end(),
                                     [](char32_t c) { return QChar::isLetterOrNumber(c); }))
            return Verdict::None;
        const bool amongSigns = std::any_of(points.begin(), points.end(), [](char32_t c) {
            return !QChar::isSpace(c) && !QChar::isLetter(c) && !writtenIn(c, QChar::Script_Han);
        });
        if (own == 1 && letters == 1 && script == QChar::Script_Han && amongSigns) return Verdict::None;
        // Where the picture shows signs of another writing, a reading of them stands for the
        // letters the first reading made of them: a sign read as a letter or two, not as a word.
        const auto firstLetters = std::count_if(firstPoints.begin(), firstPoints.end(),
                                                [](char32_t c) { return QChar::isLetter(c); });
        if (shown && own * 3 >= std::size_t(firstLetters) ? other.confidence < kShownOtherConfidence
                                                          : other.confidence < kOtherScriptConfidence ||
                                                                other.confidence < first.confidence)
            return Verdict::Unsure;
        return Verdict::Taken;
    }
    if (other.confidence < std::max(first.confidence - (shown ? kShownTolerance : 0.0f), kOtherScriptConfidence))
        return Verdict::None;
    const auto firstPoints = codePoints(first);
    const auto marks = [](const std::vector<char32_t>& p) { return std::count_if(p.begin(), p.end(), beyondAscii); };
    std::multiset<char32_t> had;
    for (const char32_t c : firstPoints)
        if (beyondAscii(c)) had.insert(c);
    bool added = false;
    for (const char32_t c : points) {
        if (!beyondAscii(c)) continue;
        const auto it = had.find(c);
        if (it == had.end()) {
            added = true;
        } else {
            had.erase(it);
        }
    }
    return added && marks(points) >= marks(firstPoints) ? Verdict::Taken : Verdict::None;
}

namespace {

// Whether language `writing` writes the letter `c` beyond ASCII.
bool writes(const Writing& writing, char32_t c) {
    if (!writing.letters) return true;
    const QList<uint> letters = QString::fromUtf8(writing.letters).toUcs4();
    return letters.contains(uint(c));
}

}  // namespace

std::vector<char> chooseReadings(std::vector<RecognizedLine>& lines, const std::vector<char>& pending,
                                 const std::vector<Writing>& languages, QChar::Script firstScript,
                                 const ReadAgain& read) {
    struct Taking {
        std::size_t language = 0;
        RecognizedLine reading;
        bool hanOnly = false;
    };
    const auto hanAlone = [](const std::vector<char32_t>& points) {
        return std::any_of(points.begin(), points.end(), [](char32_t c) { return QChar::script(c) == QChar::Script_Han; }) &&
               std::none_of(points.begin(), points.end(), kana);
    };
    const std::size_t n = lines.size(), count = languages.size();
    std::vector<std::vector<Taking>> taking(n);
    std::vector<char> unsure(n, 0), settled(n, 0), kanaShown(count, 0), pageOnly(n, 0), taken(n, 0);
    std::vector<std::vector<char>> tried(n, std::vector<char>(count, 0));
    // Every language's reading of each line, whatever it says.
    std::vector<std::vector<std::optional<RecognizedLine>>> seen(n, std::vector<std::optional<RecognizedLine>>(count));
    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < n; ++i)
        if (pending[i]) queue.push_back(i);
    if (queue.empty() || count == 0) return taken;
    const bool doubtfulPage = queue.size() * 2 > n;

    // Reads lines with languages `ks` at once; a reading that takes its line with certainty, or
    // one that shows the first language's writing, settles it when `settling`.
    const auto readBy = [&](const std::vector<std::size_t>& ks, const std::vector<std::size_t>& which, bool settling) {
        std::vector<std::pair<std::size_t, std::size_t>> jobs;
        for (const std::size_t k : ks)
            for (const std::size_t i : which)
                if (!settled[i] && !tried[i][k] && (k == 0 || pending[i] != kFirstLanguageOnly)) jobs.emplace_back(k, i);
        if (jobs.empty()) return;
        auto readings = read(jobs);
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            const auto [k, i] = jobs[j];
            tried[i][k] = 1;
            if (!readings[j]) continue;
            seen[i][k] = readings[j];
            const Verdict verdict =
                verdictOf(lines[i], *readings[j], languages[k].script, firstScript, pending[i] == kShown);
            unsure[i] = unsure[i] || (verdict == Verdict::Unsure && !pageOnly[i]);
            // The first language of another writing finding none of it: a line of the first one,
            // where it read with some confidence or most of the page is not in doubt (a row cut
            // by the edge), unless its picture shows another writing; Japanese reads Hangul as a
            // few signs of its own among Latin letters, without confidence.
            const bool noneOfIt = verdict == Verdict::None && k == 0 && languages[k].script != firstScript &&
                                  pending[i] != kShown &&
                                  (readings[j]->confidence >= kFirstScriptConfidence || !doubtfulPage);
            settled[i] = settled[i] || (settling && (verdict == Verdict::FirstScript || noneOfIt));
            if (verdict != Verdict::Taken) continue;
            const auto points = codePoints(*readings[j]);
            const bool kanaRead = std::any_of(points.begin(), points.end(), kana);
            kanaShown[k] = kanaShown[k] || kanaRead;
            const bool hanOnly = hanAlone(points);
            settled[i] = settled[i] || (settling && !hanOnly &&
                                        readings[j]->confidence >= (kanaRead ? kCertainWithKana : kCertain));
            taking[i].push_back(Taking{k, std::move(*readings[j]), hanOnly});
        }
    };
    const auto score = [&](std::size_t k, const RecognizedLine& reading) {
        return reading.confidence + (kanaShown[k] && hanAlone(codePoints(reading)) ? kKanaPageBonus : 0.0f);
    };
    // The language of the page among those of each writing, none before the languages are ranked.
    constexpr std::size_t kNone = std::size_t(-1);
    std::size_t pageLanguage = kNone;
    // The reading that takes line i: the most confident of all (with `mostConfident`, to rank the
    // languages), Han alone counting more where the page shows kana in that language; else among
    // the readings of its writing, the kept one (of the page's language, else of the earliest
    // language) unless another is surer by the rules above chooseReadings().
    const auto best = [&](std::size_t i, bool mostConfident = false) -> const Taking* {
        const Taking* chosen = nullptr;
        float most = -1;
        for (const Taking& t : taking[i]) {
            const float s = score(t.language, t.reading);
            if (s > most || (s == most && t.language < chosen->language)) {
                most = s;
                chosen = &t;
            }
        }
        if (!chosen || mostConfident) return chosen;
        const QChar::Script script = languages[chosen->language].script;
        std::size_t kept = kNone;
        if (pageLanguage != kNone && languages[pageLanguage].script == script && seen[i][pageLanguage]) {
            kept = pageLanguage;
        } else {
            for (const Taking& t : taking[i])
                if (languages[t.language].script == script && t.language < kept) kept = t.language;
        }
        const RecognizedLine& keptReading = *seen[i][kept];
        const float keptScore = score(kept, keptReading);
        const auto keptPoints = codePoints(keptReading);
        const Taking* keptTaking = nullptr;
        const Taking* surer = nullptr;
        for (const Taking& t : taking[i]) {
            if (languages[t.language].script != script) continue;
            if (t.language == kept) {
                keptTaking = &t;
                continue;
            }
            const bool keepsLetters = std::all_of(keptPoints.begin(), keptPoints.end(), [&](char32_t c) {
                return !beyondAscii(c) || writes(languages[t.language], c);
            });
            const float s = score(t.language, t.reading);
            // Between alphabets, a reading that keeps the kept one's letters needs only to be surer.
            const bool plainlySurer = keepsLetters && script == QChar::Script_Latin && s > keptScore;
            const float share = keepsLetters ? kClearlySurer : kMuchSurer;
            const bool clearlySurer = s >= keptScore + kLeastGain &&
                                      std::max(0.0f, 1 - s) <= std::max(0.0f, 1 - keptScore) * share;
            if ((plainlySurer || clearlySurer) && (!surer || s > score(surer->language, surer->reading))) surer = &t;
        }
        return surer ? surer : keptTaking;
    };

    // Each line takes its best reading; what another writing read only without confidence is
    // counted uncertain.
    const auto finish = [&] {
        for (const std::size_t i : queue) {
            if (const Taking* t = best(i)) {
                lines[i] = t->reading;
                taken[i] = 1;
            } else if (unsure[i]) {
                lines[i].confidence = std::min(lines[i].confidence, kUncertain);
            }
        }
        return taken;
    };
    // The first language reads every line; the widest of those it did not settle, all the others
    // at once: the languages that took them are those of the page.
    readBy({0}, queue, true);
    std::vector<std::size_t> sample;
    for (const std::size_t i : queue)
        if (!settled[i]) sample.push_back(i);
    std::stable_sort(sample.begin(), sample.end(),
                     [&](std::size_t a, std::size_t b) { return lines[a].box.width() > lines[b].box.width(); });
    sample.resize(std::min(sample.size(), kSampleLines));
    // A line the first language took surely in a writing of its own is read only by the others of
    // that writing: a Korean model reads nothing but misread signs in Han, a Latin one in Han or
    // Hangul.
    std::vector<std::size_t> all, ownWriting, surelyTaken, rest;
    for (std::size_t k = 1; k < count; ++k) {
        all.push_back(k);
        if (languages[k].script == languages[0].script) ownWriting.push_back(k);
    }
    for (const std::size_t i : sample) {
        const bool sure = languages[0].script != firstScript &&
                          std::any_of(taking[i].begin(), taking[i].end(), [](const Taking& t) {
                              return t.language == 0 && t.reading.confidence >= kSettledConfidence;
                          });
        (sure ? surelyTaken : rest).push_back(i);
    }
    readBy(ownWriting, surelyTaken, true);
    readBy(all, rest, true);
    for (const std::size_t i : sample) settled[i] = 1;
    std::vector<int> wins(count, 0);
    for (const std::size_t i : queue) {
        const Taking* t = best(i, true);
        if (settled[i] && t) ++wins[t->language];
    }
    std::vector<std::size_t> rank;
    for (std::size_t k = 0; k < count; ++k)
        if (wins[k] > 0) rank.push_back(k);
    std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) { return wins[a] > wins[b]; });
    if (rank.empty()) return finish();
    if (wins[rank[0]] >= kPageLines) pageLanguage = rank[0];
    // A page mostly of another writing: its language reads every line no language took, the first
    // language's readings of a few of its signs as letters with confidence included.
    if (languages[rank[0]].script != firstScript && std::size_t(wins[rank[0]]) * 2 > queue.size() && wins[rank[0]] >= 3) {
        for (const std::size_t i : queue) settled[i] = settled[i] && !taking[i].empty();
        for (std::size_t i = 0; i < n; ++i) {
            if (pending[i]) continue;
            pageOnly[i] = 1;
            queue.push_back(i);
        }
    }
    // The other lines: by the language of the page, which settles what it reads with confidence,
    // then by the other languages of the page at once.
    readBy({rank[0]}, queue, false);
    for (const std::size_t i : queue) {
        const Taking* t = best(i);
        settled[i] = settled[i] || pageOnly[i] || (t && t->language == rank[0] && t->reading.confidence >= kSettledConfidence);
    }
    readBy({rank.begin() + 1, rank.end()}, queue, false);
    return finish();
}


}  // namespace brevalto::ocr
