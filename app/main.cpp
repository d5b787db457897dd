#include "CVistrelApp.h"
#include "capture/core/GstMediaBackend.h"

#include <csignal>

int main()
{
    signal(SIGXFSZ, SIG_IGN);  // a file over the size limit fails its write (EFBIG) instead of ending the program
    InstallMediaBackend(GstreamerMediaBackend());
    CVistrelApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
