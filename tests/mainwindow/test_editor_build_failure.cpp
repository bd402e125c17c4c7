// An editor that cannot be built for memory is a failed command with a message naming it, never the end
// of the program: the editor's own allocation is made to fail once.
#include "mainwindow/dlgMain.h"

#include "editors/FrmAddJacket.h"
#include "editors/frmXtract.h"
#include "layer_bytes.h"
#include "support/memory_limit.h"
#include "support/widgets/main_window_fixture.h"

#include <QAction>
#include <QListWidget>

#include <atomic>
#include <cstdlib>
#include <new>

using testsupport::Find;

namespace
{
// The size of the next allocation to refuse, once; 0: none. Qt's own widgets do not survive a failed
// allocation of their small parts, so the failure is the editor object's own.
std::atomic<std::size_t> FailSize{0};

void* Allocate(std::size_t Size)
{
    std::size_t expected = Size;
    if (Size > 0 && FailSize.compare_exchange_strong(expected, 0))
        throw std::bad_alloc();
    if (void* p = std::malloc(Size ? Size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !__has_feature(address_sanitizer) &&  \
    !__has_feature(thread_sanitizer)
void* operator new(std::size_t Size)
{
    return Allocate(Size);
}
void* operator new[](std::size_t Size)
{
    return Allocate(Size);
}
void operator delete(void* P) noexcept
{
    std::free(P);
}
void operator delete[](void* P) noexcept
{
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept
{
    std::free(P);
}
void operator delete[](void* P, std::size_t) noexcept
{
    std::free(P);
}
#endif

namespace
{
using EditorBuildTest = testsupport::TMainWindowTest;

TEST_F(EditorBuildTest, AnEditorThatCannotBeBuiltForMemoryIsAFailedCommand)
{
    if (memorylimit::SanitizerOwnsTheHeap())
        GTEST_SKIP() << "the sanitizer keeps its own allocator";
    ShowAt(1366, 768);
    Open();
    TMyFilter& doc = *FForm->FDocument;
    const std::vector<Byte> before = mainwindowtest::LayerBytes(*doc.FWorking);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
    struct TCase {
        const char* Action;
        const char* Command;
        std::size_t Size;
    };
    for (const TCase& c : {TCase{"ActExtract", "Extract", sizeof(TFrmExtract)},
                           TCase{"actAddJacket", "Add Clothing", sizeof(TFrmAddJackets)}}) {
        SCOPED_TRACE(c.Action);
        FMessages.clear();
        FailSize = c.Size;
        FForm->findChild<QAction*>(c.Action)->trigger();
        EXPECT_EQ(FailSize.exchange(0), 0u) << "the editor was not built";
        ASSERT_EQ(FMessages.size(), 1u);
        EXPECT_TRUE(FMessages[0].contains(QString("not enough memory to finish \"%1\"").arg(c.Command)))
            << FMessages[0].toStdString();
        EXPECT_EQ(mainwindowtest::LayerBytes(*doc.FWorking), before);
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines);
        EXPECT_TRUE(FForm->isEnabled());
    }
}
} // namespace
