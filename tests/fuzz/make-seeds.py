#!/usr/bin/env python3
"""Writes the small, valid inputs that start each fuzz target's corpus, using only the Python
standard library: flattened messages and settings files (docs/message-format.md), 'bits'
streams (docs/bitmap-format.md), PNG, GIF and SVG pictures. Run it from anywhere; it writes
into tests/fuzz/corpus/<target>/ beside it. The JPEG seeds are written by JpegTranslator
itself and kept as they are (see README.md)."""

import pathlib
import struct
import zlib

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


def fourcc(code):
    return struct.unpack(">I", code.encode("ascii"))[0]


def flatten(what, fields):
    """A flattened message; fields are (type code, name, [value bytes]) in their order."""
    body = bytearray()
    for type_code, name, values in fields:
        name = name.encode("utf-8")
        body += struct.pack("<III", fourcc(type_code), len(name), len(values)) + name
        for value in values:
            body += struct.pack("<I", len(value)) + value
    header = b"VMSG" + struct.pack("<IIII", 1, fourcc(what), 20 + len(body), len(fields))
    return header + bytes(body)


def text(value):
    return value.encode("utf-8") + b"\0"


def int32(value):
    return struct.pack("<i", value)


def real(value):
    return struct.pack("<f", value)


def boolean(value):
    return b"\1" if value else b"\0"


def message_seeds():
    # The example of docs/message-format.md.
    yield "example.msg", flatten("ABCD", [("LONG", "n", [int32(0x01020304)]),
                                          ("CSTR", "s", [text("hi")])])
    # Every type with a fixed size or a form the reader checks, some with several values.
    yield "every-type.msg", flatten("tYPE", [
        ("BOOL", "bool", [b"\0", b"\1"]),
        ("BYTE", "int8", [b"\x80"]),
        ("SHRT", "int16", [struct.pack("<h", -2)]),
        ("LONG", "int32", [int32(-1), int32(7), int32(1 << 30)]),
        ("ULNG", "uint32", [struct.pack("<I", 0xFFFFFFFF)]),
        ("LLNG", "int64", [struct.pack("<q", -(1 << 40))]),
        ("FLOT", "float", [real(0.5), real(float("inf"))]),
        ("DBLE", "double", [struct.pack("<d", 1e300)]),
        ("BPNT", "point", [struct.pack("<ff", 3, -4)]),
        ("RECT", "rect", [struct.pack("<ffff", 0, 0, 63, 63)]),
        ("MSNG", "messenger", [struct.pack("<iii", 1, 2, 3)]),
        ("CSTR", "strings", [text(""), text("un texte accentu\u00e9")]),
        ("RREF", "refs", [text("/boot/home/Desktop")]),
        ("RAWT", "raw", [b"", b"\xff\x00\xfe"]),
    ])
    # Messages inside messages, which the reader checks only when they are asked for.
    inner = flatten("innr", [("CSTR", "name", [text("inside")])])
    middle = flatten("midl", [("MSGG", "inner", [inner, inner]), ("LONG", "depth", [int32(2)])])
    yield "nested.msg", flatten("outr", [("MSGG", "middle", [middle])])
    yield "empty.msg", flatten("\0\0\0\0", [])


def settings_fields(icons, count=None):
    """The fields in the order the dock writes them when it quits."""
    fields = [
        ("LONG", "icon_size", [int32(50)]),
        ("LONG", "icon_expanded_size", [int32(75)]),
        ("LONG", "distance", [int32(150)]),
        ("FLOT", "ratio", [real(0.5)]),
        ("FLOT", "text_size", [real(20)]),
        ("BOOL", "front_window", [boolean(True)]),
        ("LONG", "text_feel", [int32(1)]),
        ("CSTR", "derniers_raccourcis", [text("/boot/home/")]),
        ("CSTR", "derniers_icones", [text("/boot/home/config/settings/VELMora")]),
        ("LONG", "icon_number", [int32(len(icons) if count is None else count)]),
    ]
    transparency = []
    for index, (target, picture, prefs, trash) in enumerate(icons):
        fields += [("CSTR", f"shortcut_{index}", [text(target)]),
                   ("CSTR", f"icon_{index}", [text(picture)])]
        if not transparency:
            fields.append(("BOOL", "transparency", transparency))
        transparency.append(boolean(True))
        fields += [("BOOL", f"pref_{index}", [boolean(prefs)]),
                   ("BOOL", f"trash_{index}", [boolean(trash)])]
    return fields


