#pragma once

#include <QMainWindow>

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // "Velorix СПО v2.0.1.2 [32 bit]", or "64 bit" for a 64-bit build.
    static QString titleText();

private:
    Ui::MainWindow *ui;
};
