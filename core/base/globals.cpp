#include "core/base/globals.h"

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
