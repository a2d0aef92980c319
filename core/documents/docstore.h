#pragma once

// The statements on table docs: documents (TEMPLATE 0), which the register,
// the export and the print preview see, and document templates (TEMPLATE 1),
// which the new-document dialog keeps.
//
//   QSqlError error;
//   QSqlRecord row; bool found = false;
//   if (!DocStore().document(id, &row, &found, &error)) showDatabaseError(...);
//   QSqlQuery register_;
//   DocStore().selectRegister(&register_, filterStatement, values, &error);
//   while (register_.next()) register_.value(DocStore::RegisterLastName) ...
//
// Every method returns false on a database error, with the driver's error in
// *error; a row that is not there is no error. The store shows nothing.

#include "core/base/tablestore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <cstddef>
#include <functional>

class QSqlQuery;

// The TEMPLATE value of a docs row: documents are listed by the register,
// templates by the new-document dialog.
enum class DocsRowKind { Document = 0, Template = 1 };

// The columns of table docs, in the schema's order: DocStore::schema().columns
// by index, DocStore::column() by name; docsTag() (core/documents/docstags) their tags.
enum class DocsColumn {
    Id,
    BlankSer,
    BlankNo,
    FName,
    LName,
    MName,
    BirthDate,
    DocType,
    DocGroup,
    IssueDate,
    EditDate,
    Duplicate,
    Template,
    TemplateName,
    Content
};

class DocStore : public TableStore
{
public:
    explicit DocStore(const QSqlDatabase &db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false));

    // Table docs and its columns, by DocsColumn.
    static const TableSchema &schema();
    static const QString &column(DocsColumn column) { return schema().columns.at(int(column)); }

    // A register filter; an empty text, an invalid type or byDate false
    // leaves its condition out.
    struct Filter
    {
        QString name; // part of LNAME
        QString group; // part of DOC_GROUP
        QVariant docType; // a forms ID
        bool byDate = false;
        QString fromDate; // ISSUE_DATE from..to, "yyyy-MM-dd"
        QString toDate;
    };
    // The statement selecting the whole rows of the documents the filter
    // keeps, with one positional placeholder per value appended to values.
    static QString filterStatement(const Filter &filter, QVariantList *values);

    // Runs statement (one selecting whole docs rows, values bound in order),
    // or selects every document when it is empty; forward-only.
    bool selectDocuments(QSqlQuery *query, const QString &statement, const QVariantList &values,
                         QSqlError *error = nullptr) const;

    // The register's columns of the rows selectDocuments() gives, in this
    // order; forward-only. A step that fails midway ends next() and leaves
    // query->lastError() valid.
    enum RegisterColumn {
        RegisterId,
        RegisterLastName,
        RegisterFirstName,
        RegisterMiddleName,
        RegisterGroup,
        RegisterDocType,
        RegisterIssueDate
    };
    bool selectRegister(QSqlQuery *query, const QString &statement, const QVariantList &values,
                        QSqlError *error = nullptr) const;

    // The whole row with this ID (a document or a template).
    bool document(const QVariant &id, QSqlRecord *row, bool *found, QSqlError *error = nullptr) const;
    // DOC_TYPE of the row with this ID.
    bool docType(const QVariant &id, QVariant *type, bool *found, QSqlError *error = nullptr) const;
    // What a document dialog shows of the row with this ID: BLANK_SER,
    // BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP,
    // ISSUE_DATE, EDIT_DATE, DUPLICATE and CONTENT; an empty record when
    // there is no such row.
    bool dialogRow(const QVariant &id, QSqlRecord *row, QSqlError *error = nullptr) const;
    // What the details pane shows: BLANK_SER, BLANK_NO, BIRTH_DATE,
    // EDIT_DATE and CONTENT; an empty record when there is no such row.
    bool detailsRow(const QVariant &id, QSqlRecord *row, QSqlError *error = nullptr) const;
    // LNAME, FNAME, MNAME, DOC_GROUP and ISSUE_DATE of each of the documents
    // with these IDs, handed to found with its ID; IDs of no document are
    // passed over. Stops at the first failure.
    bool registerLines(const QVariantList &ids, const std::function<void(const QVariant &, const QSqlRecord &)> &found,
                       QSqlError *error = nullptr) const;

    // The values of a new row or of an edit; dates are "yyyy-MM-dd" texts.
    struct Values
    {
        QString blankSeries;
        QString blankNumber;
        QString firstName;
        QString lastName;
        QString middleName;
        QString birthDate;
        int docType = 0;
        QString group;
        QString issueDate;
        QString editDate;
        int duplicate = 0;
        QString content; // the CONTENT text
    };
    // Inserts a row of the kind. A failure is logged as "error insert into
    // docs ", the driver's error and the statement.
    bool insert(const Values &values, DocsRowKind kind, const QString &templateName, int *newId,
                QSqlError *error = nullptr) const;
    // Updates the document (TEMPLATE 0) with this ID; TEMPLATE and
    // TEMPLATE_NAME stay. *changed is false when no such document exists.
    // A failure is logged as "error update into docs ", the driver's error
    // and the statement.
    bool update(int id, const Values &values, bool *changed, QSqlError *error = nullptr) const;

    // Deletes the documents (never a template) in one write transaction:
    // all of them, or none when one deletion fails (logged as "error delete
    // from docs" and the driver's error), which *error then gives.
    bool removeDocuments(const QVariantList &ids, QSqlError *error = nullptr) const;

    // The templates: ID and TEMPLATE_NAME, in the table's order.
    struct TemplateName
    {
        QVariant id;
        QString name;
    };
    bool templates(QVector<TemplateName> *list, QSqlError *error = nullptr) const;
    // DOC_TYPE, DOC_GROUP, ISSUE_DATE, DUPLICATE and CONTENT of the row with
    // this ID, which a new document takes from a template.
    bool templateRow(const QVariant &id, QSqlRecord *row, bool *found, QSqlError *error = nullptr) const;
    // Deletes the template (never a document) with this ID.
    bool removeTemplate(const QVariant &id, QSqlError *error = nullptr) const;

    // BLANK_SER and BLANK_NO of every document, streamed to blank; false
    // also when the read fails after some of them.
    bool forEachBlank(const std::function<void(const QString &series, const QString &number)> &blank,
                      QSqlError *error = nullptr) const;

    // A UTF-8 text the caller keeps until the next row is asked for; an
    // empty one is stored as empty text, never as NULL.
    struct Utf8
    {
        const char *data = "";
        std::size_t size = 0;
    };
    // One row of insertRows(), in the insert's column order.
    struct Utf8Row
    {
        Utf8 blankSeries, blankNumber, firstName, lastName, middleName, birthDate;
        int docType = 0;
        Utf8 group, issueDate, editDate;
        int duplicate = 0;
        int kind = int(DocsRowKind::Document);
        Utf8 templateName;
        Utf8 content;
    };
    // Inserts the rows next() gives until it returns false, through SQLite's
    // own calls (a third of the time of QSqlQuery's), in one transaction:
    // all of them, or none on a failure. *inserted counts them.
    bool insertRows(const std::function<bool(Utf8Row *row)> &next, int *inserted, QSqlError *error = nullptr) const;

    // ID and CONTENT of every row of the type; forward-only.
    bool selectContentsOfType(QSqlQuery *query, const QVariant &formId, QSqlError *error = nullptr) const;
    // Replaces the CONTENT of the row with this ID by content, bound as it
    // is; update keeps the prepared statement from one call to the next.
    bool setContent(QSqlQuery *update, const QVariant &id, const QVariant &content,
                    QSqlError *error = nullptr) const;

};
