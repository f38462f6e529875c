// Windows 3.x group files: the reader, which checks every offset and text
// against the group's size before use, and the writer.
#include <cstring>

#include "progman/progman.h"

namespace {

// Turns the bytes of a group file into a ProgmanGroup and back. The group is a header, a table of
// slots with item offsets, the item records and then the texts, all found by 16-bit offsets from
// the start of the file. GroupFileParse checks the size and the checksum before it follows any
// offset. GroupFileBuild reserves the fixed parts as zeros, appends the texts while filling in
// their offsets, and writes size and checksum last. Tag records follow the group and are outside
// both.
constexpr WORD TAG_START = 0x8000, TAG_END = 0xFFFF;

WORD Word(std::span<const BYTE> b, size_t at) noexcept
{
    return WORD(b[at] | b[at + 1] << 8);
}

void PutWord(std::vector<BYTE>& b, size_t at, WORD v) noexcept
{
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}

void AppendWord(std::vector<BYTE>& b, WORD v) noexcept
{
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}

// The words of the group's bytes (an odd last byte as the low half of one) add up to 0.
WORD Sum(std::span<const BYTE> group) noexcept
{
    // The sum wraps at 16 bits, which lets one stored word bring the total to 0.
    WORD sum = 0;
    for (size_t i = 0; i < group.size(); i += 2)
        sum = WORD(sum + (i + 1 < group.size() ? Word(group, i) : group[i]));
    return sum;
}

// A text at an offset of the group: terminated inside the group and inside
// the field a text may fill; false otherwise.
bool Text(std::span<const BYTE> group, WORD at, std::string& out) noexcept
{
    out.clear();
    if (at == 0) return true;  // no text
    if (at >= group.size()) return false;
    // The terminator must lie within GROUP_TEXT_MAX bytes, so the longest text has one character
    // less, the same limit the writer applies.
    const size_t room = std::min(group.size() - at, GROUP_TEXT_MAX);
    const void* end = std::memchr(group.data() + at, 0, room);
    if (!end) return false;
    out.assign(reinterpret_cast<const char*>(group.data() + at),
               static_cast<const BYTE*>(end) - (group.data() + at));
    return true;
}

}  // namespace

// Clears the output first, then fills it while reading. After GROUPFILE_DAMAGED it may hold the
// header values and some items, so use it only on GROUPFILE_OK.
int16_t GroupFileParse(std::span<const BYTE> file, ProgmanGroup& group) noexcept
{
    group = ProgmanGroup{};
    if (file.size() < GROUP_HEADER_BYTES || std::memcmp(file.data(), GROUP_SIGNATURE, 4) != 0)
        return GROUPFILE_NOT_A_GROUP;
    const WORD cbGroup = Word(file, 6);
    if (cbGroup < GROUP_HEADER_BYTES || cbGroup > file.size()) return GROUPFILE_DAMAGED;
    // From here on only the size stated in the header counts; bytes behind it, such as the tag
    // records, are neither summed nor reachable through an offset.
    const std::span<const BYTE> g = file.first(cbGroup);
    if (Sum(g) != 0) return GROUPFILE_DAMAGED;
    const WORD slots = Word(g, 32);
    // Each slot takes two bytes, so this keeps the whole table inside the group before any slot is
    // read.
    if (slots > (cbGroup - GROUP_HEADER_BYTES) / 2) return GROUPFILE_DAMAGED;
    group.showCommand = int16_t(Word(g, 8));
    group.left = int16_t(Word(g, 10));
    group.top = int16_t(Word(g, 12));
    group.right = int16_t(Word(g, 14));
    group.bottom = int16_t(Word(g, 16));
    group.minX = int16_t(Word(g, 18));
    group.minY = int16_t(Word(g, 20));
    if (!Text(g, Word(g, GROUP_TITLE_OFFSET_AT), group.title)) return GROUPFILE_DAMAGED;
    for (WORD k = 0; k < slots; ++k) {
        const WORD at = Word(g, GROUP_HEADER_BYTES + 2u * k);
        // A slot of 0 is an empty one and is skipped, so there can be fewer items than slots.
        if (at == 0) continue;
        if (at > cbGroup - GROUP_ITEM_BYTES) return GROUPFILE_DAMAGED;
        ProgmanItem item;
        item.x = int16_t(Word(g, at));
        item.y = int16_t(Word(g, at + 2));
        item.iconIndex = Word(g, at + 4);
        if (!Text(g, Word(g, at + 18), item.title) || !Text(g, Word(g, at + 20), item.command) ||
            !Text(g, Word(g, at + 22), item.iconPath))
            return GROUPFILE_DAMAGED;
        group.items.push_back(std::move(item));
    }
    return GROUPFILE_OK;
}

