// A document window (with a canvas) over a document of the test's own, made
// the active view, for the outline, the selection undo and the commands.
#pragma once

#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/selection/selection.h"
#include "windows.h"

class SelFixture : public DocTest {
protected:
    static LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept
    {
        if (m == WM_PAINT) {
            ValidateRect(w, nullptr);
            return 0;
        }
        return DefWindowProc(w, m, wp, lp);
    }
    void SetUp() override
    {
        DocTest::SetUp();
        if (HasFatalFailure()) return;
        fotrel::UndoInit();
        fotrel::Outline() = fotrel::SelectionOutline{};
        ASSERT_TRUE(RegisterTestClass(INSTANCE, PlainProc, "SelFixtureView", 4));
        view_ = CreateWindow("SelFixtureView", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, HWND{}, HMENU{}, INSTANCE,
                             nullptr);
        canvas_ = CreateWindow("SelFixtureView", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, view_, HMENU{}, INSTANCE,
                               nullptr);
        ASSERT_GT(fotrel::ViewCreate(view_), 0);
        {
            fotrel::ViewScope v(view_);
            v->canvas = canvas_;
            v->zoomFactor = 1;
        }
        TestViewShell().activeView = view_;
    }
    void TearDown() override
    {
        fotrel::OutlineFree();
        fotrel::SelectionPort() = fotrel::SelectionShellPort{};
        fotrel::ViewDelete(view_);
        DestroyWindow(view_);
        DocTest::TearDown();
    }
    // A gray document of width x height in the view.
    int16_t Open(int16_t width, int16_t height, const std::vector<BYTE>& pixels = {0})
    {
        const int16_t doc = MakeDoc(fotrel::IMAGE_GRAY, width, height, pixels);
        fotrel::ViewScope v(view_);
        v->document = doc;
        return doc;
    }
    // Gives the document a selection at (x, y) of the mask (w x h).
    static void Select(int16_t doc, int16_t x, int16_t y, int16_t w, int16_t h, const std::vector<BYTE>& mask,
                       WORD kind = fotrel::SELKIND_OTHER)
    {
        fotrel::DocScope d(doc);
        d->selX = x, d->selY = y, d->selWidth = w, d->selHeight = h;
        d->mask = MakeBuffer(8, w, h, mask);
        d->selectionKind = kind;
    }
    static fotrel::DocRecord Record(int16_t doc)
    {
        fotrel::DocScope d(doc);
        return *d.Get();
    }
    static constexpr HINSTANCE INSTANCE{WORD(0x0320)};
    HWND view_{}, canvas_{};
};
