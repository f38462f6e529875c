// A desktop with the image buffer store initialised, for the store's tests.
#pragma once

#include <gtest/gtest.h>

#include "core.h"
#include "desktop_fixture.h"
#include "dos/dos.h"

class StoreTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        // Lay out the default disks now, before a test puts folders of its own there.
        ASSERT_TRUE(DosFirstStart());
        ASSERT_EQ(fotrel::BufStoreInit(), 1);
    }
    void TearDown() override
    {
        fotrel::BufStoreFree();
        DesktopTest::TearDown();
    }
};
