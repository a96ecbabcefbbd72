#!/usr/bin/python3
"""Reads a workbook with an independent reader and prints what it holds.

.xls files are read with xlrd (formatting_info=True), .xlsx files with
openpyxl. Both print the same line format, so that one expectation fits
either file:

  sheets <count> <first sheet name as JSON>
  col <0-based column> width <1/256 characters> hidden <0|1>
  row <0-based row> height <twips> custom <0|1>
  cell <row> <col> text=<JSON or null> font=<name>|<points>|<b><i> fill=<fill>

<fill> is "none" or "<RRGGBB>/<pattern colour>", the pattern colour being
"auto" or an RRGGBB. Rows, columns and cells come in order. Any warning of
the reader is printed as "warning ..." (the tests expect none). For .xls the
shared-string index (EXTSST) is also checked against the strings' real
positions and reported as "extsst ok" or "extsst bad ...".
"""
import io
import json
import re
import struct
import sys


def text_json(value):
    return "null" if value is None else json.dumps(value, ensure_ascii=False)


def style(bold, italic):
    return ("b" if bold else "-") + ("i" if italic else "-")


def check_extsst(stream):
    """Walks the BIFF records of the globals and compares EXTSST with the
    absolute offsets of the strings it indexes."""
    pos = 0
    sst_parts = []
    extsst = None
    in_sst = False
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        data_pos = pos + 4
        if rid == 0x00FC:
            in_sst = True
            sst_parts.append((pos, stream[data_pos:data_pos + size]))
        elif rid == 0x003C and in_sst:
            sst_parts.append((pos, stream[data_pos:data_pos + size]))
        else:
            in_sst = False
            if rid == 0x00FF:
                extsst = stream[data_pos:data_pos + size]
            if rid == 0x000A:
                break
        pos = data_pos + size
    if not sst_parts or extsst is None:
        return "extsst missing"
    # Positions of every string header, walking the parts.
    unique = struct.unpack_from("<I", sst_parts[0][1], 4)[0]
    starts = []
    part, off = 0, 8
    for _ in range(unique):
        rec_pos, data = sst_parts[part]
        if off >= len(data):
            part, off = part + 1, 0
            rec_pos, data = sst_parts[part]
        starts.append((rec_pos + 4 + off, 4 + off))
        count = struct.unpack_from("<H", data, off)[0]
        flags = data[off + 2]
        off += 3
        remaining = count
        width = 2 if flags & 1 else 1
        while True:
            fit = (len(data) - off) // width
            take = min(fit, remaining)
            off += take * width
            remaining -= take
            if remaining == 0:
                break
            part, off = part + 1, 0
            rec_pos, data = sst_parts[part]
            width = 2 if data[0] & 1 else 1
            off = 1
    bucket = struct.unpack_from("<H", extsst, 0)[0]
    entries = [struct.unpack_from("<IH", extsst, 2 + 8 * i) for i in range((len(extsst) - 2) // 8)]
    expected = [starts[i] for i in range(0, unique, bucket)]
    if entries != expected:
        return "extsst bad %r != %r" % (entries[:4], expected[:4])
    return "extsst ok"


def dump_xls(path, out):
    import xlrd
    from xlrd import compdoc
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log)
    for line in log.getvalue().splitlines():
        if line.strip():
            out.append("warning " + line.strip())
    sheet = book.sheet_by_index(0)
    out.append("sheets %d %s" % (book.nsheets, text_json(sheet.name)))
    for c in sorted(sheet.colinfo_map):
        info = sheet.colinfo_map[c]
        out.append("col %d width %d hidden %d" % (c, info.width, info.hidden))
    for r in sorted(sheet.rowinfo_map):
        info = sheet.rowinfo_map[r]
        out.append("row %d height %d custom %d" % (r, info.height, 0 if info.has_default_height else 1))

    def rgb(index):
        colour = book.colour_map.get(index)
        return "%02X%02X%02X" % colour if colour else "auto"

    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            bg = xf.background
            fill = "none"
            if bg.fill_pattern == 1:
                back = "auto" if bg.background_colour_index == 64 else rgb(bg.background_colour_index)
                fill = "%s/%s" % (rgb(bg.pattern_colour_index), back)
            value = cell.value if cell.ctype == xlrd.XL_CELL_TEXT else None
            out.append("cell %d %d text=%s font=%s|%s|%s fill=%s" % (
                r, c, text_json(value), font.name, font.height / 20.0,
                style(font.bold, font.italic), fill))
    with open(path, "rb") as f:
        doc = compdoc.CompDoc(f.read(), logfile=log)
    out.append(check_extsst(doc.get_named_stream("Workbook")))


ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decode_ooxml(text):
    return None if text is None else ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def dump_xlsx(path, out):
    import warnings
    import openpyxl
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        book = openpyxl.load_workbook(path)
    for w in caught:
        out.append("warning " + str(w.message))
    sheet = book.worksheets[0]
    out.append("sheets %d %s" % (len(book.worksheets), text_json(sheet.title)))
    cols = []
    for letter, dim in sheet.column_dimensions.items():
        idx = openpyxl.utils.column_index_from_string(letter) - 1
        cols.append((idx, int(round((dim.width or 0) * 256)), 1 if dim.hidden else 0))
    for idx, width, hidden in sorted(cols):
        out.append("col %d width %d hidden %d" % (idx, width, hidden))
    for r in sorted(sheet.row_dimensions):
        dim = sheet.row_dimensions[r]
        if dim.ht is None:
            continue
        out.append("row %d height %d custom %d" % (r - 1, int(round(dim.ht * 20)), 1 if dim.customHeight else 0))

    def colour(c):
        if c is None:
            return "auto"
        if c.type == "indexed" and c.indexed == 64:
            return "auto"
        if c.type == "rgb":
            return c.rgb[-6:]
        return "%s:%s" % (c.type, c.value)

    for (r, c) in sorted(sheet._cells):
        cell = sheet._cells[(r, c)]
        font = cell.font
        fill = "none"
        if cell.fill is not None and cell.fill.fill_type == "solid":
            fill = "%s/%s" % (colour(cell.fill.fgColor), colour(cell.fill.bgColor))
        size = float(font.sz) if font.sz is not None else None
        out.append("cell %d %d text=%s font=%s|%s|%s fill=%s" % (
            r - 1, c - 1, text_json(decode_ooxml(cell.value)), font.name, size,
            style(font.b, font.i), fill))


def main():
    path = sys.argv[1]
    out = []
    if path.lower().endswith(".xlsx"):
        dump_xlsx(path, out)
    else:
        dump_xls(path, out)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
