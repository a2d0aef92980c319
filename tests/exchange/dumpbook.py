# Prints as JSON what openpyxl reads in a workbook: dumpbook.py PATH
import sys, json, datetime, hashlib, zipfile, openpyxl
path = sys.argv[1]
wb = openpyxl.load_workbook(path, data_only=True)
ws = wb.worksheets[0]
cells, styles = {}, {}
for row in ws.iter_rows():
    for c in row:
        v = c.value
        if c.has_style:
            styles[c.coordinate] = [bool(c.font.b), bool(c.font.i),
                                    c.fill.fgColor.rgb if c.fill.fill_type else None, c.number_format]
        if v is None:
            continue
        if isinstance(v, bool): t = "bool"
        elif isinstance(v, int): t = "int"
        elif isinstance(v, float): t = "float"
        elif isinstance(v, datetime.datetime): t, v = "datetime", v.isoformat()
        elif isinstance(v, datetime.date): t, v = "date", v.isoformat()
        elif isinstance(v, datetime.time): t, v = "time", v.isoformat()
        else: t, v = "str", str(v)
        cells[c.coordinate] = [t, v]
second = wb.worksheets[1] if len(wb.worksheets) > 1 else None
meta = {
    "sheets": wb.sheetnames,
    "widths": {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth},
    "merged": sorted(str(r) for r in ws.merged_cells.ranges),
    "charts": len(ws._charts),
    "tables": sorted(ws.tables.keys()),
    "comment": ws["A2"].comment.text if ws["A2"].comment else None,
    "second": [second["A1"].value, second["B1"].value] if second else None,
}
z = zipfile.ZipFile(path)
parts = [[i.filename, hashlib.sha1(z.read(i.filename)).hexdigest()] for i in z.infolist()]
sheetXml = ""
if "xl/worksheets/sheet2.xml" in z.namelist():
    sheetXml = z.read("xl/worksheets/sheet2.xml").decode()
calcChainNamed = any(b"calcChain" in z.read(name)
                     for name in ("[Content_Types].xml", "xl/_rels/workbook.xml.rels"))
print(json.dumps({"calcChainNamed": calcChainNamed, "cells": cells, "styles": styles, "meta": meta, "parts": parts,
                  "maxRow": ws.max_row, "maxColumn": ws.max_column, "sheetXml": sheetXml}))
