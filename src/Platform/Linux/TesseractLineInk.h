#pragma once

#include "Platform/TextRecognizer.h"

#include <QImage>
#include <QPoint>
#include <QRect>

// What the picture of a recognised line shows that its reading may lack: marks over or under
// letters, a cedilla, signs of another writing.
namespace brevalto::ocr {

// Whether the ink of `box` (pixels of `grey`) shows a mark over or under a letter: a small shape
// just above (or below) a letter's body that is as wide as a vowel, not the dot of an i.
bool showsMarks(const QImage& grey, const QRect& box);
// Whether a letter that `line` reads as c or g (a c with a cedilla read without it) reaches below
// the baseline of the line's other letters with a narrow tail: the bowl of a g is as wide as the
// letter. `grey` is the area at 1x, whose top left stands at `origin`.
bool showsCedilla(const QImage& grey, const RecognizedLine& line, QPoint origin);
// Whether a shape of ink under a glyph that `line` reads as a sign standing on the baseline with a
// flat foot (a digit, a capital or a small letter such as H or n, "!") reaches a little below the
// baseline of the line's digits: a sign of a writing that reaches lower, a Hangul syllable after
// a price's digits read as "2!", or before a time's read as "24". Descenders reach further, and
// rules under the text and commas do not stand above the baseline. `grey` is the area at 1x,
// whose top left stands at `origin`.
bool showsInkBelowDigits(const QImage& grey, const RecognizedLine& line, QPoint origin);

}  // namespace brevalto::ocr
