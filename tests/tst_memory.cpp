#include "platform/memory.h"

#include <QTest>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

class TestMemory final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freed_blocks_stay_for_reuse();
};

// A block of several megabytes, which the allocator would otherwise map fresh from the system and
// unmap on release, comes from the heap once freed memory is kept.
void TestMemory::freed_blocks_stay_for_reuse()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's allocator keeps memory by its own rules");
#elif !defined(__GLIBC__)
    QSKIP("only the GNU C library's allocator has the setting");
#else
    memory::keep_freed_memory();
    constexpr size_t size = 8 * 1024 * 1024;
    const size_t mapped_before = mallinfo2().hblkhd;
    void* block = std::malloc(size);
    QVERIFY(block);
    std::memset(block, 1, size);
    const size_t mapped_during = mallinfo2().hblkhd;
    std::free(block);
    QCOMPARE(mapped_during, mapped_before);
#endif
}

QTEST_APPLESS_MAIN(TestMemory)
#include "tst_memory.moc"
