#pragma once

// Type code of a document field, stored as a number in field definitions and
// document values.
enum FieldType {
    String = 0,
    List = 1,
    Counter = 2,
    Date = 3,
    Table = 4,
    Text = 5
};
