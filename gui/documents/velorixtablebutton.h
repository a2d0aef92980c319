#pragma once

#include <QJsonArray>
#include <QPushButton>

// A content-table button that carries the value of a Table field.
class VelorixTableButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    QJsonArray columns; // the field's column definitions
    QJsonArray rows;    // the field's rows of cell texts
};
