#include "app/globals.h"

#include "app/fieldtype.h"

#include <QFile>
#include <QTextStream>

// The resources live in the static library; register them before anything needs them.
static int initVelorixResources()
{
    Q_INIT_RESOURCE(resources);
    return 0;
}
static const int velorixResources = initVelorixResources();

// Defined in one translation unit so that their construction order is fixed.
DataBase dataBase(nullptr);

const QMap<int, QString> fieldTypeNames = {
    {FieldType::String, QStringLiteral("Строка")},
    {FieldType::List, QStringLiteral("Список")},
    {FieldType::Counter, QStringLiteral("Счетчик")},
    {FieldType::Date, QStringLiteral("Дата")},
    {FieldType::Table, QStringLiteral("Таблица")},
    {FieldType::Text, QStringLiteral("Текст")},
};

QMap<int, QString> docTypeNames;
QString baseStyleSheet;

bool loadBaseStyleSheet()
{
    QFile file(QStringLiteral(":/res/baseStyle.css"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    baseStyleSheet = stream.readAll();
    return true;
}
