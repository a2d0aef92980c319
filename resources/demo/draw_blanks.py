#!/usr/bin/python3
"""Draws the sample blanks of the demo program folder: generic pictures of a
diploma and its supplement (not an official form) and, from the same box
positions, the SQL of their blanks rows with a layout whose items sit on the
boxes. Run with Debian's python3 (python3-pil):

    draw_blanks.py OUTPUT_FOLDER > blanks.sql
"""
import json
import os
import sys

from PIL import Image, ImageDraw, ImageFont

DPI = 150
PX_PER_MM_SCENE = 3.7795  # the blank scene: 96 dpi
FONTS = "/usr/share/fonts/truetype/liberation"
PAPER = (0xFB, 0xF7, 0xEC)
INK = (0x2B, 0x3A, 0x67)
LINE = (0x9A, 0xA5, 0xC4)
GUILLOCHE = (0xE6, 0xE0, 0xCF)


def mm(v):
    return int(round(v * DPI / 25.4))


def font(size_pt, bold=False):
    name = "LiberationSerif-Bold.ttf" if bold else "LiberationSerif-Regular.ttf"
    return ImageFont.truetype(os.path.join(FONTS, name), int(size_pt * DPI / 72))


class Blank:
    def __init__(self, width_mm, height_mm):
        self.w, self.h = width_mm, height_mm
        self.img = Image.new("RGB", (mm(width_mm), mm(height_mm)), PAPER)
        self.d = ImageDraw.Draw(self.img)
        self.items = []
        for i in range(0, int(height_mm), 4):  # a faint background pattern
            self.d.line([(0, mm(i)), (mm(width_mm), mm(i + 2))], fill=GUILLOCHE, width=1)
        self.d.rectangle([mm(4), mm(4), mm(width_mm - 4), mm(height_mm - 4)], outline=INK, width=mm(0.8))
        self.d.rectangle([mm(6), mm(6), mm(width_mm - 6), mm(height_mm - 6)], outline=LINE, width=mm(0.3))

    def text(self, x, y, s, size=10, bold=False, centre_width=None):
        f = font(size, bold)
        if centre_width is not None:
            tw = self.d.textlength(s, font=f)
            self.d.text((mm(x) + (mm(centre_width) - tw) / 2, mm(y)), s, font=f, fill=INK)
        else:
            self.d.text((mm(x), mm(y)), s, font=f, fill=INK)

    def box(self, x, y, w, h, label=None):
        """A field of the pre-printed form: a line to write on, with its caption below."""
        self.d.line([(mm(x), mm(y + h)), (mm(x + w), mm(y + h))], fill=LINE, width=mm(0.3))
        if label:
            f = font(6)
            tw = self.d.textlength(label, font=f)
            self.d.text((mm(x) + (mm(w) - tw) / 2, mm(y + h + 0.5)), label, font=f, fill=LINE)

    def item(self, kind, value, x, y, w, h, size=11, h_align=2, v_align=2, **extra):
        field = {
            "type": kind, "value": value,
            "pos_x": round(x * PX_PER_MM_SCENE, 2), "pos_y": round(y * PX_PER_MM_SCENE, 2),
            "size_w": round(w * PX_PER_MM_SCENE, 2), "size_h": round(h * PX_PER_MM_SCENE, 2),
            "h_align": h_align, "v_align": v_align,
            "font": "Times New Roman", "font_size": size, "line_spacing": "1,0",
        }
        field.update(extra)
        self.items.append(field)

    def save(self, path):
        self.img.save(path, dpi=(DPI, DPI))

    def layout(self):
        # The first stored item stands on top.
        return json.dumps({"fields": list(reversed(self.items))}, ensure_ascii=False, separators=(",", ":"))


