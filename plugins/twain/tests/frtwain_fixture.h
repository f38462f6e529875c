// FRTWAIN between the editor's side of the helper protocol (the test frame
// of host_fixture.h) and the desktop's test source: the editor starts it
// from its IMPORT entries, the source is scripted, and the documents that
// arrive are read back pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/helper/tests/host_fixture.h"
#include "plugins/help/help.h"
#include "plugins/twain/twain.h"

class FrtwainTest : public HostTest {
public:
    // A script with the source's interface pressing Scan by itself.
    static TestSourceScript Script()
    {
        TestSourceScript s = TestSourceDefaultScript();
        s.AutoScan = true;
        s.Picture = SourcePicture::Noise;
        s.Width = 37;
        s.Height = 23;
        return s;
    }

protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (HasFatalFailure()) return;
        frtwain::RegisterModule();
        frhelp::RegisterModule();
        TwainRegisterModules();
        TestSourceClearCalls();
        MemoryLedgerClearEvents();
    }
    void TearDown() override
    {
        const HWND w = Plugin();
        if (w) {
            PostMessage(w, WM_COMMAND, fotrel::PLUGCMD_CLOSE, 0);
            RunUntil([&] { return !IsWindow(w); }, 10000);
        }
        HostTest::TearDown();
    }

    static HWND Plugin() { return FindWindow(frtwain::FRTWAIN_CLASS, frtwain::FRTWAIN_CLASS); }
    static HTASK PluginTask()
    {
        const HWND w = Plugin();
        return w ? GetWindowTask(w) : HTASK{};
    }

    // Runs the editor's command until the plug-in is idle again.
    void Command(WORD command)
    {
        Request(command, 0);
        RunUntilIdle();
        Pump();
        RunUntilIdle();
        Pump();
    }

    // Acquire with the script: the documents that arrived, the source then closed.
    std::vector<int16_t> Acquire(const TestSourceScript& script, bool closeSource = true)
    {
        EXPECT_TRUE(TestSourceWriteScript(script));
        const int16_t before = DocCount();
        Command(fotrel::CMD_ACQUIRE);
        if (closeSource) CloseSource();
        std::vector<int16_t> docs(64);
        docs.resize(size_t(fotrel::DocList(docs.data())));
        if (docs.size() >= size_t(before)) docs.erase(docs.begin(), docs.begin() + before);
        return docs;
    }

    // Cancel in the source's interface: the source asks to be closed.
    void CloseSource()
    {
        const HWND ui = TestSourceWindow();
        if (!ui) return;
        PostMessage(ui, WM_COMMAND, TESTSRC_CANCEL, 0);
        RunUntil([] { return !TestSourceWindow(); }, 10000);
        RunUntilIdle();
        Pump();
    }

    // How many times the source saw the triplet.
    static int Calls(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg)
    {
        int n = 0;
        for (const TestSourceCall& c : TestSourceCalls())
            if (c.dg == dg && c.dat == dat && c.msg == msg) ++n;
        return n;
    }

    static std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const MsgBoxRecord& r : MsgBoxRecords()) texts.push_back(r.text);
        return texts;
    }
    static bool BoxShown(const std::string& part)
    {
        for (const MsgBoxRecord& r : MsgBoxRecords())
            if (r.text.find(part) != std::string::npos) return true;
        return false;
    }

    // A document's pixel as a colour: through its palette when it has one.
    static TestSourceRgb DocColour(int16_t doc, int32_t x, int32_t y)
    {
        fotrel::DocScope d(doc);
        if (!d) return {};
        const WORD bits = WORD(fotrel::BufGetInfo(d->image, fotrel::BI_BITS));
        fotrel::RowScope rows(d->image, int16_t(y), fotrel::ROW_READ);
        const auto row = rows.Next();
        if (row.empty()) return {};
        if (bits == 24) return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        const BYTE v = row[x];
        if (d->imageType == fotrel::IMAGE_GRAY) return {v, v, v};
        if (!d->palette) return v ? TestSourceRgb{255, 255, 255} : TestSourceRgb{0, 0, 0};
        PALETTEENTRY e{};
        GetPaletteEntries(d->palette, v, 1, &e);
        return {e.peRed, e.peGreen, e.peBlue};
    }
};
