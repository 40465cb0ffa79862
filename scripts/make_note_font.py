#!/usr/bin/python3
"""Builds the staff view's music font QVSNOTE.TTR (face "QvsNote") from the Emmentaler font of
Debian's lilypond-fonts (SIL Open Font License 1.1). The family name is our own: the licence
reserves the source's names.

    make_note_font.py OUTPUT_DIR [SOURCE.otf]

Writes OUTPUT_DIR/QVSNOTE.TTR and OUTPUT_DIR/QVSNOTE-OFL.txt."""
import glob
import os
import sys

import fontforge
import psMat

# Character code -> glyph of the source font.
MAP = {
    'q': 'noteheads.s2', 'h': 'noteheads.s1', 'w': 'noteheads.s0',
    '&': 'clefs.G', '?': 'clefs.F', 'B': 'clefs.C',
    'r': 'rests.2', 's': 'rests.3', 't': 'rests.4', 'u': 'rests.5',
    'c': 'flags.u3', 'e': 'flags.u4', 'j': 'flags.u5',
    'd': 'flags.d3', 'f': 'flags.d4', 'l': 'flags.d5',
    '#': 'accidentals.sharp', 'b': 'accidentals.flat', 'n': 'accidentals.natural',
    'a': 'accidentals.flatflat', '!': 'accidentals.doublesharp',
    'P': 'pedal.Ped', '*': 'pedal.*',
}
DIGITS = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine']
# Clefs with a small 8 below them.
OCTAVE_CLEFS = {'O': 'clefs.G', '@': 'clefs.F'}
# The black note head is 8219 units wide at a 32000-unit em.
HEAD_WIDTH_PER_EM = 8219 / 32000


def find_source():
    found = sorted(glob.glob('/usr/share/lilypond/*/fonts/otf/emmentaler-20.otf'))
    if not found:
        sys.exit('make_note_font: no emmentaler-20.otf (package lilypond-fonts)')
    return found[-1]


def licence_text():
    # The OFL paragraph of the package's copyright file.
    path = '/usr/share/doc/lilypond-fonts/copyright'
    lines = open(path, encoding='utf-8').read().splitlines()
    body = []
    for i, line in enumerate(lines):
        if line.startswith('License: OFL-1.1'):
            text = []
            for more in lines[i + 1:]:
                if not more.startswith(' '):
                    break
                text.append('' if more.strip() == '.' else more[1:])
            if text:
                body = text
    if not body:
        sys.exit('make_note_font: no licence text in ' + path)
    body = '\n'.join(body)
    head = ('QVSNOTE.TTR (family "QvsNote") is a modified version of the Emmentaler font\n'
            'of LilyPond (c) 1996-2017 The LilyPond authors, distributed by Debian in\n'
            'the package lilypond-fonts. Glyphs were selected, re-encoded, scaled and\n'
            'combined; the Reserved Font Names "Emmentaler" and "Feta" are not used.\n\n')
    return head + 'SIL Open Font License 1.1\n\n' + body + '\n'


def copy_glyph(src, dst_font, code, name, transform=None):
    src.selection.select(name)
    src.copy()
    dst_font.selection.select(('unicode',), ord(code))
    dst_font.paste()
    g = dst_font[ord(code)]
    g.glyphname = 'kv_%04x' % ord(code)
    if transform is not None:
        g.transform(transform)
    return g


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    source = sys.argv[2] if len(sys.argv) > 2 else find_source()
    src = fontforge.open(source)
    font = fontforge.font()
    font.em = src.em
    font.encoding = 'UnicodeBmp'
    font.fontname = 'QvsNote'
    font.familyname = 'QvsNote'
    font.fullname = 'QvsNote'
    font.weight = 'Regular'
    font.copyright = 'Based on Emmentaler, (c) The LilyPond authors; SIL Open Font License 1.1'
    font.version = '1.0'

    for code, name in MAP.items():
        copy_glyph(src, font, code, name)
    # Digits centred on the baseline: a time signature number is placed by its middle.
    for i, name in enumerate(DIGITS):
        bb = src[name].boundingBox()
        copy_glyph(src, font, chr(ord('0') + i), name, psMat.translate(0, -(bb[1] + bb[3]) / 2))
    eight = src['eight'].boundingBox()
    for code, name in OCTAVE_CLEFS.items():
        g = copy_glyph(src, font, code, name)
        cb = g.boundingBox()
        layer = src['eight'].foreground.dup()
        scale = 0.45
        gap = (cb[3] - cb[1]) * 0.03
        layer.transform(psMat.compose(psMat.scale(scale), psMat.translate(
            (cb[0] + cb[2]) / 2 - (eight[0] + eight[2]) / 2 * scale, cb[1] - gap - eight[3] * scale)))
        g.foreground += layer

    # Scale everything so that the black note head has its width per em.
    head = font[ord('q')].boundingBox()
    factor = HEAD_WIDTH_PER_EM * font.em / (head[2] - head[0])
    font.selection.all()
    font.transform(psMat.scale(factor))
    font.round()
    # The cell covers every glyph, so that text drawn in its cell is never cut off.
    top = max(g.boundingBox()[3] for g in font.glyphs())
    bottom = min(g.boundingBox()[1] for g in font.glyphs())
    ascent, descent = int(top) + 1, int(-bottom) + 1
    font.os2_winascent_add = font.os2_windescent_add = False
    font.os2_typoascent_add = font.os2_typodescent_add = False
    font.hhea_ascent_add = font.hhea_descent_add = False
    font.os2_winascent = font.os2_typoascent = font.hhea_ascent = ascent
    font.os2_windescent = descent
    font.os2_typodescent = font.hhea_descent = -descent
    font.os2_typolinegap = font.hhea_linegap = 0
    for g in font.glyphs():
        g.removeOverlap()
        g.correctDirection()

    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, 'QVSNOTE.TTR')
    temp = target + '.tmp.ttf'
    font.generate(temp, flags=('opentype',))
    os.replace(temp, target)
    with open(os.path.join(out_dir, 'QVSNOTE-OFL.txt'), 'w', encoding='utf-8') as f:
        f.write(licence_text())


if __name__ == '__main__':
    main()
