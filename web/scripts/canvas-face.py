#!/usr/bin/env python3
"""Writes the label canvas's stand-in face for "微软雅黑": a copy of a CJK face whose line box is
the ideographic em box, 0.88 em above the baseline and 0.12 em below, as Microsoft YaHei centres
its glyphs. The metrics live in the file itself, so every engine draws the same line box, with or
without the CSS descriptors that override a face's metrics.

Usage: canvas-face.py SOURCE.otf TARGET.otf
"""
import sys

from fontTools.ttLib import TTFont

ASCENT = 0.88
DESCENT = 0.12
USE_TYPO_METRICS = 1 << 7


def main(source, target):
    font = TTFont(source, lazy=True)
    em = font["head"].unitsPerEm
    ascent, descent = round(ASCENT * em), round(DESCENT * em)
    hhea = font["hhea"]
    hhea.ascent, hhea.descent, hhea.lineGap = ascent, -descent, 0
    os2 = font["OS/2"]
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ascent, -descent, 0
    os2.usWinAscent, os2.usWinDescent = ascent, descent
    os2.fsSelection |= USE_TYPO_METRICS
    if os2.version < 4:
        os2.version = 4
    font.save(target)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
