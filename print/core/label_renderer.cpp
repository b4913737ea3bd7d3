#include "core/label_renderer.h"

#include "core/qr_modules.h"
#include "core/text_characters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace korvane::print {
namespace {

constexpr double kHalfPi = 1.57079632679489661923;

void DrawQr(cairo_t* cr, const QrDrawing& qr) {
  cairo_save(cr);
  // A printer's modules are whole dots: drawn for another resolution, a module is the most whole
  // dots there that are no more than the size asked for, from a corner on a whole dot.
  double scale = 1, across = 0;
  cairo_user_to_device_distance(cr, &scale, &across);
  scale = std::hypot(scale, across);
  const double m = QrModuleDots(qr.magnification, scale) / scale;
  const double side = m * qr.side;
  // Turned symbols keep their top-left corner at (x, y), like turned pictures.
  cairo_translate(cr, std::round(qr.x * scale) / scale, std::round(qr.y * scale) / scale);
  switch (qr.rotation) {
    case 1:
      cairo_translate(cr, side, 0);
      break;
    case 2:
      cairo_translate(cr, side, side);
      break;
    case 3:
      cairo_translate(cr, 0, side);
      break;
    default:
      break;
  }
  cairo_rotate(cr, kHalfPi * qr.rotation);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (int row = 0; row < qr.side; ++row)
    for (int col = 0; col < qr.side; ++col)
      if (qr.dark[std::size_t(row) * qr.side + col]) cairo_rectangle(cr, col * m, row * m, m, m);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawPicture(cairo_t* cr, const PictureDrawing& picture) {
  if (!picture.picture || picture.width <= 0 || picture.height <= 0) return;
  const int srcWidth = cairo_image_surface_get_width(picture.picture.get());
  const int srcHeight = cairo_image_surface_get_height(picture.picture.get());
  if (srcWidth <= 0 || srcHeight <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, picture.x, picture.y);
  // Turned pictures keep their top-left corner at (x, y): rotate, then shift back into place.
  double w = picture.width, h = picture.height;
  switch (picture.orientation) {
    case 1:
      cairo_translate(cr, h, 0);
      cairo_rotate(cr, kHalfPi);
      break;
    case 2:
      cairo_translate(cr, w, h);
      cairo_rotate(cr, 2 * kHalfPi);
      break;
    case 3:
      cairo_translate(cr, 0, w);
      cairo_rotate(cr, 3 * kHalfPi);
      break;
    case 4:
      cairo_translate(cr, 0, h);
      cairo_scale(cr, 1, -1);
      break;
    case 5:
      cairo_translate(cr, w, 0);
      cairo_scale(cr, -1, 1);
      break;
    default:
      break;
  }
  cairo_scale(cr, w / srcWidth, h / srcHeight);
  cairo_set_source_surface(cr, picture.picture.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Padding instead of transparency beyond the edges keeps the picture's border crisp.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, srcWidth, srcHeight);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

LabelRenderer::LabelRenderer()
    : fontMap_(pango_cairo_font_map_new()), context_(pango_font_map_create_context(fontMap_)) {
  pango_context_set_language(context_, pango_language_from_string("zh-cn"));
  // No hinting, and glyphs placed where the face puts them rather than on whole dots: a line is
  // then as long in millimetres at every resolution (rounding each advance to a whole dot makes
  // it up to half a dot a character longer or shorter, more so the coarser the dots). The same
  // text still gives the same picture on every run.
  pango_context_set_round_glyph_positions(context_, FALSE);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
}

LabelRenderer::~LabelRenderer() {
  g_object_unref(context_);
  g_object_unref(fontMap_);
}

// The character height of a TrueType text command is the height of the character cell, as a
// positive font height is on Windows; the face's own ascent and descent turn it into an em size.
double LabelRenderer::EmForCellHeight(PangoFontDescription* font, int cellHeight) {
  char* key = pango_font_description_to_string(font);
  auto found = cellPerEm_.find(key);
  if (found == cellPerEm_.end()) {
    constexpr double kProbeEm = 1000;
    PangoFontDescription* probe = pango_font_description_copy(font);
    pango_font_description_set_absolute_size(probe, kProbeEm * PANGO_SCALE);
    // Measured in the face's own units: the context still holds the transformation of the text
    // drawn last (the picture's scale for a printer of another resolution), and metrics read
    // through it would size every later face for that scale once more.
    pango_context_set_matrix(context_, nullptr);
    PangoFontMetrics* metrics = pango_context_get_metrics(context_, probe, pango_context_get_language(context_));
    double cell = double(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
                  PANGO_SCALE / kProbeEm;
    pango_font_metrics_unref(metrics);
    pango_font_description_free(probe);
    if (cellPerEm_.size() >= 256) cellPerEm_.clear();  // face names come from jobs: keep it bounded
    found = cellPerEm_.emplace(key, cell > 0.5 && cell < 3 ? cell : 1.0).first;
  }
  g_free(key);
  return cellHeight / found->second;
}

void LabelRenderer::DrawText(cairo_t* cr, const TextDrawing& text) {
  if (text.text.empty() || text.height <= 0) return;
  PangoLayout* layout = pango_layout_new(context_);
  pango_layout_set_single_paragraph_mode(layout, TRUE);

  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, FaceFamilies(text.face).c_str());
  pango_font_description_set_weight(font, static_cast<PangoWeight>(std::clamp(text.weight, 100, 1000)));
  pango_font_description_set_style(font, text.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(font, EmForCellHeight(font, text.height) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);

  PangoAttrList* attributes = pango_attr_list_new();
  if (text.underline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (text.strikeOut) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  pango_layout_set_text(layout, text.text.data(), int(text.text.size()));

  int layoutWidth = 0, layoutHeight = 0;
  pango_layout_get_pixel_size(layout, &layoutWidth, &layoutHeight);
  double scaleX = 1.0;
  if (text.width > 0) {
    // A character width stretches the line so that its average character is that wide.
    long characters = std::max(1L, g_utf8_strlen(text.text.data(), long(text.text.size())));
    double average = double(layoutWidth) / characters;
    if (average > 0) scaleX = std::clamp(text.width / average, 0.05, 20.0);
  }

  const int spin = (text.spin >= 1 && text.spin <= 8) ? text.spin : 1;
  const bool centred = spin >= 5;
  const int quarterTurns = (spin - 1) % 4;
  // The turned line's box keeps its top-left corner at (x, y); a centred line is centred on
  // x (upright or upside down) or on y (turned a quarter), along its writing direction.
  const double lineWidth = layoutWidth * scaleX, lineHeight = layoutHeight;
  const bool upright = quarterTurns % 2 == 0;
  double left = text.x, top = text.y;
  if (centred && upright) left -= lineWidth / 2.0;
  if (centred && !upright) top -= lineWidth / 2.0;
  cairo_save(cr);
  cairo_translate(cr, left, top);
  switch (quarterTurns) {
    case 1:
      cairo_translate(cr, lineHeight, 0);
      break;
    case 2:
      cairo_translate(cr, lineWidth, lineHeight);
      break;
    case 3:
      cairo_translate(cr, 0, lineWidth);
      break;
    default:
      break;
  }
  cairo_rotate(cr, kHalfPi * quarterTurns);
  cairo_scale(cr, scaleX, 1.0);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pango_cairo_update_context(cr, context_);
  pango_layout_context_changed(layout);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

void LabelRenderer::DrawVoidMark(cairo_t* cr, int width, int height, const std::string& mark) {
  TextDrawing stamp;
  stamp.face = "sans-serif";
  stamp.weight = 900;
  stamp.height = std::max(8, std::min(height / 3, width / 4));
  stamp.spin = 5;
  stamp.text = mark;
  stamp.x = width / 2;
  stamp.y = std::max(0, (height - stamp.height) / 2);
  // A white band under the mark keeps it readable over whatever was drawn.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, stamp.y, width, stamp.height * 1.3);
  cairo_fill(cr);
  DrawText(cr, stamp);
}

SurfacePtr LabelRenderer::Render(int width, int height, const std::vector<Drawing>& drawings,
                                 const std::string& voidMark, double scale) {
  const int pictureWidth = std::max(1, int(std::lround(width * scale)));
  const int pictureHeight = std::max(1, int(std::lround(height * scale)));
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, pictureWidth, pictureHeight),
                     cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  for (const auto& drawing : drawings) {
    if (auto* text = std::get_if<TextDrawing>(&drawing))
      DrawText(cr, *text);
    else if (auto* qr = std::get_if<QrDrawing>(&drawing))
      DrawQr(cr, *qr);
    else if (auto* picture = std::get_if<PictureDrawing>(&drawing))
      DrawPicture(cr, *picture);
  }
  if (!voidMark.empty()) DrawVoidMark(cr, width, height, voidMark);
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  return surface;
}

}  // namespace korvane::print
