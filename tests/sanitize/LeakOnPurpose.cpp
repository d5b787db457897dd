// Leaks two blocks and exits normally: one from malloc, one from GLib's slice allocator (which
// GObjects and GStreamer's buffers and caps come from). Under the sanitizer run LeakSanitizer
// must report both with these functions in their stacks; if leak checking is ever switched
// off, or GLib's slices stop going through malloc, the test that runs this program fails.
#include <glib.h>

#include <cstdlib>
#include <cstring>

namespace {

void* volatile lastBlock = nullptr;

[[gnu::noinline]] void AllocateAndForget()
{
    void* block = std::malloc(4096);
    std::memset(block, 0x5a, 4096);
    lastBlock = block;
    lastBlock = nullptr;
}

[[gnu::noinline]] void SliceAndForget()
{
    lastBlock = g_slice_alloc0(64);
    lastBlock = nullptr;
}

}  // namespace

int main()
{
    AllocateAndForget();
    SliceAndForget();
    return 0;
}