def diploma():
    """A4 landscape, two pages side by side, as a diploma of secondary vocational education."""
    b = Blank(297, 210)
    half = 148.5
    b.d.line([(mm(half), mm(10)), (mm(half), mm(200))], fill=LINE, width=mm(0.3))
    # Left page: the document and its registration.
    b.text(10, 22, "РОССИЙСКАЯ ФЕДЕРАЦИЯ", 11, True, centre_width=half - 20)
    b.box(14, 34, half - 28, 22, "наименование образовательной организации")
    b.item(0, "#ORG_NAME_1", 14, 34, half - 28, 22, size=11)
    b.text(10, 68, "ДИПЛОМ", 30, True, centre_width=half - 20)
    b.text(10, 84, "о среднем профессиональном образовании", 13, centre_width=half - 20)
    b.box(34, 100, half - 68, 10, "серия и номер")
    b.item(0, "#BLANK_SER #BLANK_NO", 34, 100, half - 68, 10, size=14)
    b.text(14, 122, "Регистрационный номер", 9)
    b.box(62, 118, 70, 8)
    b.item(0, "#REG_NO", 62, 118, 70, 8)
    b.text(14, 136, "Дата выдачи", 9)
    b.box(62, 132, 70, 8)
    b.item(0, "#ISSUE_DATE", 62, 132, 70, 8)
    b.d.rectangle([mm(100), mm(158), mm(134), mm(192)], outline=LINE, width=mm(0.3))
    b.text(100, 193, "код проверки", 6)
    b.item(1, "#LNAME #FNAME #MNAME, #BLANK_SER #BLANK_NO, #ISSUE_DATE", 102, 160, 30, 30)
    b.box(14, 176, 70, 8, "населённый пункт")
    b.item(0, "#ORG_LOCALITY", 14, 176, 70, 8, size=10)
    # Right page: the holder, the programme and the qualification.
    x = half + 10
    w = half - 20
    b.text(x, 18, "Настоящий диплом свидетельствует о том, что", 10, centre_width=w)
    b.box(x, 28, w, 9, "фамилия")
    b.item(0, "#LNAME", x, 28, w, 9, size=14)
    b.box(x, 42, w, 9, "имя, отчество")
    b.item(0, "#FNAME #MNAME", x, 42, w, 9, size=14)
    b.text(x, 58, "освоил(а) образовательную программу среднего профессионального", 9, centre_width=w)
    b.text(x, 63, "образования и успешно прошёл(ла) государственную итоговую аттестацию", 9, centre_width=w)
    b.text(x, 72, "по специальности", 9, centre_width=w)
    b.box(x, 78, w, 18, "код и наименование специальности")
    b.item(0, "#SPEC_CODE #SPEC_NAME", x, 78, w, 18, size=12)
    b.text(x, 104, "Решением государственной экзаменационной комиссии", 9, centre_width=w)
    b.text(x, 109, "присвоена квалификация", 9, centre_width=w)
    b.box(x, 115, w, 12, "наименование квалификации")
    b.item(0, "#QUALIFICATION", x, 115, w, 12, size=13)
    b.text(x, 148, "Председатель государственной", 8)
    b.text(x, 152, "экзаменационной комиссии", 8)
    b.box(x + 70, 146, 58, 9, "подпись, расшифровка")
    b.text(x, 168, "Руководитель образовательной", 8)
    b.text(x, 172, "организации", 8)
    b.box(x + 70, 166, 58, 9, "подпись, расшифровка")
    b.item(0, "#ORG_DIRECTOR_SHORT", x + 70, 166, 58, 9, size=11, h_align=1)
    b.text(x, 186, "М.П.", 9)
    return b


def supplement():
    """A4 landscape: the holder on the left page, the subjects table on the right one."""
    b = Blank(297, 210)
    half = 148.5
    b.d.line([(mm(half), mm(10)), (mm(half), mm(200))], fill=LINE, width=mm(0.3))
    b.text(10, 16, "ПРИЛОЖЕНИЕ К ДИПЛОМУ", 16, True, centre_width=half - 20)
    b.text(10, 25, "о среднем профессиональном образовании", 10, centre_width=half - 20)
    b.box(34, 34, half - 68, 9, "серия и номер")
    b.item(0, "#BLANK_SER #BLANK_NO", 34, 34, half - 68, 9, size=13)
    b.box(14, 56, half - 28, 9, "фамилия")
    b.item(0, "#LNAME", 14, 56, half - 28, 9, size=13)
    b.box(14, 70, half - 28, 9, "имя, отчество")
    b.item(0, "#FNAME #MNAME", 14, 70, half - 28, 9, size=13)
    b.text(14, 90, "Дата рождения", 9)
    b.box(52, 86, 80, 8)
    b.item(0, "#BIRTH_DATE", 52, 86, 80, 8)
    b.text(14, 104, "Группа", 9)
    b.box(52, 100, 80, 8)
    b.item(0, "#DOC_GROUP", 52, 100, 80, 8)
    b.text(14, 118, "Практика", 9)
    b.box(14, 122, half - 28, 30, "виды и продолжительность практики")
    b.item(0, "#PRACTICE", 14, 122, half - 28, 30, size=10, h_align=0, v_align=0, line_spacing="1,15")
    b.box(14, 176, 70, 8, "руководитель")
    b.item(0, "#ORG_DIRECTOR_SHORT", 14, 176, 70, 8)
    x = half + 8
    w = half - 16
    heads = [("Наименование дисциплин (модулей)", 80), ("Часы", 18), ("Оценка", w - 98)]
    cx = x
    b.d.rectangle([mm(x), mm(14), mm(x + w), mm(24)], outline=INK, width=mm(0.3))
    for title, cw in heads:
        b.text(cx + 1.5, 17, title, 7)
        cx += cw
        b.d.line([(mm(cx), mm(14)), (mm(cx), mm(194))], fill=LINE, width=mm(0.2))
    b.d.rectangle([mm(x), mm(14), mm(x + w), mm(194)], outline=INK, width=mm(0.3))
    widths = [round(cw * PX_PER_MM_SCENE) for _, cw in heads]
    b.item(2, "#SUBJECTS", x, 25, w, 168, size=9, h_align=0, v_align=0,
           columns_width=widths, columns_align=[0, 2, 2], columns_align_vertical=[2, 2, 2],
           row_from=1, row_to=10)
    return b


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rows = []
    for name, form_id, blank, picture in (("Диплом СПО (титул)", 30, diploma(), "diploma.png"),
                                           ("Приложение к диплому", 31, supplement(), "supplement.png")):
        blank.save(os.path.join(out, picture))
        rows.append(
            "INSERT INTO blanks (NAME, FORM_ID, PAPER_FORMAT, PAPER_ORIENTATION, PAGES, FONT, FONT_SIZE, "
            "BACKGROUND_IMG, SIZE_WIDTH, SIZE_HEIGHT, OFFSET_X, OFFSET_Y, CONTENT) VALUES "
            "('%s', %d, 1, 0, 1, 'Times New Roman', 11, 'blanks/%s', 297, 210, 0, 0, '%s');"
            % (name, form_id, picture, blank.layout().replace("'", "''")))
    print("\n".join(rows))


if __name__ == "__main__":
    main()
