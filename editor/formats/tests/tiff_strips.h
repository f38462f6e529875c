// Test helpers: a small TIFF strip reader and writer, files and the field's tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace codectest {

using Bytes = std::vector<uint8_t>;

// The fields of a file's first directory that the codec tests need, and its
// strips as stored.
struct TiffStrips {
    bool ok = false;
    uint32_t width = 0, height = 0, bitsPerSample = 1, samplesPerPixel = 1;
    uint32_t compression = 1, photometric = 1, predictor = 1, rowsPerStrip = 0, t4Options = 0;
    std::vector<Bytes> strips;
};

TiffStrips TiffReadStrips(const std::string& path);

// Writes a little-endian TIFF with the strips given (as stored), 8-bit samples.
bool TiffWriteStrips(const std::string& path, uint32_t width, uint32_t height, uint32_t samples,
                     uint32_t compression, uint32_t predictor, uint32_t rowsPerStrip,
                     const std::vector<Bytes>& strips);

Bytes FileRead(const std::string& path);
bool FileWrite(const std::string& path, const Bytes& bytes);

// A fresh folder for one test's files, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// True when every named program is on the path.
bool ToolsPresent(std::initializer_list<const char*> tools);
// Runs a shell command quietly; true when it exits with 0.
bool Run(const std::string& command);

// Deterministic test pictures: noise, gradients and flat areas mixed.
Bytes TestPicture(uint32_t width, uint32_t height, uint32_t samples, uint32_t seed);

}  // namespace codectest
