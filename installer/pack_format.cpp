// Packed distribution files: the header checks, the block expander on the
// shared LZW core, and the packer and whole-file expander the tool uses.
#include "installer/pack_format.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

namespace nxins {

namespace {

// Turns a file into its packed layout in memory and back again. PackBuild reserves the header, the
// two counts and the size table, then appends each block, LZW-coded when that is shorter, and
// fills in its table entry. PackExpandAll walks the same table and takes a block whose stored size
// equals its expanded size as plain, so the packer's strict size comparison and this test belong
// together. The little-endian helpers leave bounds checks to their callers.
WORD Word(std::span<const BYTE> b, size_t at) noexcept
{
    return WORD(b[at] | b[at + 1] << 8);
}

// Overwrites two bytes that must already exist; the vector is not grown here.
void PutWord(std::vector<BYTE>& b, size_t at, WORD v) noexcept
{
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}

bool NameChar(char c) noexcept
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) return true;
    // strchr also finds the string's closing zero, so a zero character has to be ruled out
    // separately.
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

}  // namespace

bool PackIsPacked(std::span<const BYTE> head) noexcept
{
    return head.size() >= PACK_HEAD_BYTES &&
           std::memcmp(head.data() + PACK_SIGNATURE_AT, PACK_SIGNATURE, sizeof PACK_SIGNATURE) == 0;
}

// Splits at the first dot, so a second one lands in the extension and is refused: "A.B.C" gives
// "A" and "B.C". A trailing dot leaves an empty extension and passes, while ".." fails on its
// empty stem.
bool PackValidName(const char* name) noexcept
{
    const std::string_view n(name);
    const size_t dot = n.find('.');
    const std::string_view stem = n.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos)
        return false;
    for (char c : stem)
        if (!NameChar(c)) return false;
    for (char c : ext)
        if (!NameChar(c)) return false;
    // A device answers to its name whatever the extension.
    static constexpr const char* DEVICES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                              "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* d : DEVICES) {
        const std::string_view dv(d);
        // Only the stem is raised to upper case, so the entries in DEVICES must be upper case
        // themselves.
        if (stem.size() == dv.size() && std::equal(stem.begin(), stem.end(), dv.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == b;
            }))
            return false;
    }
    return true;
}

bool PackStoredName(std::span<const BYTE> head, char (&name)[13]) noexcept
{
    name[0] = 0;
    if (head.size() < PACK_NAME_AT + PACK_NAME_BYTES) return false;
    // One byte more than the field and all zero, so a name that fills all 12 bytes is still
    // terminated.
    char field[PACK_NAME_BYTES + 1] = {};
    std::memcpy(field, head.data() + PACK_NAME_AT, PACK_NAME_BYTES);
    if (!PackValidName(field)) return false;
    std::memcpy(name, field, sizeof field);
    return true;
}

int16_t LzwExpandBlockWith(fotrel::LzwDecoder& decoder, std::span<const BYTE> input, std::span<BYTE> output,
                           size_t& produced) noexcept
{
    produced = 0;
    if (fotrel::LzwDecodeBegin(decoder, PACK_LZW) != 1) return PACK_LZW_BAD_CODE;
    size_t used = 0;
    fotrel::LzwStop stop = fotrel::LzwStop::OutputFull;
    const int16_t r = fotrel::LzwDecode(decoder, input, used, output, produced, stop);
    if (r != 1) return PACK_LZW_BAD_CODE;
    // A block that fills its output and still has codes left expands beyond it.
    if (stop == fotrel::LzwStop::OutputFull) {
        BYTE probe[8];
        size_t more = 0, moreUsed = 0;
        fotrel::LzwStop after = fotrel::LzwStop::OutputFull;
        // Decoding goes on from the state the first call left. Leftover codes that yield no bytes
        // are accepted; a single further byte makes the block bad.
        if (fotrel::LzwDecode(decoder, input.subspan(used), moreUsed, probe, more, after) != 1 || more != 0)
            return PACK_LZW_BAD_CODE;
    }
    return PACK_LZW_OK;
}

