#include "core/archive/databaseupdater.h"

#include "core/base/database.h"
#include "core/documents/fieldtype.h"
#include "core/base/sqlitehandle.h"
#include "core/documents/doccontent.h"
#include "core/documents/docstore.h"
#include "core/documents/fieldtypes.h"
#include "core/documents/formfields.h"
#include "core/documents/formstore.h"
#include "core/documents/liststore.h"
#include "core/base/logging.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

// Prefix for failed statements; setQueryError appends the driver's text to it.
const QString queryFailed = QStringLiteral("Ошибка выполнения запроса;\nSqlError: ");

QString streamDamaged(const QString &what)
{
    return QStringLiteral("Файл с обновлением БД повреждён: ") + what;
}

} // namespace

// While it lives, the connection refuses transaction and savepoint statements
// prepared inside a step's run(); the updater's own BEGIN, COMMIT, ROLLBACK and
// savepoints are prepared outside and pass.
class DataBaseUpdater::StepLock
{
public:
    // A null handle or a failed install leaves m_db null, so isActive() is false and runUpdate
    // stops before any transaction begins.
    explicit StepLock(const QSqlDatabase &db)
        : m_db(sqliteHandle(db))
    {
        if (m_db && sqlite3_set_authorizer(m_db, &StepLock::authorize, this) != SQLITE_OK)
            m_db = nullptr;
    }
    // Runs when runUpdate returns, after the commit or rollback, so the authorizer covers every
    // statement of the update.
    ~StepLock()
    {
        if (m_db)
            sqlite3_set_authorizer(m_db, nullptr, nullptr);
    }
    StepLock(const StepLock &) = delete;
    StepLock &operator=(const StepLock &) = delete;

    bool isActive() const { return m_db != nullptr; }

    // Runs the statement as a step's; refused() tells whether it was refused.
    bool run(QSqlQuery &query, const QString &sql)
    {
        m_refused = false;
        m_inStep = true;
        const bool done = query.exec(sql);
        m_inStep = false;
        return done;
    }
    bool refused() const { return m_refused; }
    // False once the update's transaction has ended, which a statement can do
    // without a transaction statement (INSERT OR ROLLBACK, RAISE(ROLLBACK)).
    bool inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

private:
    // SQLite calls this while compiling each statement on the connection. Denying makes
    // preparation fail, so the statement never runs. Every other action, and any statement
    // compiled outside run(), is allowed.
    static int authorize(void *data, int action, const char *, const char *, const char *, const char *)
    {
        auto *lock = static_cast<StepLock *>(data);
        if (lock->m_inStep && (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT)) {
            lock->m_refused = true;
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    }

    sqlite3 *m_db = nullptr;
    // True only for the duration of run(), which limits the denial to a step's SQL.
    bool m_inStep = false;
    bool m_refused = false;
};

// Parts are compared as numbers, not text. For example, "1.10" against "1.9" compares 10 with 9
// and returns false. KeepEmptyParts keeps the positions of "1..2" as 1, 0, 2.
bool DataBaseUpdater::isVersionLess(const QString &left, const QString &right)
{
    const QStringList a = left.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList b = right.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const auto part = [](const QStringList &parts, int i) -> qulonglong {
        if (i >= parts.size())
            return 0;
        bool ok = false;
        const qulonglong value = parts.at(i).toULongLong(&ok, 10);
        return ok ? value : 0;
    };
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const qulonglong x = part(a, i);
        const qulonglong y = part(b, i);
        if (x != y)
            return x < y;
    }
    // Equal versions are not less, so an update or step at the stored version is skipped.
    return false;
}

void DataBaseUpdater::setQueryError(const QString &text, const QString &driverText, const QString &query)
{
    m_errorText = text + driverText;
    m_lastQuery = query;
}

