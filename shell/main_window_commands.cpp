// The file, report, export, settings and help commands of the main menu.
#include "shell/main_window.h"

void MainWindow::LoadURLsfromfile1Click() {}

void MainWindow::LoadURLsfromsavedreport1Click() {}

void MainWindow::OpenReport1Click() {}

void MainWindow::SaveReport1Click() {}

void MainWindow::Saveascsvfile1Click() {}

void MainWindow::SaveRedirectsasCSVfile1Click() {}

void MainWindow::HTTPSettings1Click() {}

void MainWindow::Howtoguide1Click() {}

void MainWindow::Contact1Click() {}

void MainWindow::About2Click() {}
