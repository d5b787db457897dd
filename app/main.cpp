#include "CVistrelApp.h"

int main()
{
    CVistrelApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
