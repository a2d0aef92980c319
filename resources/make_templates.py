#!/usr/bin/python3
"""Makes the shipped export template templates/frdo_spo.xlsx.

Run with Debian's python3-openpyxl:  /usr/bin/python3 resources/make_templates.py
The result is committed; the build copies it into the program folder.
Its row 1 holds the 31 titles the export writes (styled, so the export keeps
the look), documents start in row 2; the sheet "Справочники" lists the values
of the list fields.
"""
import datetime
import os

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter

TITLES = [
    "Название документа", "Вид документа", "Статус документа", "Подтверждение утраты",
    "Подтверждение обмена", "Уровень образования", "Серия документа", "Номер документа",
    "Дата выдачи", "Регистрационный номер", "Код профессии, специальности",
    "Наименование профессии, специальности", "Наименование квалификации",
    "Образовательная программа", "Год поступления", "Год окончания", "Срок обучения, лет",
    "Фамилия получателя", "Имя получателя", "Отчество получателя", "Дата рождения получателя",
    "Пол получателя", "СНИЛС", "Наименование документа об образовании (оригинала)",
    "Серия (оригинала)", "Номер (оригинала)", "Регистрационный N (оригинала)",
    "Дата выдачи (оригинала)", "Фамилия получателя (оригинала)", "Имя получателя (оригинала)",
    "Отчество получателя (оригинала)",
]

LISTS = [
    ("Вид документа", ["Диплом о среднем профессиональном образовании",
                       "Диплом о среднем профессиональном образовании с отличием"]),
    ("Статус документа", ["Оригинал", "Дубликат"]),
    ("Да/Нет", ["Да", "Нет"]),
    ("Уровень образования", ["Среднее профессиональное образование",
                             "Начальное профессиональное образование"]),
    ("Пол", ["Мужской", "Женский"]),
]

WIDE = {"Наименование профессии, специальности", "Наименование квалификации",
        "Образовательная программа", "Наименование документа об образовании (оригинала)",
        "Вид документа", "Название документа"}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "templates", "frdo_spo.xlsx")

    wb = Workbook()
    ws = wb.active
    ws.title = "Документы"
    thin = Side(style="thin", color="7C99FF")
    header_font = Font(name="Arial", bold=True, size=10, color="FFFFFF")
    header_fill = PatternFill("solid", fgColor="4F6BD8")
    for i, title in enumerate(TITLES, 1):
        cell = ws.cell(row=1, column=i, value=title)
        cell.font = header_font
        cell.fill = header_fill
        cell.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
        cell.border = Border(left=thin, right=thin, top=thin, bottom=thin)
        ws.column_dimensions[get_column_letter(i)].width = 40 if title in WIDE else 18
    ws.row_dimensions[1].height = 45
    ws.freeze_panes = "A2"

    ref = wb.create_sheet("Справочники")
    ref["A1"] = "Значения списков"
    ref["A1"].font = Font(bold=True, size=12)
    ref.merge_cells("A1:B1")
    row = 2
    for name, items in LISTS:
        ref.cell(row=row, column=1, value=name).font = Font(bold=True)
        for item in items:
            ref.cell(row=row, column=2, value=item)
            row += 1
        row += 1
    ref.column_dimensions["A"].width = 28
    ref.column_dimensions["B"].width = 70

    stamp = datetime.datetime(2024, 1, 1)
    wb.properties.creator = "Velorix"
    wb.properties.created = stamp
    wb.properties.modified = stamp
    wb.save(out)


if __name__ == "__main__":
    main()
