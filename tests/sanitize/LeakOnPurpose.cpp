// Leaks one block and exits normally. Under the sanitizer run LeakSanitizer must report the
// block with this function in its stack; if leak checking is ever switched off, the test that
// runs this program fails.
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

}  // namespace

int main()
{
    AllocateAndForget();
    return 0;
}
