#pragma once

#include "Platform/TextRecognizer.h"

#include <QChar>
#include <QImage>
#include <QPoint>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Which language's reading each line of a page keeps when several languages may be on it. The
// page is read with the first language alone; a line that reading may have got wrong is read again
// with the other languages, and the one that reads it best in its own writing takes the line.
// Reading every line with all the languages at once would let a language of another script read
// signs of the first one as its own (a rule of dashes as long-vowel marks, a comment's end as
// kana).
namespace brevalto::ocr {

// Why the first language's reading of a line may be another language's text.
struct Suspicion {
    // Of another writing: the engine was unsure of it, it is a word or two, which a few signs of
    // another writing read as Latin letters with some confidence, or its picture shows such a sign
    // among digits (otherShown).
    bool otherScript = false;
    // Of an alphabet of the same script with more marks: it was read with letters beyond ASCII,
    // its picture shows marks over or under letters, a sharp s read as a capital, or it is a word
    // or two read without great confidence.
    bool marks = false;
    // The engine was unsure of it: another language of the same script may read it better.
    bool unsure = false;
    // Its picture shows marks over or under letters.
    bool shown = false;
    // Its picture shows a sign of another writing among digits: ink just below their baseline
    // under a glyph read as a sign that stands on it.
    bool otherShown = false;
};
// `grey` is the area read at 1x, whose top left stands at `origin` of the whole image.
Suspicion suspicionOf(const RecognizedLine& first, const QImage& grey, QPoint origin);

// What another language's reading of a line says, beside the first language's reading of it.
enum class Verdict {
    // Not of the language's writing, or no better than the first reading.
    None,
    // Of the first language's writing, read with some confidence by a language of another one: a
    // line of the first language's script.
    FirstScript,
    // Of the language's writing (another script), read without confidence: the line may be
    // another writing or a row cut by the picture's edge, which no language reads.
    Unsure,
    // The line's reading in that language.
    Taken,
};
// `script` is the writing of the other language, `firstScript` that of the first. A language of
// another script needs most of the reading's letters of its script (Han and kana counting as one
// writing; digits and signs count for none), something beyond dashes, a first sign that can start
// a word (no small kana), more than one sign of Han or kana where the rest is digits and signs (a
// currency sign read as a kana), a confidence of 0.7 or more and no less than the first reading's.
// Where the picture shows a sign of another writing (`shown`: the first reading does not account
// for its ink) a confidence of 0.5 will do, whatever the first reading's, for a reading with a
// sign of its writing for every three letters of the first reading or fewer.
// A language of the same script needs letters beyond ASCII that the first reading lacks, a
// confidence of 0.7 or more and no less than the first reading's, or than a twentieth below it
// where the picture shows marks (`shown`: the first language, without them, read no such letter).
Verdict verdictOf(const RecognizedLine& first, const RecognizedLine& other, QChar::Script script,
                  QChar::Script firstScript, bool shown = false);

// A language that reads lines again: its writing, and the letters beyond ASCII it writes (UTF-8;
// none given: every letter of its writing).
struct Writing {
    QChar::Script script = QChar::Script_Latin;
    const char* letters = nullptr;
};

// Reads lines of the page with other languages: for each (language index, line index) its
// reading, none when nothing was read.
using ReadAgain =
    std::function<std::vector<std::optional<RecognizedLine>>(const std::vector<std::pair<std::size_t, std::size_t>>&)>;

// `pending` value of a line that only the first of the languages reads again, and of one whose
// picture shows what its first reading lacks, marks or a sign of another writing (all of them
// read it, and the first of another writing finding none of its own does not settle it).
inline constexpr char kFirstLanguageOnly = 1;
inline constexpr char kShown = 3;

// Puts into `lines` the readings of `languages` (in their order) that take the lines marked in
// `pending` (by all of them, or by the first alone: kFirstLanguageOnly). The first language reads
// them all, and settles those it takes with certainty or shows to be of the first language's
// writing (or, of another writing, finds none of its own in, with some confidence where most lines
// are in doubt); the widest few
// of the others are read by all the other languages at once. The languages whose readings were
// the most confident on most lines are those of the page: the first of them reads the lines not
// settled yet (every line, on a page mostly of another writing) and settles those it takes with
// confidence, the others of them read what remains. A reading of Han alone counts a little more
// in a language whose readings on the page hold kana. Among writings the most confident reading
// wins; within one, a line keeps the reading of the page's language (one that took two lines or
// more), else of the earliest language that took it, unless another is clearly surer (leaves two
// thirds of its doubt at most), or much surer (half) where it reads letters of the kept reading
// that its language does not write as others (a Vietnamese word's Đ and ă are not German); a Latin
// reading that keeps those letters needs only be surer. A line that a language of another writing
// read only without confidence keeps the first reading, counted uncertain. Returns for each line
// whether another language took it.
std::vector<char> chooseReadings(std::vector<RecognizedLine>& lines, const std::vector<char>& pending,
                                 const std::vector<Writing>& languages, QChar::Script firstScript,
                                 const ReadAgain& read);

}  // namespace brevalto::ocr
