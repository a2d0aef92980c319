// Fills the register from generated databases of 10,000 and 100,000 documents
// and compares the fill with a bare forward-only read of the same rows (and,
// for reference, that read keeping its texts and building the register's
// items); then sorts the freshly filled register by name as a header click
// does. Wall-clock and this thread's CPU time, the best of several runs.
//   bench_register [--keep] [count...]   (default: 10000 100000)
// --keep leaves the generated program folders in place for profiling.
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "core/base/programfolder.h"
#include "gui/app/registeritem.h"
#include "benchdatabase.h"
#include "benchprogram.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Fixed lists the generator draws names, subjects and marks from; subjects has 18 entries, more
// than the 11 a table can take.
const QStringList lastNames = {"Иванов", "Петров", "Смирнова", "Кузнецов", "Соколова", "Попов", "Лебедева",
                               "Козлов", "Новикова", "Морозов", "Волкова", "Соловьёв", "Васильева", "Зайцев"};
const QStringList firstNames = {"Александр", "Мария", "Дмитрий", "Анна", "Сергей", "Елена", "Илья", "Ольга"};
const QStringList middleNames = {"Сергеевич", "Андреевна", "Игоревич", "Олеговна", "Петрович", "Ивановна"};
const QStringList subjects = {"Русский язык", "Литература", "Иностранный язык", "Математика", "История",
                              "Физическая культура", "Основы безопасности жизнедеятельности", "Информатика",
                              "Экономика организации", "Бухгалтерский учёт", "Менеджмент", "Статистика",
                              "Инженерная графика", "Техническая механика", "Электротехника",
                              "Охрана труда", "Метрология и стандартизация", "Производственная практика"};
const QStringList marks = {"отлично", "хорошо", "удовлетворительно", "зачтено"};

// One DocContent entry: its name, type number and value.
QJsonObject entry(const QString &name, int type, const QJsonValue &value)
{
    return QJsonObject{{"name", name}, {"type", type}, {"value", value}};
}

// A DocContent of 1-3 KB: a few strings, a date, a counter, a text and a
// table of 0-11 marks.
QByteArray makeContent(QRandomGenerator &random)
{
    QJsonObject content;
    content.insert("#SPEC", entry("Специальность", 0, "38.02.01 Экономика и бухгалтерский учёт (по отраслям)"));
    content.insert("#QUAL", entry("Квалификация", 1, "Бухгалтер"));
    QJsonObject date = entry("Дата протокола", 3, "2025-06-27");
    date.insert("format", "yyyy-MM-dd");
    content.insert("#PROTO_DATE", date);
    // bounded excludes its upper end, so #REG_NO runs from 1 to 99998.
    content.insert("#REG_NO", entry("Регистрационный номер", 2, random.bounded(1, 99999)));
    content.insert("#NOTE", entry("Особые отметки", 5, "Форма обучения: очная."));
    QJsonArray columns{QJsonObject{{"name", "Дисциплина"}, {"typeID", "0"}, {"edtColumnW", "300"}},
                       QJsonObject{{"name", "Часы"}, {"typeID", "2"}, {"edtColumnW", "-1"}},
                       QJsonObject{{"name", "Оценка"}, {"typeID", "0"}, {"edtColumnW", "-1"}}};
    QJsonArray rows;
    // bounded(0, 12) excludes 12, so there are 0 to 11 rows, each taking the next subject in order
    // with 32 to 199 hours and a random mark.
    const int count = random.bounded(0, 12);
    for (int i = 0; i < count; ++i)
        rows.append(QJsonArray{subjects.at(i), QString::number(random.bounded(32, 200)),
                               marks.at(random.bounded(marks.size()))});
    QJsonObject table = entry("Сведения о содержании", 4, rows);
    table.insert("columns", columns);
    content.insert("#MARKS", table);
    // Indented JSON, larger than compact, is what the 1-3 KB of each CONTENT is measured on.
    return QJsonDocument(content).toJson(QJsonDocument::Indented);
}

struct ContentSizes
{
    // createDatabase sets min to 1 << 30 so the first content lowers it; total covers every row,
    // templates included.
    qint64 min = 0, max = 0, total = 0;
};

