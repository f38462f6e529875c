// Test support of the TARGA, BMP, EPS, PCX and GIF tests: a desktop with the
// store and documents, test documents of every image type, files on the
// emulated disk, the readers' results as R, G, B bytes and the field's tools.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "formats.h"
#include "gdi/gdi.h"
#include "tiff_strips.h"

namespace formattest {

using Bytes = std::vector<uint8_t>;
using fotrel::ReadResult;

// A reader or a writer of the contract, as the tests call them.
using ReadFn = int16_t (*)(HFILE, ReadResult*) noexcept;
using WriteFn = int16_t (*)(HFILE, int16_t, fotrel::SaveRequest*) noexcept;

// Little-endian fields for hand-built files.
void Put16(Bytes& b, uint16_t v);
void Put32(Bytes& b, uint32_t v);

// Fails the test, naming the package, when a tool that the setup script
// installs for the tests is missing; true when all are there.
bool RequireTools(std::initializer_list<const char*> tools);

// The colours the test palettes give index i: distinct, 0 and 255 among them.
PALETTEENTRY PaletteColour(int i);

class FormatFilesTest : public DesktopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder C:\FMT and its host path.
    std::filesystem::path Folder() const { return Root() / "C" / "FMT"; }
    std::string Host(const std::string& name) const { return (Folder() / name).string(); }
    static std::string Dos(const std::string& name) { return "C:\\FMT\\" + name; }
    void Put(const std::string& name, const Bytes& bytes);
    Bytes Get(const std::string& name) const;

    // Runs fn on the file opened for reading; -1000 when it does not open.
    template <class Fn>
    int16_t WithFile(const std::string& name, Fn fn)
    {
        const HFILE file = _lopen(Dos(name).c_str(), READ);
        if (file == HFILE_ERROR) return -1000;
        const int16_t r = fn(file);
        _lclose(file);
        return r;
    }
    int16_t Read(ReadFn reader, const std::string& name, ReadResult& result);
    // Writes doc into a new file; -1000 when it cannot be created.
    int16_t Write(WriteFn writer, const std::string& name, int16_t doc, WORD compression = 1);

    // A document of the effective type, width x height, filled with test
    // pixels; indexed types get a palette of their colour count (256, 2, 16,
    // 8) in PaletteColour's colours.
    int16_t MakeDoc(int16_t type, WORD width, WORD height, int16_t xDpi = 150, int16_t yDpi = 75);
    // The index range of a type's pixels (0: any byte).
    static int Levels(int16_t type);
    // The document, or a reader's result, as R, G, B bytes.
    Bytes DocRgb(int16_t doc);
    Bytes ResultRgb(const ReadResult& r);
    // The buffer's bytes without row padding.
    Bytes Pixels(int16_t buffer, size_t rowBytes);
    // What ImageMagick decodes from a host file, as R, G, B bytes.
    Bytes ToolRgb(const std::string& hostPath, const std::string& options = "");
    // The id the next buffer gets: the same after a failure that left nothing.
    int16_t NextBufferId();
};

// Largest difference of two pictures of one size (256 when they differ in size).
int MaxDiff(const Bytes& a, const Bytes& b);

}  // namespace formattest