bool DataBaseUpdater::runUpdate(QIODevice *device)
{
    qCDebug(velorixLog).noquote() << "Запуск обновления базы данных...";
    m_errorText.clear();
    m_lastQuery.clear();

    // From here on, the CloseDevice guard closes the device on every return, early failures
    // included.
    if (!device->open(QIODevice::ReadOnly)) {
        m_errorText = QStringLiteral("Не удалось открыть файл с обновлением БД");
        return false;
    }
    struct CloseDevice
    {
        QIODevice *device;
        ~CloseDevice() { device->close(); }
    } closeDevice{device};

    // Runs before the transaction, so a vxsys table or row it creates stays even when the update
    // later fails.
    if (!readOrCreateDbVersion())
        return false;

    QDataStream stream(device);
    // The version and byte order must match those the file was written with, or the lengths read
    // are wrong.
    stream.setVersion(QDataStream::Qt_5_15);
    stream.setByteOrder(QDataStream::BigEndian);

    QJsonObject header;
    // When the stream status is still Ok, the bytes were read but did not parse as a JSON object;
    // otherwise the read itself failed.
    if (!readJsonObject(stream, &header)) {
        m_errorText = streamDamaged(stream.status() == QDataStream::Ok
                                        ? QStringLiteral("заголовок не является объектом JSON")
                                        : QStringLiteral("не удалось прочитать заголовок"));
        return false;
    }
    const QString updateVersion = header.value(QStringLiteral("update_version")).toString();
    qCDebug(velorixLog).noquote() << "Текущая версия БД: " + m_dbVersion;
    qCDebug(velorixLog).noquote() << "Версия обновления БД: " + updateVersion;
    if (updateVersion.isEmpty()) {
        m_errorText = streamDamaged(QStringLiteral("в заголовке не указана версия обновления (update_version)"));
        return false;
    }

    // A database already at or past the update's version returns true without reading any step.
    if (!isVersionLess(m_dbVersion, updateVersion)) {
        qCDebug(velorixLog).noquote() << "Обновление базы не требуется";
        return true;
    }

    // The default connection, the same one the steps' QSqlQuery objects and the stores use.
    QSqlDatabase db = QSqlDatabase::database();
    StepLock lock(db);
    if (!lock.isActive()) {
        m_errorText = QStringLiteral("Не удалось защитить транзакцию обновления: соединение не является базой SQLite");
        return false;
    }
    if (!db.transaction()) {
        m_errorText = QStringLiteral("Не удалось начать транзакцию;\nSqlError: ") + db.lastError().text();
        return false;
    }
    // A step may have ended the transaction; SQLite then rolled it back itself.
    const auto rollBack = [&db, &lock]() {
        if (lock.inTransaction() && !db.rollback())
            qCDebug(velorixLog).noquote() << "Rollback failed: " + db.lastError().text();
    };

    // Steps are numbered from 1 for the messages and are read until the stream ends. A truncated
    // last step fails in applyStep.
    for (int number = 1; !stream.atEnd(); ++number) {
        if (!applyStep(stream, number, lock)) {
            rollBack();
            return false;
        }
    }
    // The new version is written in the same transaction as the steps, so both are committed or
    // neither is.
    if (!setDbVersion(updateVersion)) {
        rollBack();
        return false;
    }
    if (!db.commit()) {
        m_errorText = QStringLiteral("Не удалось сохранить изменения базы данных;\nSqlError: ")
                      + db.lastError().text();
        m_lastQuery = QStringLiteral("COMMIT");
        rollBack();
        return false;
    }
    return true;
}

bool DataBaseUpdater::readOrCreateDbVersion()
{
    // The default stays when the table has no row and the row is inserted with the same value.
    m_dbVersion = QStringLiteral("0.0.0.0");
    QSqlQuery query;
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS vxsys (DB_VERSION TEXT);"))) {
        setQueryError(QStringLiteral("Не удалось создать таблицу vxsys;\nSqlError: "), query.lastError().text(),
                      query.lastQuery());
        return false;
    }
    const QString failed = QStringLiteral("Не удалось получить/создать DB_VERSION;\nSqlError: ");
    if (!query.exec(QStringLiteral("SELECT DB_VERSION FROM vxsys"))) {
        setQueryError(failed, query.lastError().text(), query.lastQuery());
        return false;
    }
    // When vxsys holds several rows, the first one returned is taken; setDbVersion later
    // overwrites them all.
    if (query.next()) {
        m_dbVersion = query.value(0).toString();
        return true;
    }
    // Releases the SELECT's result before the same query object runs the INSERT.
    query.finish();
    if (!query.exec(QStringLiteral("INSERT INTO vxsys (DB_VERSION) VALUES ('0.0.0.0')"))) {
        setQueryError(failed, query.lastError().text(), query.lastQuery());
        return false;
    }
    return true;
}

