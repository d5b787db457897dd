// Linked into the pipeline tests of the sanitizer build only. After the JPEG coders ran, this
// compiler's sanitizer runtime reads a bogus dynamic TLS range on one of the pipeline threads
// and dies during the leak check at exit; these tests therefore leave dynamic TLS untracked.
// Elsewhere it stays tracked: the Qt data of GStreamer threads that log is reachable only
// through it, and would be reported as leaked otherwise.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
