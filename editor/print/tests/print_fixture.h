// A desktop for the printing tests: the editor's frame with its resources
// (see the shell's frame fixture), the desktop's printer drivers, the
// program directory C:\FOTREL, identity transfer curves and a printer chosen
// by its WIN.INI line.
#pragma once

#include <cstring>
#include <string>

#include "dialog_steps.h"
#include "editor/print/print.h"
#include "editor/shell/tests/frame_fixture.h"
#include "kernel/memory.h"
#include "print/print.h"

// Gives each printing test a freshly reset printer, print state and curve block on top of the
// frame. SetUp builds them after the base desktop exists, and TearDown frees the block before the
// base takes that desktop down.
class PrintTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the shell is touched.
        if (HasFatalFailure()) return;
        PrintRegisterDrivers();
        fotrel::ShellState& s = fotrel::Shell();
        std::strcpy(s.programDir, "C:\\FOTREL");
        // Four curves of 256 bytes each; the entry for value v of curve k lies at k * 256 + v.
        s.printTransferCurves = GlobalAlloc(GMEM_MOVEABLE, 1024);
        ASSERT_TRUE(s.printTransferCurves);
        SetCurves([](int, int v) { return BYTE(v); });
        fotrel::Printer() = fotrel::PrinterState{};
        fotrel::PrintState() = fotrel::PrintCommandState{};
        Choose("PostScript Printer", "PSCRIPT", "LPT1:");
    }
    void TearDown() override
    {
        fotrel::ShellState& s = fotrel::Shell();
        // SetUp may have stopped before the allocation, so the handle can still be null here.
        if (s.printTransferCurves) GlobalFree(s.printTransferCurves);
        s.printTransferCurves = HGLOBAL{};
        FrameTest::TearDown();
    }

    static void Choose(const char* device, const char* driver, const char* port)
    {
        fotrel::PrinterSelection& p = fotrel::Shell().printer;
        p = fotrel::PrinterSelection{};
        std::strcpy(p.device, device);
        std::strcpy(p.driver, driver);
        std::strcpy(p.port, port);
    }

    template <class F>
    static void SetCurves(F value)
    {
        BYTE* c = static_cast<BYTE*>(GlobalLock(fotrel::Shell().printTransferCurves));
        for (int k = 0; k < 4; ++k)
            for (int v = 0; v < 256; ++v) c[k * 256 + v] = value(k, v);
        GlobalUnlock(fotrel::Shell().printTransferCurves);
    }
    static BYTE Curve(int k, int v)
    {
        const BYTE* c = static_cast<const BYTE*>(GlobalLock(fotrel::Shell().printTransferCurves));
        // The byte is copied out first, because the pointer holds only while the block is locked.
        const BYTE r = c[k * 256 + v];
        GlobalUnlock(fotrel::Shell().printTransferCurves);
        return r;
    }
};
