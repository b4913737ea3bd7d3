// Finds the characters of a text that cannot be drawn, with the fonts pango would draw it in.
#include "core/text_characters.h"

#include <pango/pangocairo.h>

#include <cstdio>
#include <map>
#include <memory>

namespace korvane::print {
namespace {

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }

using FontsetPtr = std::unique_ptr<PangoFontset, decltype(&g_object_unref)>;

// The fonts of one face, kept per thread (pango's default font map is the thread's own).
PangoFontset* FontsOf(const std::string& face) {
  thread_local std::map<std::string, FontsetPtr> fontsets;
  auto found = fontsets.find(face);
  if (found != fontsets.end()) return found->second.get();
  if (fontsets.size() >= 64) fontsets.clear();  // face names come from jobs: keep it bounded
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, FaceFamilies(face).c_str());
  pango_font_description_set_absolute_size(font, 100 * PANGO_SCALE);
  PangoFontset* fonts = pango_font_map_load_fontset(map, context, font, pango_language_from_string("zh-cn"));
  pango_font_description_free(font);
  g_object_unref(context);
  if (!fonts) return nullptr;
  return fontsets.emplace(face, FontsetPtr(fonts, g_object_unref)).first->second.get();
}

bool Covered(PangoFontset* fonts, char32_t c) {
  if (!fonts) return true;  // nothing to tell by: drawn as it comes
  PangoFont* font = pango_fontset_get_font(fonts, c);
  const bool covered = font && pango_font_has_char(font, gunichar(c));
  if (font) g_object_unref(font);
  return covered;
}

// Blanks and the characters that only shape others are never missing: no face needs a glyph of
// its own for them.
bool NeedsNoGlyph(char32_t c) {
  const GUnicodeType type = g_unichar_type(gunichar(c));
  return type == G_UNICODE_SPACE_SEPARATOR || type == G_UNICODE_FORMAT || type == G_UNICODE_NON_SPACING_MARK ||
         type == G_UNICODE_ENCLOSING_MARK;
}

}  // namespace

std::string FaceFamilies(const std::string& face) {
  std::string families;
  for (char c : face)
    if (c != ',') families.push_back(c);
  if (!families.empty()) families += ",";
  families += "Noto Sans CJK SC,sans-serif";
  return families;
}

std::string DrawableText(const std::string& text, const std::string& face, std::vector<LeftOutCharacter>& leftOut) {
  std::string kept;
  kept.reserve(text.size());
  PangoFontset* fonts = nullptr;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* next = g_utf8_find_next_char(p, end);
    if (!next) next = end;
    // glib reads a NUL byte as the end of a character sequence, not as U+0000.
    const gunichar c = *p == '\0' ? 0 : g_utf8_get_char_validated(p, long(next - p));
    if (c == gunichar(-1) || c == gunichar(-2)) {  // not UTF-8: the job reader lets none through
      kept.append(p, next);
      p = next;
      continue;
    }
    bool drawable = !IsControl(c);
    if (drawable && c >= 0x80 && !NeedsNoGlyph(c)) {
      if (!fonts) fonts = FontsOf(face);
      drawable = Covered(fonts, c);
    }
    if (drawable)
      kept.append(p, next);
    else
      leftOut.push_back({char32_t(c), IsControl(c)});
    p = next;
  }
  return kept;
}

std::string NameLeftOut(const std::vector<LeftOutCharacter>& leftOut, std::size_t most) {
  std::string names;
  for (std::size_t i = 0; i < leftOut.size() && i < most; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(leftOut[i].code));
    if (!names.empty()) names += ", ";
    names += code;
    if (leftOut[i].control) {
      names += " (a control character)";
    } else {
      char utf8[8] = {};
      g_unichar_to_utf8(gunichar(leftOut[i].code), utf8);
      names += std::string(" ") + utf8 + " (no face here draws it)";
    }
  }
  if (leftOut.size() > most) names += " and " + std::to_string(leftOut.size() - most) + " more";
  return names;
}

}  // namespace korvane::print
