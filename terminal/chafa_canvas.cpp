#include "terminal/chafa_canvas.h"

#include "system/signal_safe.h"
#include "terminal/symbols_encoder.h"

namespace mirquand {

namespace {

ChafaCanvasMode CanvasMode(PictureForm form, SymbolColours colours) {
  // Sixels take the 16-colour palette, whose registers are then set to the
  // picture's own colours (SetSixelRegisters); the others carry RGB.
  if (form == PictureForm::Sixel) return CHAFA_CANVAS_MODE_INDEXED_16;
  if (form != PictureForm::Symbols) return CHAFA_CANVAS_MODE_TRUECOLOR;
  switch (colours) {
    case SymbolColours::Direct: return CHAFA_CANVAS_MODE_TRUECOLOR;
    case SymbolColours::Indexed256: return CHAFA_CANVAS_MODE_INDEXED_256;
    // The terminals found under an 8-colour entry (xterm, screen, linux)
    // take the bright colours of SGR 90-97 and 100-107: white is drawn as
    // bright white, not as the light grey of colour 7.
    case SymbolColours::Indexed16:
    case SymbolColours::Indexed8: return CHAFA_CANVAS_MODE_INDEXED_16;
  }
  return CHAFA_CANVAS_MODE_TRUECOLOR;
}

ChafaPixelMode PixelMode(PictureForm form) {
  switch (form) {
    case PictureForm::Kitty: return CHAFA_PIXEL_MODE_KITTY;
    case PictureForm::Iterm2: return CHAFA_PIXEL_MODE_ITERM2;
    case PictureForm::Sixel: return CHAFA_PIXEL_MODE_SIXELS;
    case PictureForm::Symbols: return CHAFA_PIXEL_MODE_SYMBOLS;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

}  // namespace

namespace {

ChafaCanvas* NewCanvas(PictureForm form, SymbolColours colours, int cellsWide, int cellsHigh, int cellWidth,
                       int cellHeight) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, cellsWide, cellsHigh);
  chafa_canvas_config_set_pixel_mode(config, PixelMode(form));
  chafa_canvas_config_set_canvas_mode(config, CanvasMode(form, colours));
  if (form != PictureForm::Symbols) chafa_canvas_config_set_cell_geometry(config, cellWidth, cellHeight);
  // The dots must stay exact: no dithering, no preprocessing.
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  // Attributes reused, but no cell repeats or skips that a terminal might not know.
  chafa_canvas_config_set_optimizations(config, CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);
  if (form == PictureForm::Symbols) {
    // Blocks, which every terminal font has and whose shares of the cell are
    // plain: halves, quadrants and, where the colours are free, eighths.
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                                       CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF));
    if (!DitheredSymbols(colours)) chafa_symbol_map_add_by_tags(symbols, CHAFA_SYMBOL_TAG_BLOCK);
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_symbol_map_unref(symbols);
    chafa_canvas_config_set_work_factor(config, 1.0f);
  }
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  return canvas;
}

}  // namespace

ChafaCanvas* NewPictureCanvas(PictureForm form, SymbolColours colours, const PictureLayout& layout) {
  return NewCanvas(form, colours, layout.cellsWide, layout.cellsHigh, layout.cellWidth, layout.cellHeight);
}

ChafaCanvas* NewSymbolsCanvas(SymbolColours colours, int cellsWide, int cellsHigh) {
  return NewCanvas(PictureForm::Symbols, colours, cellsWide, cellsHigh, 8, 8);
}

void DrawPixels(ChafaCanvas* canvas, const std::vector<uint8_t>& rgba, int width, int height) {
  HeldSignals held(AsynchronousSignals());  // chafa may start threads here
  // RGBA: chafa 1.12 shears RGB rows whose stride is not a multiple of 4.
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height, width * 4);
}

GString* PrintPicture(ChafaCanvas* canvas, ChafaTermInfo* termInfo, const std::vector<uint8_t>& rgba,
                      const PictureLayout& layout) {
  HeldSignals held(AsynchronousSignals());
  DrawPixels(canvas, rgba, layout.imageWidth, layout.imageHeight);
  return chafa_canvas_print(canvas, termInfo);
}

}  // namespace mirquand
