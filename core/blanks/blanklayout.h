#pragma once

#include "core/blanks/blankfield.h"

#include <QByteArray>
#include <QVector>

class QVariant;

// The items of a blank's layout, the value of blanks.CONTENT: {"fields": [...]},
// topmost item first.
class BlankLayout
{
public:
    QVector<BlankField> fields;

    // The most items one layout may hold. The fullest real blanks (a
    // diploma supplement with its tables) hold a few hundred; a layout of
    // this many still opens in the editor and the preview within seconds,
    // while a hostile one of a hundred thousand would take minutes.
    static constexpr int maxFields = 5000;
    // The most bytes of CONTENT read: maxFields items of well over a
    // kilobyte of text each.
    static constexpr int maxColumnBytes = 16 * 1024 * 1024;

    // Reads CONTENT as the database gives it (text, or a blob of UTF-8 text).
    // NULL, empty or unparsable content, a value that is not an object and an
    // object without a "fields" array give a layout without items; an element
    // that is not an object reads as an item without keys. readable (when
    // given) is false for content that is there but cannot be read: no JSON
    // object, "fields" not an array, more than maxFields items or more than
    // maxColumnBytes; such content gives no items either.
    static BlankLayout fromColumn(const QVariant &content, bool *readable = nullptr);

    // Compact UTF-8 JSON, to be bound to CONTENT as a byte array.
    QByteArray toColumn() const;

    // The items in the order in which a scene creates them, each above the ones
    // before: the last stored first, so the first stored item ends on top and a
    // layout saved topmost first keeps its order.
    QVector<BlankField> creationOrder() const;
};
