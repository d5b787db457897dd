#include "CVistrelApp.h"
#include "capture/core/GstMediaBackend.h"

#include <csignal>

#include <malloc.h>

int main()
{
    signal(SIGXFSZ, SIG_IGN);  // a file over the size limit fails its write (EFBIG) instead of ending the program
    // Frame-sized blocks (recording batches, copies of camera frames) go back to the system when
    // freed. Left to itself, the allocator raises this threshold after the first such free and
    // then keeps later blocks in its heaps, so the program would grow with every recording.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    InstallMediaBackend(GstreamerMediaBackend());
    CVistrelApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
