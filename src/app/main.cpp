// hirelark: the desktop program. Everything it shows, and its command line, is in gui/app
// (DesktopMain), so that only src/gui holds widgets.
#include "gui/app/DesktopMain.h"

int main(int argc, char* argv[]) {
    return hirelark::gui::RunDesktop(argc, argv);
}
