// The shell's share of the view layer as a test sets it: the view port reads
// TestViewShell(), so tests below the shell drive the document windows'
// parent, the active view and the banded paint without a running editor.
#pragma once

#include "editor/document/document.h"

inline fotrel::ViewShell& TestViewShell()
{
    static thread_local fotrel::ViewShell shell{};
    return shell;
}

// Connects the view port to TestViewShell(), starting from none.
inline void ConnectTestViewShell()
{
    TestViewShell() = fotrel::ViewShell{};
    fotrel::ViewPort() = fotrel::ViewShellPort{
        []() noexcept { return TestViewShell(); },
        [](bool banded) noexcept { TestViewShell().bandedPaint = banded; },
    };
}