bool PackBuild(std::span<const BYTE> file, const char* name, bool lzw, std::vector<BYTE>& out) noexcept
{
    out.clear();
    if (!name || !PackValidName(name)) return false;
    // Rounded up: 16385 bytes make 2 blocks with last = 1, and 32768 make 2 with last = 16384. An
    // empty file has no blocks and packs to 44 bytes.
    const size_t blocks = (file.size() + PACK_BLOCK_BYTES - 1) / PACK_BLOCK_BYTES;
    if (blocks > 0xFFFF) return false;
    out.assign(PACK_HEAD_BYTES + PACK_COUNTS_BYTES + 2 * blocks, 0);
    std::memcpy(out.data() + PACK_SIGNATURE_AT, PACK_SIGNATURE, sizeof PACK_SIGNATURE);
    std::memcpy(out.data() + PACK_NAME_AT, name, std::strlen(name));
    PutWord(out, PACK_HEAD_BYTES, WORD(blocks));
    const size_t last = blocks == 0 ? 0 : file.size() - (blocks - 1) * PACK_BLOCK_BYTES;
    PutWord(out, PACK_HEAD_BYTES + 2, WORD(last));
    auto encoder = std::make_unique<fotrel::LzwEncoder>();
    std::vector<BYTE> coded(fotrel::LzwEncodeBound(PACK_BLOCK_BYTES));
    for (size_t k = 0; k < blocks; ++k) {
        const std::span<const BYTE> block = file.subspan(
            k * PACK_BLOCK_BYTES, std::min<size_t>(PACK_BLOCK_BYTES, file.size() - k * PACK_BLOCK_BYTES));
        size_t codedBytes = 0;
        // A block that does not shrink, or that the encoder fails on, is stored plain.
        const bool smaller = lzw && fotrel::LzwEncodeStrip(*encoder, block, coded, codedBytes) == 0 &&
                             codedBytes < block.size();
        const std::span<const BYTE> stored =
            smaller ? std::span<const BYTE>(coded.data(), codedBytes) : block;
        PutWord(out, PACK_HEAD_BYTES + PACK_COUNTS_BYTES + 2 * k, WORD(stored.size()));
        out.insert(out.end(), stored.begin(), stored.end());
    }
    return true;
}

bool PackExpandAll(std::span<const BYTE> packed, std::vector<BYTE>& out) noexcept
{
    out.clear();
    if (!PackIsPacked(packed) || packed.size() < PACK_HEAD_BYTES + PACK_COUNTS_BYTES) return false;
    const WORD blocks = Word(packed, PACK_HEAD_BYTES), last = Word(packed, PACK_HEAD_BYTES + 2);
    const size_t tableAt = PACK_HEAD_BYTES + PACK_COUNTS_BYTES;
    // Proves that the whole table is present, which also keeps at within packed, so the
    // subtraction in the loop cannot wrap.
    if (blocks > (packed.size() - tableAt) / 2) return false;
    if (blocks > 0 && (last == 0 || last > PACK_BLOCK_BYTES)) return false;
    size_t at = tableAt + 2u * blocks;
    auto decoder = std::make_unique<fotrel::LzwDecoder>();
    std::vector<BYTE> buffer(PACK_OUTPUT_BYTES);
    for (WORD k = 0; k < blocks; ++k) {
        const WORD stored = Word(packed, tableAt + 2u * k);
        const WORD expanded = k + 1 == blocks ? last : PACK_BLOCK_BYTES;
        if (stored > PACK_BLOCK_BYTES || stored > packed.size() - at) return false;
        const std::span<const BYTE> data = packed.subspan(at, stored);
        at += stored;
        if (stored >= expanded) {
            if (stored != expanded) return false;
            out.insert(out.end(), data.begin(), data.end());
            continue;
        }
        size_t produced = 0;
        // The span is cut to the expected size, not the whole buffer, so surplus output is
        // reported as a bad code; comparing produced catches a block that ends short.
        if (LzwExpandBlockWith(*decoder, data, std::span<BYTE>(buffer).first(expanded), produced) !=
                PACK_LZW_OK ||
            produced != expanded)
            return false;
        out.insert(out.end(), buffer.begin(), buffer.begin() + expanded);
    }
    return true;
}

}  // namespace nxins
