-- The records a fresh installation brings: the value lists that the schema
-- updater's repair looks up by name, the document type that the export
-- writes (forms ID 30) and its export template, whose workbook is
-- templates/frdo_spo.xlsx of the program folder (made by make_templates.py).
-- Types, lists and templates that users add get the IDs after these.
-- The texts hold no semicolon: the tests split this file at each one.

INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (1, 'Вид документа',
    '{"items": ["Диплом о среднем профессиональном образовании", "Диплом о среднем профессиональном образовании с отличием"]}');
INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (2, 'Да/Нет',
    '{"items": ["Да", "Нет"]}');
INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (3, 'Уровень образования',
    '{"items": ["Среднее профессиональное образование", "Начальное профессиональное образование"]}');
INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (4, 'Гражданство получателя (по ОКСМ)',
    '{"items": ["Россия", "Азербайджан", "Армения", "Беларусь", "Казахстан", "Киргизия", "Молдова, Республика", "Таджикистан", "Туркменистан", "Узбекистан", "Украина", "Лицо без гражданства"]}');
INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (5, 'Форма получения образования',
    '{"items": ["В организации, осуществляющей образовательную деятельность", "Вне организации, осуществляющей образовательную деятельность (в форме семейного образования)", "Вне организации, осуществляющей образовательную деятельность (в форме самообразования)"]}');
INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (6, 'Пол',
    '{"items": ["Мужской", "Женский"]}');
INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (7, 'Источник финансирования',
    '{"items": ["Федеральный бюджет", "Бюджет субъекта Российской Федерации", "Местный бюджет", "По договорам об оказании платных образовательных услуг"]}');
INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (8, 'Форма обучения',
    '{"items": ["Очная", "Очно-заочная", "Заочная"]}');
INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (30,
    'Диплом о среднем профессиональном образовании',
    'Диплом о среднем профессиональном образовании',
    '{"fields": [
        {"tag": "#DOC_KIND", "name": "Вид документа", "type": 1, "list": 1},
        {"tag": "#LOSS_CONFIRMED", "name": "Подтверждение утраты", "type": 1, "list": 2},
        {"tag": "#EXCHANGE_CONFIRMED", "name": "Подтверждение обмена", "type": 1, "list": 2},
        {"tag": "#EDU_LEVEL", "name": "Уровень образования", "type": 1, "list": 3},
        {"tag": "#REG_NO", "name": "Регистрационный номер", "type": 0},
        {"tag": "#SPEC_CODE", "name": "Код профессии, специальности", "type": 0},
        {"tag": "#SPEC_NAME", "name": "Наименование профессии, специальности", "type": 0},
        {"tag": "#QUALIFICATION", "name": "Наименование квалификации", "type": 0},
        {"tag": "#EDU_PROGRAM", "name": "Образовательная программа", "type": 0},
        {"tag": "#ENTRY_YEAR", "name": "Год поступления", "type": 0},
        {"tag": "#GRAD_YEAR", "name": "Год окончания", "type": 0},
        {"tag": "#STUDY_YEARS", "name": "Срок обучения, лет", "type": 0},
        {"tag": "#SEX", "name": "Пол получателя", "type": 1, "list": 6},
        {"tag": "#SNILS", "name": "СНИЛС", "type": 0},
        {"tag": "#ORIG_DOC_NAME", "name": "Наименование документа об образовании (оригинала)", "type": 0},
        {"tag": "#ORIG_SER", "name": "Серия (оригинала)", "type": 0},
        {"tag": "#ORIG_NO", "name": "Номер (оригинала)", "type": 0},
        {"tag": "#ORIG_REG_NO", "name": "Регистрационный N (оригинала)", "type": 0},
        {"tag": "#ORIG_ISSUE_DATE", "name": "Дата выдачи (оригинала)", "type": 0},
        {"tag": "#ORIG_LNAME", "name": "Фамилия получателя (оригинала)", "type": 0},
        {"tag": "#ORIG_FNAME", "name": "Имя получателя (оригинала)", "type": 0},
        {"tag": "#ORIG_MNAME", "name": "Отчество получателя (оригинала)", "type": 0}
    ]}');
INSERT INTO export (ID, NAME, FIELDS, TYPE, TEMPLATE, FROM_ROW, TO_ROW, DATE_FORMAT) VALUES (1,
    'ФИС ФРДО: дипломы СПО',
    '{"items": [
        {"col": "A", "tag": "#DOC_NAME"},
        {"col": "B", "tag": "#DOC_KIND"},
        {"col": "C", "tag": "#DUPLICATE"},
        {"col": "D", "tag": "#LOSS_CONFIRMED"},
        {"col": "E", "tag": "#EXCHANGE_CONFIRMED"},
        {"col": "F", "tag": "#EDU_LEVEL"},
        {"col": "G", "tag": "#BLANK_SER"},
        {"col": "H", "tag": "#BLANK_NO"},
        {"col": "I", "tag": "#ISSUE_DATE"},
        {"col": "J", "tag": "#REG_NO"},
        {"col": "K", "tag": "#SPEC_CODE"},
        {"col": "L", "tag": "#SPEC_NAME"},
        {"col": "M", "tag": "#QUALIFICATION"},
        {"col": "N", "tag": "#EDU_PROGRAM"},
        {"col": "O", "tag": "#ENTRY_YEAR"},
        {"col": "P", "tag": "#GRAD_YEAR"},
        {"col": "Q", "tag": "#STUDY_YEARS"},
        {"col": "R", "tag": "#LNAME"},
        {"col": "S", "tag": "#FNAME"},
        {"col": "T", "tag": "#MNAME"},
        {"col": "U", "tag": "#BIRTH_DATE"},
        {"col": "V", "tag": "#SEX"},
        {"col": "W", "tag": "#SNILS"},
        {"col": "X", "tag": "#ORIG_DOC_NAME"},
        {"col": "Y", "tag": "#ORIG_SER"},
        {"col": "Z", "tag": "#ORIG_NO"},
        {"col": "AA", "tag": "#ORIG_REG_NO"},
        {"col": "AB", "tag": "#ORIG_ISSUE_DATE"},
        {"col": "AC", "tag": "#ORIG_LNAME"},
        {"col": "AD", "tag": "#ORIG_FNAME"},
        {"col": "AE", "tag": "#ORIG_MNAME"}
    ]}',
    0, 'templates/frdo_spo.xlsx', 2, 99, 'dd.MM.yyyy');
