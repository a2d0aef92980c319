#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/globals.h"
#include "app/version.h"

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setStyleSheet(baseStyleSheet + QStringLiteral("\r\n") + styleSheet());
    setWindowTitle(titleText());
}

MainWindow::~MainWindow()
{
    delete ui;
}

QString MainWindow::titleText()
{
    return QStringLiteral("Velorix СПО v") + QLatin1String(VelorixVersion)
        + (sizeof(void *) == 4 ? QStringLiteral(" [32 bit]") : QStringLiteral(" [64 bit]"));
}