bool createDatabase(const QString &path, int count, ContentSizes *sizes)
{
    return createBenchDatabase(path, [count, sizes](QSqlDatabase db) {
        QSqlQuery query(db);
        bool ok = query.exec("INSERT INTO forms (FORM_NAME) VALUES ('Диплом'), ('Приложение'), ('Справка')");
        // All the inserts run in one transaction, committed once at the end; the first failing
        // step stops the loop and skips the commit.
        ok = ok && db.transaction();
        ok = ok && query.prepare("INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, "
                                 "DOC_GROUP, ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, TEMPLATE_NAME, CONTENT) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)");
        // A fixed seed gives the same database, names, dates and contents, every time.
        QRandomGenerator random(20250630);
        *sizes = ContentSizes{1 << 30, 0, 0};
        // One template for every 500 documents, in between them.
        const int total = count + count / 500;
        // For count 10000, total is 10020, and i % 501 == 500 holds for i = 500, 1001, ..., 10019,
        // 20 rows, so exactly 10000 documents and 20 templates; for 100000, 200 templates.
        for (int i = 0; ok && i < total; ++i) {
            const QDate issued = QDate(2015, 6, 1).addDays(random.bounded(3650));
            const QByteArray content = makeContent(random);
            sizes->min = std::min<qint64>(sizes->min, content.size());
            sizes->max = std::max<qint64>(sizes->max, content.size());
            sizes->total += content.size();
            const bool isTemplate = i % 501 == 500;
            // Values are bound in the order of the placeholders; DUPLICATE is the literal 0,
            // ISSUE_DATE and EDIT_DATE share one date, and DOC_TYPE is 1 to 4.
            for (const QVariant &v : QVariantList{
                     "1158", QString::number(1000000 + i), firstNames.at(random.bounded(firstNames.size())),
                     lastNames.at(random.bounded(lastNames.size())), middleNames.at(random.bounded(middleNames.size())),
                     QDate(1998, 1, 1).addDays(random.bounded(3650)).toString("yyyy-MM-dd"),
                     random.bounded(1, 5), QString("ЭК-%1").arg(random.bounded(10, 40)),
                     issued.toString("yyyy-MM-dd"), issued.toString("yyyy-MM-dd"), isTemplate ? 1 : 0,
                     isTemplate ? "Шаблон" : "", QString::fromUtf8(content)})
                query.addBindValue(v);
            ok = query.exec();
        }
        ok = ok && db.commit();
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
        return ok;
    });
}

// The register's statement: the columns it shows, of whole docs rows.
const char *const registerStatement = "SELECT ID, LNAME, FNAME, MNAME, DOC_GROUP, DOC_TYPE, ISSUE_DATE "
                                      "FROM (SELECT * FROM docs WHERE docs.TEMPLATE = 0);";
// Every column of the same rows, used to warm the cache and as the SELECT * comparison.
const char *const wholeRowsStatement = "SELECT * FROM docs WHERE docs.TEMPLATE = 0;";

// What the register reads of every row, without any widget.
qint64 bareRead(const char *statement)
{
    // Forward-only, so the query keeps no rows it has passed. Column indices come from the record
    // by name, because registerStatement and SELECT * order the columns differently.
    QSqlQuery query;
    query.setForwardOnly(true);
    query.exec(QLatin1String(statement));
    const QSqlRecord record = query.record();
    int column[7];
    int i = 0;
    for (const char *name : {"ID", "LNAME", "FNAME", "MNAME", "DOC_GROUP", "DOC_TYPE", "ISSUE_DATE"})
        column[i++] = record.indexOf(QLatin1String(name));
    qint64 sum = 0;
    while (query.next()) {
        const QString name = query.value(column[1]).toString() + ' ' + query.value(column[2]).toString() + ' '
            + query.value(column[3]).toString();
        // Every value goes into the returned sum, which main adds to sink, so no read goes unused.
        sum += name.size() + query.value(column[0]).toInt() + query.value(column[4]).toString().size()
            + docTypeNames.value(query.value(column[5]).toInt()).size() + query.value(column[6]).toString().size();
    }
    return sum;
}

