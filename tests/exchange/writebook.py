# Writes the cells of a JSON object into the first sheet of a new workbook:
# writebook.py OUT JSON. A value is a text, a number, or
# {"date": "yyyy-mm-dd", "format": "number format"}. Texts become shared
# strings, but for the cells listed under "inline".
import sys, json, re, zipfile, datetime, openpyxl

out, book = sys.argv[1], json.loads(sys.argv[2])
wb = openpyxl.Workbook()
ws = wb.active
for ref, value in book["cells"].items():
    if isinstance(value, dict):
        ws[ref] = datetime.date.fromisoformat(value["date"])
        ws[ref].number_format = value["format"]
    else:
        ws[ref] = value
wb.save(out)

z = zipfile.ZipFile(out)
parts = [(i.filename, z.read(i.filename)) for i in z.infolist()]
z.close()
strings = []
def shared(m):
    if m.group(1) in book.get("inline", []):
        return m.group(0)
    strings.append(m.group(3))
    return '<c r="%s"%s t="s"><v>%d</v></c>' % (m.group(1), m.group(2), len(strings) - 1)
z = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
for name, data in parts:
    if name == "xl/worksheets/sheet1.xml":
        data = re.sub(r'<c r="([A-Z]+\d+)"((?: s="\d+")?) t="inlineStr"><is><t[^>]*>(.*?)</t></is></c>',
                      shared, data.decode(), flags=re.S).encode()
    elif name == "[Content_Types].xml":
        data = data.replace(b'</Types>', b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                            b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    elif name == "xl/_rels/workbook.xml.rels":
        data = data.replace(b'</Relationships>', b'<Relationship Type="http://schemas.openxmlformats.org/'
                            b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml" '
                            b'Id="rIdS"/></Relationships>')
    z.writestr(name, data)
z.writestr("xl/sharedStrings.xml", '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">%s</sst>'
           % "".join('<si><t xml:space="preserve">%s</t></si>' % s for s in strings))
z.close()