bool DataBaseUpdater::readJsonObject(QDataStream &stream, QJsonObject *object)
{
    QByteArray bytes;
    stream >> bytes;
    if (stream.status() != QDataStream::Ok)
        return false;
    // Invalid JSON gives a null document, which is not an object, so parse errors and non-object
    // values fail alike.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    *object = document.object();
    return true;
}

// Returns true to go on with the next step and false to stop the whole update.
bool DataBaseUpdater::applyStep(QDataStream &stream, int number, StepLock &lock)
{
    // Descriptor, skipped text and payload are always read, so the stream stays
    // aligned whether or not the step is applied.
    QJsonObject step;
    const bool descriptorRead = readJsonObject(stream, &step);
    // A failed read is reported before the skipped text and payload are read, because the stream
    // position is no longer known.
    if (stream.status() != QDataStream::Ok) {
        m_errorText = streamDamaged(number == 1 ? QStringLiteral("данные после заголовка не удалось прочитать")
                                                : QStringLiteral("данные после шага %1 не удалось прочитать")
                                                      .arg(number - 1));
        return false;
    }
    QString skipped;
    QString payload;
    stream >> skipped >> payload;
    if (stream.status() != QDataStream::Ok) {
        m_errorText = streamDamaged(QStringLiteral("шаг %1 прочитан не полностью").arg(number));
        return false;
    }
    // Reported only after the payload is consumed, so the message concerns this step rather than
    // misaligned data.
    if (!descriptorRead) {
        m_errorText = streamDamaged(QStringLiteral("описание шага %1 не является объектом JSON").arg(number));
        return false;
    }

    // Each step is compared with the version stored before the update began, not with earlier
    // steps. With 1.2 stored, a step at 1.2 is skipped and one at 1.3 is applied.
    if (!isVersionLess(m_dbVersion, step.value(QStringLiteral("version")).toString()))
        return true;

    const bool ignoreErrors = step.value(QStringLiteral("ignore_errors")).toBool(false);
    const QString type = step.value(QStringLiteral("type")).toString();
    // A descriptor without a type is treated as SQL.
    if (type.isEmpty() || type == QLatin1String("sqlQuery")) {
        QSqlQuery query;
        const bool done = lock.run(query, payload);
        // Whatever "ignore_errors" says: the steps after it would run outside the
        // update's transaction. A refused statement changed nothing; a transaction
        // ended by SQLite was rolled back.
        if (lock.refused() || !lock.inTransaction()) {
            const QString stepName = QStringLiteral("Шаг %1 обновления (версия %2) ")
                                         .arg(number)
                                         .arg(step.value(QStringLiteral("version")).toString());
            m_errorText = stepName
                          + (lock.refused()
                                 ? QStringLiteral("содержит команду управления транзакцией (BEGIN, COMMIT, END, "
                                                  "ROLLBACK, SAVEPOINT, RELEASE); все шаги обновления выполняются в "
                                                  "одной транзакции, и такие команды в них не допускаются")
                                 : QStringLiteral("прервал транзакцию обновления;\nSqlError: ")
                                       + query.lastError().text());
            m_lastQuery = payload;
            qCDebug(velorixLog).noquote() << "(DataBaseUpdater) " + m_errorText;
            return false;
        }
        // A failed statement that is not refused still leaves m_errorText set. When ignore_errors
        // is true, runUpdate can then return true with that text still present.
        if (done)
            return true;
        qCDebug(velorixLog).noquote() << "(DataBaseUpdater) SqlError:" << query.lastError().text() << ";  SqlQuery:"
                           << payload;
        setQueryError(queryFailed, query.lastError().text(), query.lastQuery());
        return ignoreErrors;
    }
    if (type == QLatin1String("cppFunction")) {
        const QString name = step.value(QStringLiteral("function_name")).toString();
        // With ignore_errors, a failed function still changes nothing, because runAtomically has
        // rolled back to its savepoint.
        if (name == QLatin1String("crutchFrdoA"))
            return runAtomically([&]() { return crutchFrdoA(payload); }) || ignoreErrors;
        qCDebug(velorixLog).noquote() << "(DataBaseUpdater) Unknown function_name - " + name;
        m_errorText = QStringLiteral("Unknown function_name - ") + name;
        return ignoreErrors;
    }
    // An unknown type fails the update whatever ignore_errors says.
    m_errorText = QStringLiteral("Unknown partType - ") + type;
    return false;
}

