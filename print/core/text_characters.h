#pragma once
// The characters of a printed text that the printer cannot draw: control characters (U+0000 to
// U+001F and U+007F), which no face draws and which would end the text where the drawing reads it
// as a C string, and characters that neither the named face nor any installed fallback covers.
// They are left out and named; the rest of the text is drawn.

#include <string>
#include <vector>

namespace korvane::print {

// The font families a text in `face` is drawn with: the face itself, then the CJK face that
// fontconfig substitutes for the Windows faces jobs name (Noto Sans CJK SC on Debian).
std::string FaceFamilies(const std::string& face);

struct LeftOutCharacter {
  char32_t code = 0;
  bool control = false;  // else no face draws it
};

// `text` (UTF-8) without the characters that cannot be drawn in `face`, which go to `leftOut`
// in text order.
std::string DrawableText(const std::string& text, const std::string& face, std::vector<LeftOutCharacter>& leftOut);

// "U+0000 (a control character), U+20000 𠀀 (no face draws it)", at most `most` named.
std::string NameLeftOut(const std::vector<LeftOutCharacter>& leftOut, std::size_t most = 5);

}  // namespace korvane::print
