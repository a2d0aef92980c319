#!/usr/bin/python3
"""Builds the sample program folder from the built one:

    make_demo.py PROGRAM_FOLDER DEMO_FOLDER

DEMO_FOLDER is made afresh: a copy of the program folder whose docs.db also
holds a supplement type, made-up students' documents, a blank for each type
(background pictures drawn by draw_blanks.py) and, in DEMO_FOLDER/userdata,
the organisation's details. Run with Debian's python3 (python3-pil)."""
import json
import os
import shutil
import sqlite3
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

GROUPS = {
    "ТМ-41": ("15.02.16", "Технология машиностроения", "Техник-технолог"),
    "ИС-42": ("09.02.07", "Информационные системы и программирование", "Программист"),
    "ЭК-43": ("38.02.01", "Экономика и бухгалтерский учёт (по отраслям)", "Бухгалтер"),
}

# last, first, middle, sex, birth date, group, duplicate
STUDENTS = [
    ("Алексеев", "Дмитрий", "Игоревич", "Мужской", "2005-03-14", "ТМ-41", 0),
    ("Белова", "Анастасия", "Сергеевна", "Женский", "2005-07-02", "ЭК-43", 0),
    ("Васильев", "Кирилл", "Андреевич", "Мужской", "2004-11-23", "ИС-42", 0),
    ("Григорьева", "Полина", "Олеговна", "Женский", "2005-01-30", "ЭК-43", 0),
    ("Денисов", "Артём", "Владимирович", "Мужской", "2005-05-09", "ТМ-41", 1),
    ("Егорова", "Мария", "Александровна", "Женский", "2004-12-17", "ИС-42", 0),
    ("Жуков", "Никита", "Павлович", "Мужской", "2005-08-21", "ТМ-41", 0),
    ("Зайцева", "Дарья", "Максимовна", "Женский", "2005-02-11", "ЭК-43", 0),
    ("Иванов", "Илья", "Николаевич", "Мужской", "2005-09-05", "ИС-42", 0),
    ("Ковалёва", "Ксения", "Дмитриевна", "Женский", "2004-10-28", "ЭК-43", 1),
    ("Лебедев", "Егор", "Романович", "Мужской", "2005-04-16", "ТМ-41", 0),
    ("Морозова", "Виктория", "Ивановна", "Женский", "2005-06-19", "ИС-42", 0),
    ("Николаев", "Тимофей", "Евгеньевич", "Мужской", "2005-03-03", "ТМ-41", 0),
    ("Орлова", "Алина", "Витальевна", "Женский", "2005-11-08", "ЭК-43", 0),
    ("Павлов", "Матвей", "Сергеевич", "Мужской", "2004-09-27", "ИС-42", 0),
    ("Романова", "Софья", "Артёмовна", "Женский", "2005-05-25", "ЭК-43", 0),
    ("Соколов", "Иван", "Алексеевич", "Мужской", "2005-01-12", "ТМ-41", 0),
    ("Тарасова", "Елизавета", "Кирилловна", "Женский", "2005-07-30", "ИС-42", 0),
    ("Фёдоров", "Даниил", "Михайлович", "Мужской", "2005-10-04", "ТМ-41", 0),
    ("Яковлева", "Ульяна", "Денисовна", "Женский", "2005-02-22", "ИС-42", 0),
]

SUBJECTS = {
    "ТМ-41": [("Инженерная графика", 120), ("Техническая механика", 96), ("Материаловедение", 72),
              ("Технологическое оборудование", 108), ("Процессы формообразования и инструменты", 90),
              ("Иностранный язык в профессиональной деятельности", 168), ("Безопасность жизнедеятельности", 68)],
    "ИС-42": [("Операционные системы и среды", 96), ("Архитектура аппаратных средств", 72),
              ("Основы алгоритмизации и программирования", 150), ("Базы данных", 120),
              ("Разработка программных модулей", 180),
              ("Иностранный язык в профессиональной деятельности", 168), ("Безопасность жизнедеятельности", 68)],
    "ЭК-43": [("Экономика организации", 110), ("Финансы, денежное обращение и кредит", 84),
              ("Налоги и налогообложение", 90), ("Основы бухгалтерского учёта", 120), ("Аудит", 72),
              ("Иностранный язык в профессиональной деятельности", 168), ("Безопасность жизнедеятельности", 68)],
}
MARKS = ["отлично", "хорошо", "удовлетворительно", "зачтено"]
ISSUE_DATE = "2026-06-30"


def entry(name, type_, value, **extra):
    e = {"name": name, "type": type_, "value": value}
    e.update(extra)
    return e


