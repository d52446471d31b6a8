// The desktop program's start (see DesktopMain.cpp).
#pragma once

namespace hirelark::gui {

// Creates the application and the main window from the command line, opens the agency database it
// names and runs the event loop; returns the program's exit status.
int RunDesktop(int argc, char* argv[]);

}  // namespace hirelark::gui
