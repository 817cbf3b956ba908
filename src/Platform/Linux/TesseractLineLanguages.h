#pragma once

#include "Platform/TextRecognizer.h"

#include <QChar>

#include <cstddef>
#include <optional>
#include <vector>

// Which language's reading each line of a page keeps when several languages may be on it. The
// page is read with the first language alone; a line that reading may have got wrong is read again
// with each of the other languages, in their order, and the first of them whose reading shows its
// own writing takes the line. Reading every line with all the languages at once would let a
// language of another script read signs of the first one as its own (a rule of dashes as
// long-vowel marks, a comment's end as kana).
namespace brevalto::ocr {

// Why the first language's reading of a line may be another language's text.
enum class Doubt {
    None,
    // It holds letters beyond ASCII: the first language's nearest reading of an alphabet of the
    // same script with more marks.
    Marks,
    // The engine was unsure of it: it may be of another script altogether.
    Unsure,
};
Doubt doubtOf(const RecognizedLine& first);

// How plainly another language's reading of a line shows that language's writing, beside the
// first language's reading of it.
enum class Evidence {
    None,
    // A line of the other language if the page holds a strong one of it.
    Weak,
    // A line of the other language on its own.
    Strong,
};

// `script` is the writing of the other language, `firstScript` that of the first. A language of
// another script needs the reading's characters mostly of its script (Han and kana counting as one
// writing) and no less confidence than the first reading; three different ones of them make it
// strong. A language of the same script needs letters beyond Latin-1 that the first reading lacks
// (two for strong) and more confidence.
Evidence evidenceOf(const RecognizedLine& first, const RecognizedLine& other, QChar::Script script,
                    QChar::Script firstScript);

// One line's reading by another language: the index of the language among the others and the
// evidence its reading gives.
struct OtherReading {
    std::size_t line = 0;
    std::size_t language = 0;
    Evidence evidence = Evidence::None;
    RecognizedLine reading;
};

// Puts the readings that make their case into `lines`: strong ones, and weak ones of a language
// that has a strong one on the page.
void keepOtherReadings(std::vector<RecognizedLine>& lines, std::vector<OtherReading> readings);

}  // namespace brevalto::ocr
