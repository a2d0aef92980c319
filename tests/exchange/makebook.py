# Makes a workbook in the shapes that producers write: makebook.py OUT [prefix] [date1904]
import sys, re, zipfile, datetime, openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.comments import Comment
from openpyxl.chart import BarChart, Reference
from openpyxl.worksheet.table import Table
from openpyxl.utils.datetime import CALENDAR_MAC_1904

out, flags = sys.argv[1], sys.argv[2:]
wb = openpyxl.Workbook()
if "date1904" in flags:
    wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws.title = "Данные"
for col, title in enumerate(["Фамилия", "Имя", "Число", "Объединено", None, "Ложь"], 1):
    c = ws.cell(1, col, title)
    c.font = Font(bold=True)
    c.fill = PatternFill("solid", fgColor="FFFF00")
ws.merge_cells("D1:E1")
ws.column_dimensions["A"].width = 31
ws.column_dimensions["B"].width = 17.5
ws.column_dimensions["L"].font = Font(italic=True)
ws["A2"] = "Иванов"; ws["A2"].comment = Comment("примечание", "автор")
ws["B2"] = "Пётр"; ws["C2"] = 1000000; ws["D2"] = 3.25; ws["E2"] = True; ws["F2"] = False
ws["G2"] = -42; ws["H2"] = 12345678901
ws["A3"] = datetime.date(2021, 3, 5)
ws["B3"] = datetime.datetime(2021, 3, 5, 14, 30)
ws["C3"] = 44260; ws["C3"].number_format = "dd.mm.yyyy"
ws["D3"] = 44260; ws["D3"].number_format = "mm-dd-yy"
ws["E3"] = 44260.75; ws["E3"].number_format = '[$-419]d mmmm yyyy "г." h:mm'
ws["F3"] = 12.5; ws["F3"].number_format = '0.00" дн."'
ws["G3"] = 7; ws["G3"].number_format = '[Red]0'
ws["H3"] = 0.5; ws["H3"].number_format = 'h:mm'
ws["A4"] = "=1+2"; ws["B4"] = '=A2&"!"'; ws["C4"] = "=C2>0"
ws["A5"] = "  пробелы  "; ws["B5"] = "a<b & c>d"; ws["C5"] = "строка1\nстрока2"
ws["A7"] = "RICHTEXT"; ws["B7"] = "INLINE"
ws["A8"] = "без r"; ws["B8"] = 5; ws["C8"] = "третья"
ws["D9"] = "D девять"; ws["E9"] = "E девять"
ws["A10"] = "Итог"; ws["A10"].font = Font(italic=True)
ws["J10"] = "Код"; ws["K10"] = "Имя"; ws["J11"] = "1"; ws["K11"] = "Анна"
ws.add_table(Table(displayName="Справочник", ref="J10:K11"))
chart = BarChart()
chart.add_data(Reference(ws, min_col=3, min_row=2, max_row=3))
ws.add_chart(chart, "M2")
ws2 = wb.create_sheet("Справка")
ws2["A1"] = "Другой лист"; ws2["B1"] = 7
wb.save(out)

z = zipfile.ZipFile(out)
order = [i.filename for i in z.infolist()]
parts = {name: z.read(name) for name in order}
z.close()
sheet = parts["xl/worksheets/sheet1.xml"].decode()
strings = []
def shared(m):
    ref, style, text = m.group(1), m.group(2), m.group(3)
    if text == "INLINE":
        return '<c r="%s"%s t="inlineStr"><is><t><![CDATA[Встроенная </c> строка]]></t></is></c>' % (ref, style)
    strings.append(text)
    return '<c r="%s"%s t="s"><v>%d</v></c>' % (ref, style, len(strings) - 1)
sheet = re.sub(r'<c r="([A-Z]+\d+)"((?: s="\d+")?) t="inlineStr"><is><t[^>]*>(.*?)</t></is></c>',
               shared, sheet, flags=re.S)
sheet = sheet.replace('<c r="A4"><f>1+2</f><v></v></c>', '<c r="A4"><f>1+2</f><v>3</v></c>')
sheet = sheet.replace('<c r="B4"><f>A2&amp;"!"</f><v></v></c>',
                      '<c r="B4" t="str"><f>A2&amp;"!"</f><v>Иванов!</v></c>')
sheet = sheet.replace('<c r="C4"><f>C2&gt;0</f><v></v></c>', '<c r="C4" t="b"><f>C2&gt;0</f><v>1</v></c>')
sheet = re.sub(r'<row r="8"([^>]*)>(.*?)</row>',
               lambda m: '<row%s>%s</row>' % (m.group(1), re.sub(r' r="[A-Z]+8"', '', m.group(2))), sheet)
sheet = re.sub(r'<row r="9"([^>]*)>(.*?)</row>',
               lambda m: '<row%s>%s</row>' % (m.group(1), m.group(2).replace(' r="E9"', '')), sheet)
sheet = sheet.replace('</worksheet>',
    '<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" '
    'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
    '<x14:conditionalFormattings/></ext></extLst></worksheet>')
rich = ('<si><r><rPr><b/></rPr><t>Жирный</t></r><r><t xml:space="preserve"> и обычный</t></r>'
        '<rPh sb="0" eb="1"><t>ФОНЕТИКА</t></rPh></si>')
sst = ''.join(rich if s == "RICHTEXT" else '<si><t xml:space="preserve">%s</t></si>' % s for s in strings)
sst = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
       '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
       % (len(strings), len(strings), sst))
if "prefix" in flags:
    main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    def prefixed(xml):
        xml = re.sub(r'<(/?)([A-Za-z][\w.-]*)(?=[\s/>])', r'<\1x:\2', xml)
        return xml.replace(main, main.replace("xmlns=", "xmlns:x="))
    sheet, sst = prefixed(sheet), prefixed(sst)
parts["xl/worksheets/sheet1.xml"] = sheet.encode()
def add_part(name, kind, data):
    """Adds a workbook part with its content type and relationship."""
    parts[name] = data
    order.append(name)
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(b'</Types>',
        b'<Override PartName="/%s" ContentType="application/vnd.openxmlformats-officedocument.'
        b'spreadsheetml.%s+xml"/></Types>' % (name.encode(), kind.encode()))
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(b'</Relationships>',
        b'<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        b'%s" Target="%s" Id="rId%s"/></Relationships>' % (kind.encode(), name[3:].encode(), kind.encode()))
add_part("xl/sharedStrings.xml", "sharedStrings", sst.encode())
# Excel's calculation chain of the three formulas.
add_part("xl/calcChain.xml", "calcChain", b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<calcChain '
    b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="A4" i="1"/><c r="B4"/><c r="C4"/></calcChain>')
def swap(name):
    return name.replace("sheet1.xml", "@").replace("sheet2.xml", "sheet1.xml").replace("@", "sheet2.xml")
parts["xl/_rels/workbook.xml.rels"] = swap(parts["xl/_rels/workbook.xml.rels"].decode()).encode()
parts = {swap(name) if name.startswith("xl/worksheets/") else name: data for name, data in parts.items()}
order = [swap(name) if name.startswith("xl/worksheets/") else name for name in order]
order.sort(key=lambda name: name != "xl/worksheets/sheet1.xml")
z = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
for name in order:
    z.writestr(name, parts[name])
z.close()
