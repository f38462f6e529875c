// A desktop for the file commands: the store and tables, a frame with an MDI
// client of plain windows, document windows made by hand, files made by the
// field's tools (ImageMagick, libtiff's tiffcp) in C:\TEMP, and their decode.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/files/file_internal.h"
#include "gdi/gdi.h"
#include "kernel/winmsg.h"
#include "kernel/module.h"
#include "user/user.h"

// Builds a small desktop around each test, so file commands run against real windows, document
// records and files on disk. Setup goes from the base fixture to undo, module instance, shell
// state, texts, window classes and windows, as later steps use what earlier ones made. A typical
// test makes a file with an outside tool, opens it by its DOS path, then compares the document's
// pixels with the tool's own decode. Shell state, reader table, last-used format and message box
// script are shared, so setup resets them.
const ResourceSet* ResourceSet_FOTREL() noexcept;

class FileTest : public DocTest {
protected:
    // The frame passes the helper requests on, as the editor's frame does.
    static LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        // Both ends of the range count. A command that HostHandleCommand declines falls through to
        // DefWindowProc, and HostReply is read only after one was handled.
        if (message == WM_COMMAND && wParam >= 4336 && wParam <= 4373 &&
            fotrel::HostHandleCommand(hwnd, WORD(wParam), lParam))
            return fotrel::HostReply();
        // Without BeginPaint nothing else clears the update region, so WM_PAINT would keep coming
        // and a test asking GetUpdateRect would still find paint pending.
        if (message == WM_PAINT) {
            ValidateRect(hwnd, nullptr);
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    void SetUp() override
    {
        DocTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before building on it.
        if (HasFatalFailure()) return;
        ASSERT_NE(fotrel::UndoInit(), nullptr);
        // The test task runs as an instance of a module with the editor's
        // resources: boxes and dialogs load the editor's own strings and templates.
        static const ModuleDesc FILE_TEST_MODULE{"FILETEST.EXE", "FILETEST", MODULE_PROGRAM, nullptr, nullptr,
                                                 nullptr, {}, ResourceSet_FOTREL(), 0};
        ModuleRegisterBuiltin(FILE_TEST_MODULE);
        instance_ = ModuleCreateInstance(FILE_TEST_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        // The reset has to come before the assignments below, or it would wipe the instance,
        // program directory and window handles.
        fotrel::Shell() = fotrel::ShellState{};
        fotrel::ShellConnectRooms();
        fotrel::Shell().instance = instance_;
        std::snprintf(fotrel::Shell().programDir, sizeof fotrel::Shell().programDir, "C:\\FOTREL");
        ASSERT_EQ(fotrel::LoadTexts(instance_), 1);
        ASSERT_TRUE(RegisterTestClass(instance_, fotrel::WNDPROCDUMMY, "PXDummy", 4));
        ASSERT_TRUE(RegisterTestClass(instance_, PlainProc, "FileTest", 2));
        frame_ = CreateWindow("FileTest", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, HWND{}, HMENU{},
                              instance_, nullptr);
        client_ = CreateWindow("FileTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame_, HMENU{},
                               instance_, nullptr);
        fotrel::Shell().frameWindow = frame_;
        fotrel::Shell().mdiClient = client_;
        fotrel::LastUsedFormat() = fotrel::FORMAT_TIFF;
        // Tests may put fake readers in this table, so it is set back here and again in TearDown.
        fotrel::OpenReaderTable() = fotrel::FormatTable();
        temp_ = Root() / "C" / "TEMP";
        std::filesystem::create_directories(temp_);
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
    }
    void TearDown() override
    {
        fotrel::OpenReaderTable() = fotrel::FormatTable();
        fotrel::SaveFiles() = fotrel::SaveFilePort{};
        MsgBoxScriptStrict(false);
        DocTest::TearDown();
    }

    // A document window on doc (a canvas inside), made active.
    HWND DocWindow(int16_t doc)
    {
        const HWND w = CreateWindow("FileTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 80, client_, HMENU{},
                                    instance_, nullptr);
        const HWND canvas = CreateWindow("FileTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 80, w, HMENU{},
                                         instance_, nullptr);
        // The view must exist before the ViewScope below can fill it in.
        EXPECT_GE(fotrel::ViewCreate(w), 1);
        {
            fotrel::ViewScope v(w);
            v->document = doc;
            v->canvas = canvas;
            v->zoomFactor = 1;
        }
        // The latest call wins: a second document window takes the active place from the first.
        fotrel::Shell().activeView = w;
        return w;
    }
    static void SetPath(int16_t doc, const char* path, WORD format = fotrel::FORMAT_TIFF, WORD compression = 1)
    {
        // Only the record changes and no file is made. A path longer than the field is cut but
        // still terminated.
        fotrel::DocScope d(doc);
        std::snprintf(d->path, sizeof d->path, "%s", path);
        d->fileFormat = format;
        d->compression = compression;
    }

    static bool HaveTool(const char* tool)
    {
        return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
    }
    // True only for exit status 0, so a "cd ... && tiffcp ..." chain needs both parts to succeed.
    static bool Tool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    // Host and Dos name the same file for the two sides: tools get the host path, the editor gets
    // C:\TEMP.
    std::string Host(const std::string& name) const { return (temp_ / name).string(); }
    static std::string Dos(const std::string& name) { return "C:\\TEMP\\" + name; }
    static std::vector<BYTE> ReadHostFile(const std::filesystem::path& path)
    {
        // Stream buffer iterators keep whitespace bytes, and a file that cannot be opened gives an
        // empty vector.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // ImageMagick's decode of a host file as rgb or gray bytes.
    std::vector<BYTE> Decode(const std::string& file, const char* kind)
    {
        const std::string raw = Host("decoded.raw");
        // An old result must not pass for this decode. A failed conversion returns empty, which
        // callers can test for.
        std::filesystem::remove(raw);
        if (!Tool("convert '" + file + "' -depth 8 " + kind + ":'" + raw + "'")) return {};
        return ReadHostFile(raw);
    }
    // The document's image as RGB bytes (indexed images through their palette).
    static std::vector<BYTE> DocRgb(int16_t doc)
    {
        HPALETTE palette{};
        WORD type = 0;
        int16_t image = 0;
        {
            fotrel::DocScope d(doc);
            palette = d->palette;
            type = d->imageType;
            image = d->image;
        }
        const std::vector<BYTE> raw = ReadBuffer(image);
        if (type == fotrel::IMAGE_RGB) return raw;
        // Entries beyond the palette's size stay zero, so with 16 colours an index of 20 comes out
        // black.
        PALETTEENTRY entries[256] = {};
        if (type == fotrel::IMAGE_INDEXED) GetPaletteEntries(palette, 0, 256, entries);
        std::vector<BYTE> rgb;
        // Each byte is one pixel and becomes three: gray 7 gives 7, 7, 7, and 45 x 31 pixels give
        // 4185 bytes, the length of an "rgb" decode.
        for (BYTE v : raw) {
            if (type == fotrel::IMAGE_INDEXED) {
                rgb.insert(rgb.end(), {entries[v].peRed, entries[v].peGreen, entries[v].peBlue});
            } else {
                rgb.insert(rgb.end(), {v, v, v});
            }
        }
        return rgb;
    }

    // Every box shown was one the test expected.
    static void ExpectOnlyScriptedBoxes()
    {
        // Checks both directions: no scripted box is left unshown, and no box appeared that was
        // not scripted.
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
        for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
    }

    HINSTANCE instance_{};
    HWND frame_{}, client_{};
    std::filesystem::path temp_;
};
