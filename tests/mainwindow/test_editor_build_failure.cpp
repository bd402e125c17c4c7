// An editor that cannot be built for memory is a failed command with a message naming it, never the end
// of the program: the editor's own allocation is made to fail once, or the process's address space is
// nearly used up; an editor that runs out of memory as it closes closes all the same.
#include "mainwindow/dlgMain.h"

#include "editors/FrmAddJacket.h"
#include "editors/frmImageWarp.h"
#include "editors/frmXtract.h"
#include "support/layer_bytes.h"
#include "support/memory_limit.h"
#include "support/widgets/main_window_fixture.h"

#include <QAction>
#include <QListWidget>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

using testsupport::Find;

namespace
{
// The size of the next allocation to refuse, once; 0: none. Qt's own widgets do not survive a failed
// allocation of their small parts, so the failure is the editor object's own.
std::atomic<std::size_t> FailSize{0};
// Counts the allocations down and refuses the one that reaches 0; 0: none.
std::atomic<long> FailCountdown{0};
const std::thread::id WindowThread = std::this_thread::get_id();

void* Allocate(std::size_t Size)
{
    std::size_t expected = Size;
    if (Size > 0 && FailSize.compare_exchange_strong(expected, 0))
        throw std::bad_alloc();
    // Only the window's thread: the program's worker threads are not what is tried here.
    if (std::this_thread::get_id() == WindowThread) {
        if (FailCountdown.load() > 0 && --FailCountdown == 0)
            throw std::bad_alloc();
    }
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
// The main window with the portrait open; the checks that a failed command changed nothing.
class EditorBuildTest : public testsupport::TMainWindowTest
{
  protected:
    void SetUp() override
    {
        if (memorylimit::SanitizerOwnsTheHeap())
            GTEST_SKIP() << "the sanitizer keeps its own allocator";
        TMainWindowTest::SetUp();
        ShowAt(1366, 768);
        Open();
        FBefore = testsupport::LayerBytes(*FForm->FDocument->FWorking);
        FLines = History().count();
    }
    QListWidget& History() const { return *Find<QListWidget>(*FForm, "lstHistory"); }
    // One message, the command's own for a lack of memory.
    void ExpectOutOfMemoryMessage(const char* Command) const
    {
        ASSERT_EQ(FMessages.size(), 1u);
        EXPECT_TRUE(FMessages[0].contains(QString("not enough memory to finish \"%1\"").arg(Command)))
            << FMessages[0].toStdString();
    }
    void ExpectDocumentAsItWas() const
    {
        EXPECT_EQ(testsupport::LayerBytes(*FForm->FDocument->FWorking), FBefore);
        EXPECT_EQ(History().count(), FLines);
        EXPECT_TRUE(FForm->isEnabled());
    }
    std::vector<Byte> FBefore;
    int FLines = 0;
};

TEST_F(EditorBuildTest, AnEditorThatCannotBeBuiltForMemoryIsAFailedCommand)
{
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
        ExpectOutOfMemoryMessage(c.Command);
        ExpectDocumentAsItWas();
    }
}

// With the address space all but used up, an editor is refused before its first control is made: a
// control of the widget library whose own construction fails is left half-registered and ends the
// program when the window is torn down.
TEST_F(EditorBuildTest, AnEditorIsRefusedWholeWhenTheAddressSpaceIsNearlyUsedUp)
{
    struct TCase {
        const char* Action;
        const char* Command;
    };
    for (const TCase& c :
         {TCase{"ActExtract", "Extract"}, TCase{"actAddJacket", "Add Clothing"},
          TCase{"actImageWarp", "Portrait Warping"}, TCase{"ActColorPainting", "Portrait Colorize"}}) {
        SCOPED_TRACE(c.Action);
        FMessages.clear();
        FMessages.reserve(4);
        {
            const memorylimit::TAddressSpaceLimit limit(1 << 20);
            FForm->findChild<QAction*>(c.Action)->trigger();
        }
        ExpectOutOfMemoryMessage(c.Command);
        ExpectDocumentAsItWas();
    }
}

// The warp editor is closed by a guard that also runs after a failure, and a guard may not throw: with
// each of the first allocations after the editor closes failing in turn, the program goes on and the
// document is as it was. (Later ones reach the widget library's own code, which does not survive a failed
// allocation whatever the program does.)
TEST_F(EditorBuildTest, TheWarpEditorClosesWhenMemoryRunsOutAsItCloses)
{
    long failAt = 0;
    FModal.On<TFrmImageWarp>([&](TFrmImageWarp&) {
        FailCountdown = failAt;
        return int(QDialog::Rejected);
    });
    for (failAt = 1; failAt <= 20; ++failAt) {
        SCOPED_TRACE(failAt);
        FMessages.clear();
        FForm->findChild<QAction*>("actImageWarp")->trigger();
        EXPECT_EQ(FailCountdown.exchange(0), 0) << "no allocation failed";
        if (!FMessages.empty())
            ExpectOutOfMemoryMessage("Portrait Warping");
        ExpectDocumentAsItWas();
        if (HasFailure())
            break;
    }
}
} // namespace
