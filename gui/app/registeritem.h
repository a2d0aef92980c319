#pragma once

#include <QByteArray>
#include <QTableWidgetItem>

// A cell of the document register: its text, and in the first cell the
// document ID as Qt::UserRole data, as a plain QTableWidgetItem holds them.
// The item keeps both itself rather than in the generic list of role values,
// and compares by a sort key made once per item, so that filling and sorting a
// register of 100,000 documents stay fast. Text set later through setText()
// or setData() is kept the generic way and compared alike.
class RegisterItem : public QTableWidgetItem
{
public:
    static constexpr int Type = QTableWidgetItem::UserType + 1;

    explicit RegisterItem(const QString &text, const QVariant &id = QVariant());

    QTableWidgetItem *clone() const override;
    QVariant data(int role) const override;
    void setData(int role, const QVariant &value) override;
    // The register's order of texts (see compare).
    bool operator<(const QTableWidgetItem &other) const override;

    // The register's order, the same on every machine: Russian alphabetical
    // order with Ё as a variant of Е, Cyrillic before Latin, letter case and
    // accents counting only between otherwise equal texts; numbers within a
    // text by their value ("ЭК-9" before "ЭК-10"); spaces before punctuation
    // before digits before letters; other characters after letters by code.
    static int compare(const QString &left, const QString &right);
    // The key whose byte order is that order.
    static QByteArray sortKey(const QString &text);

    // Items come from blocks of slots that are reused once freed (and kept
    // for that): a fill of 100,000 rows allocates 400,000 of them at once.
    static void *operator new(size_t size);
    static void operator delete(void *pointer, size_t size);

private:
    void makeKey() const;

    mutable quint64 head[2] = {0, 0}; // the key's first 16 bytes, big-endian
    mutable QByteArray key; // null until the first comparison
    QString ownText;
    QVariant ownId;
    bool hasOwnText = true;
};