int16_t GroupFileBuild(const ProgmanGroup& group, std::vector<BYTE>& file) noexcept
{
    file.clear();
    const auto fits = [](const std::string& t) noexcept { return t.size() < GROUP_TEXT_MAX; };
    if (!fits(group.title)) return GROUPFILE_TOO_LARGE;
    // Adds up everything before building, with one terminator for each text. An empty icon path is
    // counted though not written, so the estimate is never too low.
    size_t size = GROUP_HEADER_BYTES + 2 * group.items.size() + GROUP_ITEM_BYTES * group.items.size() +
                  group.title.size() + 1;
    for (const ProgmanItem& item : group.items) {
        if (!fits(item.title) || !fits(item.command) || !fits(item.iconPath)) return GROUPFILE_TOO_LARGE;
        size += item.title.size() + item.command.size() + item.iconPath.size() + 3;
    }
    // Offsets and the group's size are 16-bit words, so a larger group could not be addressed. The
    // limit is even, so the padding byte below cannot exceed it.
    if (size > 0xFFF0) return GROUPFILE_TOO_LARGE;

    file.assign(GROUP_HEADER_BYTES + 2 * group.items.size() + GROUP_ITEM_BYTES * group.items.size(), 0);
    std::memcpy(file.data(), GROUP_SIGNATURE, 4);
    PutWord(file, 8, WORD(group.showCommand));
    PutWord(file, 10, WORD(group.left));
    PutWord(file, 12, WORD(group.top));
    PutWord(file, 14, WORD(group.right));
    PutWord(file, 16, WORD(group.bottom));
    PutWord(file, 18, WORD(group.minX));
    PutWord(file, 20, WORD(group.minY));
    PutWord(file, 24, 96);  // the logical pixels the positions were made at
    PutWord(file, 26, 96);
    file[28] = 8;
    file[29] = 1;
    PutWord(file, 32, WORD(group.items.size()));
    // Returns the offset at which the text starts, taken before the append. The vector may move
    // its storage here, so the code keeps offsets and no pointers into it.
    const auto addText = [&file](const std::string& t) noexcept -> WORD {
        const WORD at = WORD(file.size());
        file.insert(file.end(), t.begin(), t.end());
        file.push_back(0);
        return at;
    };
    PutWord(file, GROUP_TITLE_OFFSET_AT, addText(group.title));
    const size_t itemsAt = GROUP_HEADER_BYTES + 2 * group.items.size();
    for (size_t k = 0; k < group.items.size(); ++k) {
        const ProgmanItem& item = group.items[k];
        const size_t at = itemsAt + GROUP_ITEM_BYTES * k;
        PutWord(file, GROUP_HEADER_BYTES + 2 * k, WORD(at));
        PutWord(file, at, WORD(item.x));
        PutWord(file, at + 2, WORD(item.y));
        PutWord(file, at + 4, item.iconIndex);
        PutWord(file, at + 18, addText(item.title));
        PutWord(file, at + 20, addText(item.command));
        // Offset 0 is read back as no text, so an empty icon path needs no bytes.
        PutWord(file, at + 22, item.iconPath.empty() ? WORD(0) : addText(item.iconPath));
    }
    if (file.size() % 2) file.push_back(0);  // the checksum counts whole words
    PutWord(file, 6, WORD(file.size()));
    // The checksum word is still 0 while the sum is taken, and the size must already be in place
    // because it is summed too. A sum of 0x1234 stores 0xEDCC, and the two add up to 0 in 16 bits.
    PutWord(file, 4, WORD(0 - Sum(file)));
    // The tag records: the start tag with the signature again, and the end tag.
    AppendWord(file, TAG_START);
    // The tag records are appended after size and checksum are fixed, so they change neither.
    AppendWord(file, 0xFFFF);
    AppendWord(file, 10);
    file.insert(file.end(), GROUP_SIGNATURE, GROUP_SIGNATURE + 4);
    AppendWord(file, TAG_END);
    AppendWord(file, 0xFFFF);
    AppendWord(file, 0);
    return GROUPFILE_OK;
}
