#!/usr/bin/env python3
"""Writes the small, valid GIF and SVG files that start the fuzzing corpus of the picture
translators, using only the Python standard library. Run it from anywhere; it writes into
tests/fuzz/corpus/ beside it. The JPEG seeds are written by JpegTranslator itself and kept
as they are (see README.md)."""

import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def lzw_compress(indices, min_code_size):
    """GIF's variable-width LZW, least significant bit first, as a GIF decoder reads it."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    bit_count = 0

    def emit(code, width):
        nonlocal bits, bit_count
        bits |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            bit_count -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    run = ()
    for index in indices:
        longer = run + (index,)
        if longer in table:
            run = longer
            continue
        emit(table[run], width)
        if next_code < 4096:
            table[longer] = next_code
            next_code += 1
            # The decoder learns each entry one code later, and widens its codes once the
            # entry it would add next no longer fits.
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        run = (index,)
    if run:
        emit(table[run], width)
    emit(end, width)
    if bit_count:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for at in range(0, len(data), 255):
        chunk = data[at : at + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def colour_table(colours):
    """The colours padded to a power of two of at least 2, and the size field for it."""
    size = 2
    while size < len(colours):
        size *= 2
    padded = list(colours) + [(0, 0, 0)] * (size - len(colours))
    return b"".join(bytes(c) for c in padded), size.bit_length() - 2


def graphic_control(transparent=None, delay=0):
    flags = 1 if transparent is not None else 0
    return b"\x21\xf9\x04" + struct.pack("<BHB", flags, delay, transparent or 0) + b"\x00"


def image(left, top, width, height, rows, local=None, interlaced=False, min_code_size=None):
    """An image descriptor and its data; rows are colour indices, top to bottom."""
    flags = 0x40 if interlaced else 0
    table = b""
    if local is not None:
        table, size_field = colour_table(local)
        flags |= 0x80 | size_field
    order = range(height)
    if interlaced:
        order = [y for first, step in ((0, 8), (4, 8), (2, 4), (1, 2))
                 for y in range(first, height, step)]
    indices = [index for y in order for index in rows[y]]
    if min_code_size is None:
        min_code_size = max(2, max(indices).bit_length())
    data = lzw_compress(indices, min_code_size)
    return (b"\x2c" + struct.pack("<HHHHB", left, top, width, height, flags) + table +
            bytes([min_code_size]) + sub_blocks(data))


def gif(version, width, height, colours, blocks):
    header = b"GIF" + version + struct.pack("<HH", width, height)
    if colours is None:
        return header + b"\x00\x00\x00" + b"".join(blocks) + b"\x3b"
    table, size_field = colour_table(colours)
    return header + bytes([0xF0 | size_field, 0, 0]) + table + b"".join(blocks) + b"\x3b"


def gif_seeds():
    # A small picture with a transparent colour.
    checks = [[(x + y) % 4 for x in range(8)] for y in range(8)]
    yield "transparent.gif", gif(b"89a", 8, 8,
                                 [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)],
                                 [graphic_control(transparent=3), image(0, 0, 8, 8, checks)])

    # Two frames, looping, the first interlaced with colours of its own at an offset on a
    # larger screen.
    stripes = [[(x // 2 + y) % 6 for x in range(10)] for y in range(12)]
    frame = [[(x * y) % 3 for x in range(4)] for y in range(4)]
    loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    comment = b"\x21\xfe" + sub_blocks(b"a seed for the fuzzer")
    yield "animated.gif", gif(b"89a", 16, 16, [(0, 0, 0), (255, 255, 255), (128, 128, 128)], [
        loop, comment,
        graphic_control(transparent=0, delay=10),
        image(3, 2, 10, 12, stripes, interlaced=True,
              local=[(255, 0, 0), (255, 128, 0), (255, 255, 0), (0, 255, 0), (0, 0, 255),
                     (128, 0, 255)]),
        graphic_control(delay=10),
        image(0, 0, 4, 4, frame),
    ])

    # The older version, black and white, with no extension at all.
    bars = [[(x // 3) % 2 for x in range(16)] for _ in range(4)]
    yield "plain87a.gif", gif(b"87a", 16, 4, [(0, 0, 0), (255, 255, 255)],
                              [image(0, 0, 16, 4, bars)])


SVG_SEEDS = {
    "sized.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">\
<rect width="40" height="20" fill="#ff0000"/></svg>
""",
    "viewbox.svg": """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 50">
  <defs>
    <linearGradient id="fade" x1="0" x2="1">
      <stop offset="0" stop-color="#2060c0"/>
      <stop offset="1" stop-color="#2060c0" stop-opacity="0"/>
    </linearGradient>
  </defs>
  <rect width="100" height="50" rx="8" fill="url(#fade)"/>
  <g transform="translate(70 25) rotate(30)" opacity="0.8">
    <circle r="15" fill="#f0c020" stroke="#604000" stroke-width="2"/>
    <path d="M -8 0 L 0 -8 L 8 0 Q 0 12 -8 0 Z" fill="#ffffff"/>
  </g>
</svg>
""",
    "prologue.svg": """<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!-- A document with everything that may come before its root. -->
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN"
  "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="12mm" height="8mm" viewBox="0 0 60 40">
  <defs><polygon id="star" points="10,1 13,8 20,8 14,12 16,19 10,15 4,19 6,12 0,8 7,8"/></defs>
  <use xlink:href="#star" fill="#c03030"/>
  <use xlink:href="#star" x="30" y="15" fill="none" stroke="#3030c0" stroke-dasharray="2 1"/>
  <polyline points="0,39 20,30 40,36 60,20" fill="none" stroke="#208020" stroke-width="1.5"/>
</svg>
""",
}


def main():
    (CORPUS / "gif").mkdir(parents=True, exist_ok=True)
    (CORPUS / "svg").mkdir(parents=True, exist_ok=True)
    for name, data in gif_seeds():
        (CORPUS / "gif" / name).write_bytes(data)
    for name, text in SVG_SEEDS.items():
        (CORPUS / "svg" / name).write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