double threadCpuMs()
{
    // CLOCK_THREAD_CPUTIME_ID counts only this thread's CPU time, returned here in milliseconds.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Best wall-clock and best CPU time of a run; the CPU time of this thread
// shows the work itself also while other processes share the machine.
struct Figure
{
    // Both start at 1e12 ms so the first run's time replaces them under std::min.
    double wall = 1e12;
    double cpu = 1e12;
};

class Stopwatch
{
public:
    // Both clocks start on construction; addTo keeps the smaller of each time and the figure's
    // own, so a fresh Stopwatch per run and one Figure give the best of all runs.
    Stopwatch() : cpuStart(threadCpuMs()) { timer.start(); }
    void addTo(Figure &figure) const
    {
        figure.wall = std::min(figure.wall, timer.nsecsElapsed() / 1e6);
        figure.cpu = std::min(figure.cpu, threadCpuMs() - cpuStart);
    }

private:
    QElapsedTimer timer;
    double cpuStart;
};

// The same read, keeping every text the register shows: the memory a fill
// cannot do without.
int keptTexts(const char *statement)
{
    // The fixed indices 1 to 6 follow registerStatement's column order, the only statement passed
    // here.
    QSqlQuery query;
    query.setForwardOnly(true);
    query.exec(QLatin1String(statement));
    QVector<QString> texts;
    while (query.next()) {
        texts << query.value(1).toString() + ' ' + query.value(2).toString() + ' ' + query.value(3).toString()
              << query.value(4).toString() << docTypeNames.value(query.value(5).toInt())
              << query.value(6).toString();
    }
    // Four texts per row, so the result is four times the row count.
    return texts.size();
}

// The same read into the register's items outside any table, deleted after.
int builtItems(const char *statement)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    query.exec(QLatin1String(statement));
    QVector<QTableWidgetItem *> items;
    while (query.next()) {
        // The name item also takes the row's ID; none of these items is in a table, so qDeleteAll
        // below is what frees them.
        items << new RegisterItem(query.value(1).toString() + ' ' + query.value(2).toString() + ' '
                                      + query.value(3).toString(),
                                  query.value(0))
              << new RegisterItem(query.value(4).toString())
              << new RegisterItem(docTypeNames.value(query.value(5).toInt()))
              << new RegisterItem(query.value(6).toString());
    }
    qDeleteAll(items);
    return items.size();
}