def settings_seeds():
    icons = [
        ("/boot/home", "/boot/home/config/settings/VELMora/icons/1", False, False),
        ("/boot/preferences", "/boot/home/config/settings/VELMora/icons/2", True, False),
        ("/boot/home/Desktop/Trash", "/boot/home/config/settings/VELMora/icons/3", False, True),
    ]
    yield "three-icons.settings", flatten("\0\0\0\0", settings_fields(icons))
    yield "no-icons.settings", flatten("\0\0\0\0", settings_fields([]))
    # What a hand-edited or damaged file may hold: a count far above the entries, indexes
    # spelled in ways the writer never does, an entry without its picture, values of the
    # wrong type, and the entries out of order.
    odd = [
        ("LONG", "icon_number", [int32(2147483647)]),
        ("CSTR", "shortcut_7", [text("/boot/home/seven")]),
        ("CSTR", "icon_7", [text("/boot/home/seven.png")]),
        ("CSTR", "shortcut_01", [text("/boot/home/leading-zero")]),
        ("CSTR", "icon_01", [text("/boot/home/leading-zero.png")]),
        ("CSTR", "shortcut_+2", [text("/boot/home/signed")]),
        ("CSTR", "shortcut_3", [text("/boot/home/no-picture")]),
        ("LONG", "shortcut_4", [int32(4)]),
        ("CSTR", "icon_4", [text("/boot/home/wrong-type.png")]),
        ("CSTR", "shortcut_0", [text("/boot/home/zero")]),
        ("CSTR", "icon_0", [text("/boot/home/zero.png")]),
        ("BOOL", "trash_0", [boolean(True)]),
        ("FLOT", "icon_size", [real(40)]),
        ("LONG", "text_feel", [int32(-5)]),
    ]
    yield "odd-entries.settings", flatten("\0\0\0\0", odd)


def bits(left, top, right, bottom, row_bytes, space, rows):
    """A 'bits' stream: its big-endian header, then the rows, each padded to row_bytes."""
    data = b"".join(row.ljust(row_bytes, b"\0") for row in rows)
    header = b"bits" + struct.pack(">ffffIII", left, top, right, bottom, row_bytes, space,
                                   len(data))
    return header + data


