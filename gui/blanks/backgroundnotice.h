#pragma once

#include <QLabel>

// A line that says why a part of a blank is not shown as it is (its
// background picture, a text too long to show whole); hidden while there is
// nothing to say.
class BackgroundNotice : public QLabel
{
    Q_OBJECT

public:
    explicit BackgroundNotice(QWidget *parent = nullptr);

    // The message of a failed read, or empty when nothing failed.
    void setError(const QString &error);
};
