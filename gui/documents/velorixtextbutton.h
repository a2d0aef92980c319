#pragma once

#include <QPushButton>

// A content-table button that carries the value of a Text field. Its property
// "text" is the value; the caption stays whatever setText() of the button set.
class VelorixTextButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString text READ value WRITE setValue)

public:
    using QPushButton::QPushButton;

    QString value() const { return textValue; }
    void setValue(const QString &value) { textValue = value; }

private:
    QString textValue;
};