bool DataBaseUpdater::runAtomically(const std::function<bool()> &function)
{
    // A savepoint, so that a failure whose error is ignored leaves no half-made change.
    QSqlQuery query;
    // Executed outside StepLock::run, so the authorizer lets the savepoint through.
    if (!query.exec(QStringLiteral("SAVEPOINT updater_step"))) {
        setQueryError(queryFailed, query.lastError().text(), query.lastQuery());
        return false;
    }
    const bool done = function();
    // ROLLBACK TO undoes the function's changes but leaves the savepoint open, so a RELEASE
    // follows at 398 to close it.
    if (!query.exec(done ? QStringLiteral("RELEASE updater_step")
                         : QStringLiteral("ROLLBACK TO updater_step"))) {
        // When only the rollback failed, the function's own error text is kept and the rollback
        // error is just logged.
        if (done)
            setQueryError(queryFailed, query.lastError().text(), query.lastQuery());
        else
            qCDebug(velorixLog).noquote() << "Rollback to savepoint failed: " + query.lastError().text();
        return false;
    }
    if (!done)
        query.exec(QStringLiteral("RELEASE updater_step"));
    return done;
}

bool DataBaseUpdater::setDbVersion(const QString &version)
{
    QSqlQuery query;
    // Has no WHERE clause, so every row of vxsys gets the version.
    query.prepare(QStringLiteral("UPDATE vxsys SET DB_VERSION = :VERSION"));
    query.bindValue(QStringLiteral(":VERSION"), version);
    if (!query.exec()) {
        setQueryError(QStringLiteral("Ошибка установки версии базы данных;\nSqlError: "), query.lastError().text(),
                      query.lastQuery());
        return false;
    }
    return true;
}

// An invalid QVariant means failure, with m_errorText set both for a query error and for a missing
// list.
QVariant DataBaseUpdater::listIdByName(const QString &name)
{
    ListStore store;
    QVariant id;
    bool found = false;
    QSqlError error;
    if (!store.idByName(name, &id, &found, &error)) {
        setQueryError(queryFailed, error.text(), store.lastQuery());
        qCDebug(velorixLog).noquote() << m_errorText;
        return QVariant();
    }
    if (!found) {
        m_errorText = QStringLiteral("Список '") + name + QStringLiteral("' не найден");
        qCDebug(velorixLog).noquote() << m_errorText;
        return QVariant();
    }
    return id;
}