def diploma_content(i, group, sex):
    code, profession, qualification = GROUPS[group]
    return {
        "#DOC_KIND": entry("Вид документа", 1, "Диплом о среднем профессиональном образовании"
                           + (" с отличием" if i % 7 == 3 else ""), list=1),
        "#LOSS_CONFIRMED": entry("Подтверждение утраты", 1, "Нет", list=2),
        "#EXCHANGE_CONFIRMED": entry("Подтверждение обмена", 1, "Нет", list=2),
        "#EDU_LEVEL": entry("Уровень образования", 1, "Среднее профессиональное образование", list=3),
        "#REG_NO": entry("Регистрационный номер", 0, "%d" % (2400 + i)),
        "#SPEC_CODE": entry("Код профессии, специальности", 0, code),
        "#SPEC_NAME": entry("Наименование профессии, специальности", 0, profession),
        "#QUALIFICATION": entry("Наименование квалификации", 0, qualification),
        "#EDU_PROGRAM": entry("Образовательная программа", 0, "Программа подготовки специалистов среднего звена"),
        "#ENTRY_YEAR": entry("Год поступления", 0, "2022"),
        "#GRAD_YEAR": entry("Год окончания", 0, "2026"),
        "#STUDY_YEARS": entry("Срок обучения, лет", 0, "3 г. 10 мес."),
        "#SEX": entry("Пол получателя", 1, sex, list=6),
        "#SNILS": entry("СНИЛС", 0, "%03d-%03d-%03d %02d" % (112 + i, 233 + 3 * i, 401 + 7 * i, (i * 13) % 100)),
        "#ORIG_DOC_NAME": entry("Наименование документа об образовании (оригинала)", 0, ""),
        "#ORIG_SER": entry("Серия (оригинала)", 0, ""),
        "#ORIG_NO": entry("Номер (оригинала)", 0, ""),
        "#ORIG_REG_NO": entry("Регистрационный N (оригинала)", 0, ""),
        "#ORIG_ISSUE_DATE": entry("Дата выдачи (оригинала)", 0, ""),
        "#ORIG_LNAME": entry("Фамилия получателя (оригинала)", 0, ""),
        "#ORIG_FNAME": entry("Имя получателя (оригинала)", 0, ""),
        "#ORIG_MNAME": entry("Отчество получателя (оригинала)", 0, ""),
    }


SUPPLEMENT_COLUMNS = [
    {"name": "Наименование", "typeID": "0", "edtColumnW": "320"},
    {"name": "Часы", "typeID": "2", "edtColumnW": "60"},
    {"name": "Оценка", "typeID": "1", "edtColumnW": "140", "listID": "9"},
]
SUPPLEMENT_FIELDS = {"fields": [
    {"tag": "#SUBJECTS", "name": "Дисциплины", "type": 4, "content": SUPPLEMENT_COLUMNS},
    {"tag": "#PRACTICE", "name": "Практика", "type": 5},
    {"tag": "#AVG_MARK", "name": "Средний балл", "type": 0},
]}


def supplement_content(i, group):
    rows = [[name, str(hours), MARKS[(i + k) % 3] if k < 5 else "зачтено"]
            for k, (name, hours) in enumerate(SUBJECTS[group])]
    return {
        "#SUBJECTS": entry("Дисциплины", 4, rows, columns=SUPPLEMENT_COLUMNS),
        "#PRACTICE": entry("Практика", 5, "Учебная практика — 4 нед.\nПроизводственная практика — 8 нед.\n"
                           "Преддипломная практика — 4 нед."),
        "#AVG_MARK": entry("Средний балл", 0, "%.1f" % (3.8 + (i % 5) * 0.25)),
    }


def main():
    program, demo = sys.argv[1], sys.argv[2]
    if os.path.exists(demo):
        shutil.rmtree(demo)
    shutil.copytree(program, demo, symlinks=True)
    blanks_sql = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "draw_blanks.py"),
                                 os.path.join(demo, "blanks")], check=True, capture_output=True,
                                text=True).stdout

    db = sqlite3.connect(os.path.join(demo, "docs.db"))
    db.execute("INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (9, 'Оценки', ?)",
               (json.dumps({"items": MARKS}, ensure_ascii=False, indent=4),))
    db.execute("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (31, ?, ?, ?)",
               ("Приложение к диплому", "Приложение к диплому о среднем профессиональном образовании",
                json.dumps(SUPPLEMENT_FIELDS, ensure_ascii=False, indent=4)))
    insert = ("INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP, "
              "ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, TEMPLATE_NAME, CONTENT) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '', ?)")
    for i, (last, first, middle, sex, birth, group, duplicate) in enumerate(STUDENTS):
        content = json.dumps(diploma_content(i, group, sex), ensure_ascii=False, indent=4)
        db.execute(insert, ("116324", "%07d" % (1520 + i), first, last, middle, birth, 30, group,
                            ISSUE_DATE, ISSUE_DATE, duplicate, content))
    for i, (last, first, middle, sex, birth, group, duplicate) in enumerate(STUDENTS[:10]):
        content = json.dumps(supplement_content(i, group), ensure_ascii=False, indent=4)
        db.execute(insert, ("116324", "%07d" % (8840 + i), first, last, middle, birth, 31, group,
                            ISSUE_DATE, ISSUE_DATE, duplicate, content))
    db.executescript(blanks_sql)
    db.commit()
    db.close()

    org = os.path.join(demo, "userdata", "VelorixCollege")
    os.makedirs(org, exist_ok=True)
    with open(os.path.join(org, "orgData.json"), "w", encoding="utf-8") as f:
        json.dump({
            "nameFormat1": "государственное бюджетное профессиональное образовательное учреждение "
                           "«Приволжский политехнический колледж»",
            "nameFormat2": "государственном бюджетном профессиональном образовательном учреждении "
                           "«Приволжский политехнический колледж»",
            "region": "Самарская область",
            "locality": "г. Сызрань",
            "director": "Кузнецова Ольга Викторовна",
        }, f, ensure_ascii=False, indent=4)


if __name__ == "__main__":
    main()
