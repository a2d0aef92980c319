#pragma once

#include <QComboBox>

// A combo box that shows its current text cut short with "…" where its field
// is too narrow for it, instead of clipping it; the popup lists the whole texts.
class ElidedComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget *parent = nullptr);

    // The current text as the field shows it.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textField(const QStyleOptionComboBox &option) const;
};
