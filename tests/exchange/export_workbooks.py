#!/usr/bin/python3
"""Workbooks for the export tests, made and read with openpyxl.

  export_workbooks.py template OUT      a styled template: header cells with
                                        font, fill and borders, column widths,
                                        merged cells, notes in rows 2-4 and
                                        beside the data, a second sheet with a
                                        chart of its data
  export_workbooks.py dump FILE         JSON: sheets, every cell of every sheet
                                        (value, type, style), widths, merges,
                                        charts, and a digest of every zip part
"""
import hashlib
import json
import sys
import zipfile

from openpyxl import Workbook, load_workbook
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side


def make_template(out):
    wb = Workbook()
    ws = wb.active
    ws.title = "Выгрузка"
    thin = Side(style="thin", color="FF0000")
    for col in range(1, 8):
        cell = ws.cell(row=1, column=col, value="Заголовок %d" % col)
        cell.font = Font(bold=True, color="FFFFFF")
        cell.fill = PatternFill("solid", fgColor="336699")
        cell.border = Border(left=thin, right=thin, top=thin, bottom=thin)
        cell.alignment = Alignment(wrap_text=True)
    ws.column_dimensions["A"].width = 31
    ws.column_dimensions["B"].width = 12.5
    ws.column_dimensions["C"].width = 44
    ws.row_dimensions[1].height = 30
    ws["A2"] = "Сведения о выданных документах"
    ws.merge_cells("A2:C2")
    ws["A3"] = "строка 3"
    ws["A4"] = 4
    # Beside the data columns, in a data row: must stay.
    ws["H5"] = "примечание"
    ws["H5"].font = Font(italic=True)
    # A styled cell that the export fills.
    ws["B6"].fill = PatternFill("solid", fgColor="FFFF00")

    data = wb.create_sheet("Итоги")
    data.append(["Группа", "Выдано"])
    for group, count in (("ТМ-21", 12), ("ЭС-22", 8), ("ПК-23", 15)):
        data.append([group, count])
    chart = BarChart()
    chart.title = "Выдано документов"
    chart.add_data(Reference(data, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    chart.set_categories(Reference(data, min_col=1, min_row=2, max_row=4))
    data.add_chart(chart, "D2")
    wb.save(out)


def rgb(color):
    value = color.rgb if color is not None else None
    return value if isinstance(value, str) else None


def style_of(cell):
    return {
        "bold": bool(cell.font.b),
        "italic": bool(cell.font.i),
        "color": rgb(cell.font.color),
        "fill": rgb(cell.fill.fgColor) if cell.fill.fill_type else None,
        "border": cell.border.left.style,
        "wrap": bool(cell.alignment.wrap_text),
        "format": cell.number_format,
    }


def dump(path):
    wb = load_workbook(path)
    result = {"sheets": wb.sheetnames, "active": wb.worksheets[0].title, "cells": {}, "widths": {},
              "heights": {}, "merges": {}, "charts": {}}
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None and not cell.has_style:
                    continue
                cells[cell.coordinate] = {"value": cell.value if not hasattr(cell.value, "isoformat")
                                          else cell.value.isoformat(),
                                          "type": cell.data_type, "style": style_of(cell)}
        result["cells"][ws.title] = cells
        result["widths"][ws.title] = {k: v.width for k, v in ws.column_dimensions.items() if v.width}
        result["heights"][ws.title] = {str(k): v.height for k, v in ws.row_dimensions.items() if v.height}
        result["merges"][ws.title] = sorted(str(r) for r in ws.merged_cells.ranges)
        result["charts"][ws.title] = len(ws._charts)
    with zipfile.ZipFile(path) as z:
        result["parts"] = {n: hashlib.sha1(z.read(n)).hexdigest() for n in z.namelist()}
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    if sys.argv[1] == "template":
        make_template(sys.argv[2])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit("unknown command")
