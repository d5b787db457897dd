#include "CVistrelApp.h"

#include <csignal>

int main()
{
    signal(SIGXFSZ, SIG_IGN);  // a file over the size limit fails its write (EFBIG) instead of ending the program
    CVistrelApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
