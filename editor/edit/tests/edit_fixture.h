// The editor's frame (menu 1, the router) with gray or RGB documents whose
// pixels and selections the tests set and read as plain arrays.
#pragma once

#include <vector>

#include "editor/edit/edit.h"
#include "editor/selection/selection.h"
#include "editor/shell/tests/frame_fixture.h"

class EditTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        if (HasFatalFailure()) return;
        fotrel::UndoInit();
        fotrel::Edit() = fotrel::EditState{};
    }

    // A gray (1 byte) or RGB (3 bytes) document of width x height whose
    // pixels are pixels (row by row), in an active document window.
    HWND Open(WORD type, int16_t width, int16_t height, const std::vector<BYTE>& pixels)
    {
        const int16_t doc = MakeDoc(type, width, height, pixels);
        EXPECT_GE(doc, 1);
        return OpenView(doc);
    }
    // A mask of width x height from values (row by row, one byte a pixel).
    static int16_t Mask(int16_t width, int16_t height, const std::vector<BYTE>& values)
    {
        return MakeBuffer(8, width, height, values);
    }
    // Gives the document a selection at (x, y) with the mask and, when
    // floatingPixels is not empty, floating pixels.
    static void Select(int16_t doc, int16_t x, int16_t y, int16_t width, int16_t height, const std::vector<BYTE>& mask,
                       const std::vector<BYTE>& floatingPixels = {}, WORD detached = 0)
    {
        fotrel::DocScope d(doc);
        const int16_t bits = d->imageType == fotrel::IMAGE_RGB ? 24 : 8;
        d->selX = x, d->selY = y, d->selWidth = width, d->selHeight = height;
        d->mask = Mask(width, height, mask);
        d->selectionKind = fotrel::SELKIND_OTHER;
        d->floating = floatingPixels.empty() ? int16_t(fotrel::DOC_NONE) : MakeBuffer(bits, width, height, floatingPixels);
        d->floatingDetached = detached;
    }
    static fotrel::DocRecord Record(int16_t doc)
    {
        fotrel::DocScope d(doc);
        return *d.Get();
    }
    static std::vector<BYTE> Image(int16_t doc) { return ReadBuffer(Record(doc).image); }
    static std::vector<BYTE> Floating(int16_t doc) { return ReadBuffer(Record(doc).floating); }
    static std::vector<BYTE> MaskOf(int16_t doc) { return ReadBuffer(Record(doc).mask); }
    std::string UndoText() { return ItemText(menu_, fotrel::CMD_UNDO); }
};
