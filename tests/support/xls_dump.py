"""Prints a workbook as an independent reader (xlrd) sees it.

    sheet NAME
    cell<TAB>cell...      one line per row, trailing empty cells left off
    ! r,c WHAT            any cell that is not text in the "@" format, any
                          filled column whose width does not fit its widest
                          text (CP950 bytes) within four characters

Run with /usr/bin/python3 (Debian's python3-xlrd 1.2.0).
"""
import sys

import xlrd


def width(text):
    return len(text.encode("cp950", errors="replace"))


def main(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    out = []
    for sheet in book.sheets():
        out.append("sheet " + sheet.name)
        problems = []
        widest = {}
        for r in range(sheet.nrows):
            cells = []
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    cells.append("")
                    continue
                fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
                if cell.ctype != xlrd.XL_CELL_TEXT or fmt != "@":
                    problems.append("! %d,%d type %d format %r" % (r + 1, c + 1, cell.ctype, fmt))
                text = cell.value if cell.ctype == xlrd.XL_CELL_TEXT else repr(cell.value)
                widest[c] = max(widest.get(c, 0), width(text))
                cells.append(text)
            while cells and cells[-1] == "":
                cells.pop()
            out.append("\t".join(cells))
        for c, w in sorted(widest.items()):
            info = sheet.colinfo_map.get(c)
            have = info.width if info else sheet.defcolwidth or 0
            if not info or have < w * 256 or have > (w + 4) * 256:
                problems.append("! column %d width %s for text of %d" % (c + 1, have, w))
        out.extend(problems)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
