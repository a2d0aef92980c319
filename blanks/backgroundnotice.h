#pragma once

#include <QLabel>

// A line that says why a blank's background picture is not shown; hidden
// while there is nothing to say.
class BackgroundNotice : public QLabel
{
    Q_OBJECT

public:
    explicit BackgroundNotice(QWidget *parent = nullptr);

    // The message of a failed read, or empty when the picture was read.
    void setError(const QString &error);
};
