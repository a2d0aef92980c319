#pragma once

// Type code of a document field, stored as a number in field definitions and
// document values. What each type is (its name, how its value is read,
// written, imported and exported) is its row in core/documents/fieldtypes.h.
enum class FieldType {
    String = 0,
    List = 1,
    Counter = 2,
    Date = 3,
    Table = 4,
    Text = 5
};

// The number stored for the type.
constexpr int fieldTypeCode(FieldType type)
{
    return static_cast<int>(type);
}
