// Instances of a program running as real tasks: their own records, the
// hand-over from the previous instance, and what an ending task leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "desktop_fixture.h"
#include "kernel/memory.h"
#include "kernel/module.h"

namespace {

struct TaskRecord {
    WORD value;      // from the command tail
    WORD fromPrev;   // handed over by the previous instance
};

WORD seenAfterYield[4];
WORD handedOver[4];

// Keeps its number in its record, yields to the other instance, then checks
// that the record still holds its own number. Leaves a block behind.
int TaskMain(HINSTANCE, HINSTANCE prev, LPSTR tail, int) noexcept
{
    TaskRecord* r = ModuleInstanceData<TaskRecord>();
    if (!r) return 1;
    r->value = WORD(std::atoi(tail) & 3);
    if (prev) GetInstanceData(prev, reinterpret_cast<BYTE*>(&r->fromPrev), sizeof r->fromPrev);
    r->fromPrev = r->fromPrev ? r->fromPrev : r->value;
    GlobalAlloc(GMEM_MOVEABLE, 100);
    Yield();
    TaskRecord* again = ModuleInstanceData<TaskRecord>();
    seenAfterYield[r->value] = again ? again->value : 0xFFFF;
    handedOver[r->value] = r->fromPrev;
    return 0;
}

const ModuleDesc TASKPROG = {"MTTASK.EXE", "MTTASK", MODULE_PROGRAM, TaskMain, nullptr, nullptr,
                             {}, nullptr, sizeof(TaskRecord)};

class ModuleTaskTest : public DesktopTest {};

TEST_F(ModuleTaskTest, TwoRunningInstancesKeepTheirOwnRecords)
{
    ASSERT_TRUE(ModuleRegisterBuiltin(TASKPROG));
    std::fill(std::begin(seenAfterYield), std::end(seenAfterYield), 0);
    std::fill(std::begin(handedOver), std::end(handedOver), 0);
    MemoryLedgerClearEvents();

    const HINSTANCE first = StartModule("MTTASK.EXE", "1");
    const HINSTANCE second = StartModule("MTTASK.EXE", "2");
    ASSERT_GE(WORD(first), 32);
    ASSERT_GE(WORD(second), 32);
    EXPECT_EQ(ModulePrevInstance(second), first);
    EXPECT_EQ(GetModuleUsage(first), 2);
    const HTASK task1 = ModuleInstanceTask(first);
    EXPECT_EQ(MemoryLedgerCount(task1), 1u);

    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(seenAfterYield[1], 1);
    EXPECT_EQ(seenAfterYield[2], 2);
    EXPECT_EQ(handedOver[2], 1);   // the second copied the first one's field

    // Ended: the instances are gone and their blocks were freed and reported.
    EXPECT_EQ(GetModuleUsage(first), 0);
    EXPECT_EQ(ModuleOfInstance(second), nullptr);
    EXPECT_EQ(GetModuleHandle("MTTASK"), HMODULE{});
    EXPECT_EQ(LeftoversOf(task1).blocks, 0u);
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreedAtTaskExit), 2u);
}

}  // namespace