template<typename F>
Figure best(int runs, F &&run)
{
    // A new Stopwatch each run, so only run() is timed.
    Figure figure;
    for (int i = 0; i < runs; ++i) {
        Stopwatch watch;
        run();
        watch.addTo(figure);
    }
    return figure;
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    loadBaseStyleSheet();

    QList<int> counts;
    bool keep = false;
    // --keep may stand anywhere; every other argument is a count, and toInt reads text that is not
    // a number as 0.
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg == "--keep")
            keep = true;
        else
            counts << arg.toInt();
    }
    if (counts.isEmpty())
        counts = {10000, 100000};

    for (const int count : counts) {
        QTemporaryDir dir;
        // With --keep the folder outlives the run, and its path is printed with the figures.
        dir.setAutoRemove(!keep);
        ContentSizes sizes;
        if (!openBenchProgram(dir, [&](const QString &path) { return createDatabase(path, count, &sizes); }))
            return 1;
        {
            // One untimed read of every whole row first, so the timed runs do not read the file
            // from disk.
            bareRead(wholeRowsStatement); // warm the page cache
            QElapsedTimer timer;
            timer.start();
            MainWindow window;
            window.show();
            // Times constructing and showing the window, before pending events are handled.
            const double windowMs = timer.nsecsElapsed() / 1e6;
            app.processEvents();

            auto *table = window.findChild<QTableWidget *>("docsWidget");
            const int runs = 7;
            // Interleaved, so that both see the same load of the machine.
            Figure load;
            Figure bare;
            Figure texts;
            Figure items;
            qint64 sink = 0;
            // Each run takes the four in the same order: bare read, kept texts, built items, then
            // the real fill. This way all of them see the same conditions.
            for (int i = 0; i < runs; ++i) {
                Stopwatch bareWatch;
                sink += bareRead(registerStatement);
                bareWatch.addTo(bare);
                Stopwatch textsWatch;
                sink += keptTexts(registerStatement);
                textsWatch.addTo(texts);
                Stopwatch itemsWatch;
                sink += builtItems(registerStatement);
                itemsWatch.addTo(items);
                Stopwatch loadWatch;
                window.loadDocs(QString(), {});
                loadWatch.addTo(load);
            }
            // Rows after the last fill, printed as the number of documents; templates are left out
            // by TEMPLATE = 0.
            const int rows = table->rowCount();
            const Figure whole = best(runs, [&] { sink += bareRead(wholeRowsStatement); });

            auto *apply = window.findChild<QToolButton *>("filterApplyBtn");
            // Clicking apply with the name field still empty, then with "иванов" typed.
            const Figure allFilter = best(runs, [&] { apply->click(); });
            window.findChild<QLineEdit *>("filterNameEdit")->setText("иванов");
            const Figure nameFilter = best(runs, [&] { apply->click(); });
            // Rows shown after the last name-filtered click.
            const int nameRows = table->rowCount();

            // A header click on "ФИО" of a register just filled (no sort column
            // yet, no collation key made): what the user waits for.
            window.findChild<QLineEdit *>("filterNameEdit")->clear();
            QHeaderView *header = table->horizontalHeader();
            Figure sort;
            bool sorted = true;
            for (int i = 0; i < runs; ++i) {
                // Column -1 removes the sort indicator, so each run refills an unsorted register
                // and times one sort from scratch.
                header->setSortIndicator(-1, Qt::AscendingOrder);
                window.loadDocs(QString(), {});
                app.processEvents();
                Stopwatch watch;
                header->setSortIndicator(0, Qt::AscendingOrder); // what the click does
                watch.addTo(sort);
                // Checks every pair of neighbours with RegisterItem::compare; once a pair is out
                // of order in any run, sorted stays false.
                for (int row = 1; row < table->rowCount(); ++row)
                    sorted = sorted
                        && RegisterItem::compare(table->item(row - 1, 0)->text(), table->item(row, 0)->text()) <= 0;
            }
            // Refills with the sort indicator still on column 0 from the last run.
            const Figure sortedLoad = best(runs, [&] { window.loadDocs(QString(), {}); });

            auto line = [](const QString &what, const Figure &f, const QString &more = QString()) {
                std::printf("  %s %7.0f ms   CPU %7.0f ms%s\n", qPrintable(what.leftJustified(32)), f.wall, f.cpu,
                            qPrintable(more));
            };
            // File size in MB is bytes / 1048576; the mean divides by count + count / 500, the
            // rows written, templates included, as total does in createDatabase.
            std::printf("%d documents (%.0f MB, CONTENT %lld-%lld bytes, mean %lld)%s%s\n", rows,
                        QFileInfo(dir.filePath("docs.db")).size() / 1048576.0, sizes.min, sizes.max,
                        sizes.total / (count + count / 500), keep ? " in " : "", keep ? qPrintable(dir.path()) : "");
            std::printf("  %s %7.0f ms\n", qPrintable(QStringLiteral("window constructed and shown").leftJustified(32)),
                        windowMs);
            line("loadDocs, all documents", load);
            // Ratios of the fill to the bare read, wall-clock and CPU.
            line("bare QSqlQuery, same rows", bare,
                 QStringLiteral("   ratio %1 (CPU %2)").arg(load.wall / bare.wall, 0, 'f', 2).arg(load.cpu / bare.cpu, 0, 'f', 2));
            // These two ratios use CPU time only.
            line("  its texts kept", texts, QStringLiteral("   ratio %1").arg(texts.cpu / bare.cpu, 0, 'f', 2));
            line("  into register items", items, QStringLiteral("   ratio %1").arg(items.cpu / bare.cpu, 0, 'f', 2));
            // sink only decides a blank suffix here, which makes every timed read's result used.
            line("bare QSqlQuery, SELECT *", whole, sink ? QString() : QStringLiteral(" "));
            line("filter without condition", allFilter);
            line("filter name \"иванов\"", nameFilter, QStringLiteral("   %1 rows").arg(nameRows));
            line("header click, sort by name", sort, sorted ? QString() : QStringLiteral("   NOT SORTED"));
            line("loadDocs, sorted by name", sortedLoad);
            std::fflush(stdout);
        }
        // Closes the connection before dir goes out of scope and removes the folder with docs.db,
        // unless --keep was given.
        dataBase.close();
    }
    return 0;
}
