// The mail filter client: splash, login, main window (or, with "/tray", its tray icon).
#include "mail/client/mainwindow.h"

int main(int argc, char** argv) { return mail::RunClientProgram(argc, argv); }