bool DataBaseUpdater::crutchFrdoA(const QString &payload)
{
    const int formId = 28;
    FormStore forms;
    FormFields fields;
    bool found = false;
    bool isObject = false;
    QSqlError error;
    // fields receives the form's current definitions, to which the new ones are appended.
    if (!forms.fields(formId, &fields, &found, &isObject, &error)) {
        setQueryError(queryFailed, error.text(), forms.lastQuery());
        return false;
    }
    // With no form 28 in the database, there is nothing to extend and the step succeeds unchanged.
    if (!found)
        return true;
    if (!isObject) {
        m_errorText = QStringLiteral("Function: crutchFrdoA. Json parse error: FIELDS is not a JSON object");
        return false;
    }

    static const QList<QPair<QString, QString>> lists = {
        {QStringLiteral("IDL_DOC_FULL_NAME"), QStringLiteral("Вид документа")},
        {QStringLiteral("IDL_YES_NO"), QStringLiteral("Да/Нет")},
        {QStringLiteral("IDL_EDUC_LVL"), QStringLiteral("Уровень образования")},
        {QStringLiteral("IDL_CITIZEN"), QStringLiteral("Гражданство получателя (по ОКСМ)")},
        {QStringLiteral("IDL_EDUC_FORM"), QStringLiteral("Форма получения образования")},
        {QStringLiteral("IDL_SEX"), QStringLiteral("Пол")},
        {QStringLiteral("IDL_FIN_SOURCE"), QStringLiteral("Источник финансирования")},
        {QStringLiteral("IDL_STUDY_FORM"), QStringLiteral("Форма обучения")},
    };
    // Only the lists the payload names are needed; a missing one would leave a
    // field without its list.
    QString text = payload;
    // Each placeholder found in the payload is swapped for the list's id in decimal. For example,
    // with the list "Пол" at id 7, every "IDL_SEX" becomes 7. A placeholder that is absent needs
    // no lookup, so its list need not exist.
    for (const auto &list : lists) {
        if (!text.contains(list.first))
            continue;
        const QVariant id = listIdByName(list.second);
        if (!id.isValid())
            return false;
        text.replace(list.first, QString::number(id.toLongLong()));
    }

    const QString appendFailed = QStringLiteral("Function: crutchFrdoA. Json (Append) parse error: ");
    QJsonParseError parseError;
    // The text is parsed after the substitution, so each placeholder must sit where a number is
    // valid JSON.
    const QJsonDocument added = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        m_errorText = appendFailed + parseError.errorString();
        return false;
    }
    if (!added.isArray()) {
        m_errorText = appendFailed + QStringLiteral("not an array of field definitions");
        return false;
    }
    const QJsonArray definitions = added.array();
    for (int i = 0; i < definitions.size(); ++i) {
        if (!definitions.at(i).isObject()) {
            m_errorText = appendFailed + QStringLiteral("element %1 is not an object").arg(i);
            return false;
        }
        // New definitions follow the form's existing fields, in payload order.
        fields.append(FieldDef(definitions.at(i).toObject()));
    }

    // The form's fields are stored before the documents are updated. Both run inside the
    // savepoint, so a failure in the documents undoes the form change too.
    if (!forms.setFields(formId, QString::fromUtf8(fields.toCompact()), nullptr, &error)) {
        setQueryError(queryFailed, error.text(), forms.lastQuery());
        return false;
    }

    QString documentsError;
    if (!updateFormExistDocuments(formId, fields, &documentsError)) {
        m_errorText = QStringLiteral("Function: crutchFrdoA. Не удалось обновить поля имеющихся документов");
        qCDebug(velorixLog).noquote() << m_errorText << documentsError;
        return false;
    }
    return true;
}

bool DataBaseUpdater::updateFormExistDocuments(const QVariant &formId, const FormFields &fields, QString *errorText)
{
    // Records the failing query for lastQuery(); the driver's error text goes to the caller's
    // string when one is given.
    const auto fail = [this, errorText](const QSqlQuery &query) {
        if (errorText)
            *errorText = QStringLiteral("SqlError: ") + query.lastError().text();
        m_lastQuery = query.lastQuery();
        return false;
    };

    struct Document
    {
        QVariant id;
        DocContent content;
    };
    // Every row is read before any is written.
    QList<Document> documents;
    {
        QSqlQuery query;
        // Column 0 of each row is the document id and column 1 its stored content.
        if (!DocStore().selectContentsOfType(&query, formId))
            return fail(query);
        while (query.next()) {
            bool isObject = false;
            DocContent content = DocContent::fromStored(query.value(1), &isObject);
            if (!isObject) {
                // Left as it is rather than replaced by the new entries alone.
                qCDebug(velorixLog).noquote() << "DataBaseUpdater::updateFormExistDocuments(). JsonError: CONTENT of document "
                                          + query.value(0).toString() + " is not a JSON object";
                continue;
            }
            documents.append({query.value(0), content});
        }
        // A read that failed midway ends the loop as the last row does.
        if (!rowsReadToEnd(query, nullptr))
            return fail(query);
    }

    QSqlQuery update;
    for (Document &document : documents) {
        FormFields missing;
        // Fields without a tag cannot be keyed in the content and are never added.
        for (const FieldDef &field : fields.fields()) {
            if (!field.tag().isEmpty() && !document.content.contains(field.tag()))
                missing.append(field);
        }
        if (missing.count() == 0)
            continue;
        // New entries take the shape of a new document's, with an empty value.
        const DocContent added = DocContent::skeleton(missing);
        for (const QString &tag : added.tags()) {
            ContentEntry entry = added.entry(tag);
            entry.setValue(fieldTypeInfo(entry.type()).emptyValue);
            document.content.setEntry(tag, entry);
        }
        // One query object is reused for every write; the first failed write stops the loop and
        // returns false, leaving the rollback to the savepoint.
        if (!DocStore().setContent(&update, document.id, document.content.toCompact()))
            return fail(update);
    }
    return true;
}