def bits_seeds():
    rgba = [bytes((x * 60, y * 80, 255 - x * 60, 128 + x * 30)) * 1 for y in range(3)
            for x in range(4)]
    yield "rgba32.bits", bits(0, 0, 3, 2, 16, 0x2008,
                              [b"".join(rgba[y * 4:(y + 1) * 4]) for y in range(3)])
    yield "rgb32-offset.bits", bits(10, -4, 11, -3, 8, 0x0008,
                                    [b"\x10\x20\x30\x00\x40\x50\x60\x00"] * 2)
    yield "cmap8-padded.bits", bits(0, 0, 4, 1, 8, 0x0004,
                                    [bytes(range(5)), bytes((255, 0, 63, 127, 200))])
    yield "gray8.bits", bits(0, 0, 2, 2, 3, 0x0002, [bytes((0, 128, 255))] * 3)
    yield "gray1.bits", bits(0, 0, 8, 1, 4, 0x0001, [b"\xaa\x80", b"\x55\x00"])


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def png(width, height, depth, colour_type, pixels, extra=(), interlaced=False):
    """A PNG of the given samples: pixels[y][x] is a tuple of channel values. Rows use the
    filter that predicts nothing, or the one that predicts from the left for variety."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]

    def pack_row(row, filter_type):
        bits = []
        for pixel in row:
            for sample in pixel:
                bits.append(sample)
        if depth == 16:
            raw = b"".join(struct.pack(">H", sample) for sample in bits)
        elif depth == 8:
            raw = bytes(bits)
        else:
            value = 0
            count = 0
            out = bytearray()
            for sample in bits:
                value = (value << depth) | sample
                count += depth
                if count == 8:
                    out.append(value)
                    value = count = 0
            if count:
                out.append(value << (8 - count))
            raw = bytes(out)
        if filter_type == 1:
            step = max(1, channels * depth // 8)
            raw = bytes((raw[i] - (raw[i - step] if i >= step else 0)) & 0xFF
                        for i in range(len(raw)))
        return bytes([filter_type]) + raw

    if interlaced:
        scan = b""
        for x0, y0, dx, dy in ADAM7:
            rows = [[pixels[y][x] for x in range(x0, width, dx)] for y in range(y0, height, dy)]
            if rows and rows[0]:
                scan += b"".join(pack_row(row, 0) for row in rows)
    else:
        scan = b"".join(pack_row(row, y % 2) for y, row in enumerate(pixels))
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, int(interlaced))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            b"".join(png_chunk(kind, data) for kind, data in extra) +
            png_chunk(b"IDAT", zlib.compress(scan, 9)) + png_chunk(b"IEND", b""))


def png_seeds():
    yield "rgba8.png", png(8, 8, 8, 6, [[(x * 32, y * 32, 128, 255 - x * y * 4) for x in range(8)]
                                        for y in range(8)])
    palette = b"".join(bytes(c) for c in ((0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)))
    yield "palette-trns.png", png(10, 6, 4, 3, [[((x + y) % 4,) for x in range(10)]
                                                for y in range(6)],
                                  extra=[(b"PLTE", palette), (b"tRNS", b"\x00\x80")])
    yield "grey16-gamma.png", png(5, 5, 16, 0, [[(x * 13000 + y,) for x in range(5)]
                                                for y in range(5)],
                                  extra=[(b"gAMA", struct.pack(">I", 45455))])
    yield "grey-alpha-interlaced.png", png(11, 9, 8, 4,
                                           [[(x * 20, 255 - y * 25) for x in range(11)]
                                            for y in range(9)], interlaced=True)
    yield "grey1-trns-text.png", png(9, 3, 1, 0, [[((x + y) % 2,) for x in range(9)]
                                                 for y in range(3)],
                                    extra=[(b"tRNS", b"\x00\x01"),
                                           (b"tEXt", b"Comment\0a seed for the fuzzer")])
    yield "rgb8-trns.png", png(6, 4, 8, 2, [[(x * 40, 200, y * 60) for x in range(6)]
                                            for y in range(4)],
                               extra=[(b"tRNS", struct.pack(">HHH", 0, 200, 0))])


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds:
        (folder / name).write_bytes(data)


# X pixmaps: XPM 3 with every colour form and two characters a pixel, and XPM 2.
XPM_SEEDS = {
    "colours.xpm": "/* XPM */\nstatic char *colours[] = {\n\"4 2 4 2\",\n\"  \tc None\",\n"
                   "\".. c #f00\",\n\"+. c #0000ffff0000\",\n\"@. s mask c Navy Blue g gray50\",\n"
                   "\"  ..+.@.\",\n\"@.+...  \"};\n",
    "xpm2.xpm": "! XPM2\n3 1 2 1\na c red\nb c #00f\naba\n",
}

def main():
    write("FuzzUnflatten", message_seeds())
    write("FuzzSettings", settings_seeds())
    write("FuzzBits", bits_seeds())
    write("FuzzPng", png_seeds())
    write("FuzzGif", gif_seeds())
    write("FuzzSvg", ((name, svg.encode("utf-8")) for name, svg in SVG_SEEDS.items()))
    write("FuzzXpm", ((name, xpm.encode("ascii")) for name, xpm in XPM_SEEDS.items()))


if __name__ == "__main__":
    main()
