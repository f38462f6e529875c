// The capability containers a source fills: one value or an enumeration,
// read by item type from a block whose size the reader knows.
#include <cstring>

#include "twain_internal.h"

namespace frtwain {

namespace {

// Bytes of an item, or 0 for an item type the reader does not take.
size_t ItemBytes(TW_UINT16 itemType) noexcept
{
    switch (itemType) {
        case TWTY_INT8:
        case TWTY_UINT8:
            return 1;
        case TWTY_INT16:
        case TWTY_UINT16:
            return 2;
        case TWTY_INT32:
        case TWTY_UINT32:
            return 4;  // the low word is the value
        default:
            return 0;
    }
}

TW_UINT16 ItemValue(const BYTE* at, size_t bytes) noexcept
{
    return bytes == 1 ? TW_UINT16(at[0]) : TW_UINT16(at[0] | at[1] << 8);
}

TW_UINT16 Word(std::span<const BYTE> b, size_t at) noexcept
{
    return TW_UINT16(b[at] | b[at + 1] << 8);
}

TW_UINT32 Dword(std::span<const BYTE> b, size_t at) noexcept
{
    return TW_UINT32(Word(b, at)) | TW_UINT32(Word(b, at + 2)) << 16;
}

}  // namespace

int16_t TwainReadContainer(std::span<const BYTE> block, TW_UINT16 conType, ContainerRead read,
                           TW_UINT16* value) noexcept
{
    switch (conType) {
        case TWON_ONEVALUE: {
            if (block.size() < sizeof(TW_ONEVALUE)) return 0;
            const size_t bytes = ItemBytes(Word(block, 0));
            if (!bytes) return 0;
            const TW_UINT16 v = ItemValue(block.data() + 2, bytes);
            *value = read == ContainerRead::Planar ? TW_UINT16(v == TWPC_PLANAR) : v;
            return 1;
        }
        case TWON_ENUMERATION: {
            if (block.size() < TW_ENUMERATION_HEADER) return 0;
            const TW_UINT16 itemType = Word(block, 0);
            const size_t bytes = ItemBytes(itemType);
            const TW_UINT32 count = Dword(block, 2);
            const TW_UINT32 current = Dword(block, 6);
            const size_t left = block.size() - TW_ENUMERATION_HEADER;
            if (!bytes || count > left / bytes) return 0;
            const BYTE* items = block.data() + TW_ENUMERATION_HEADER;
            if (read == ContainerRead::Planar) {
                // Only a list of 16-bit items is looked through.
                if (itemType != TWTY_UINT16) return 0;
                TW_UINT16 planar = 0;
                for (TW_UINT32 i = 0; i < count; ++i)
                    if (ItemValue(items + size_t(i) * bytes, bytes) == TWPC_PLANAR) planar = 1;
                *value = planar;
                return 1;
            }
            if (current >= count) return 0;
            *value = ItemValue(items + size_t(current) * bytes, bytes);
            return 1;
        }
        case TWON_ARRAY:
        case TWON_RANGE:
            // These leave the value as it was.
            return read == ContainerRead::Current ? int16_t(1) : int16_t(0);
        default:
            return 0;
    }
}

}  // namespace frtwain
