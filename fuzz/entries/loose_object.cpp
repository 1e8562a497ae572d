#include "fuzz/entries/entries.hpp"
#include "git_core/objects/loose_object.hpp"

#include <vector>

namespace talvoru_fuzz {

bool loose_object(Bytes data) {
    namespace go = git_core::objects;
    std::vector<unsigned char> room;
    int asked = 0;
    auto header = go::inflate_loose_object(data, [&](std::size_t size) {
        ++asked;
        room.resize(size);
        return room.data();
    });
    // The header alone, from the whole file or its first half, never says
    // otherwise than the whole read when that succeeds.
    auto alone = go::loose_object_header(data, data.size());
    auto from_half = go::loose_object_header(data.first(data.size() / 2), data.size());
    if (header && (!alone || !*alone || (*alone)->size != header->size || (*alone)->type != header->type)) return false;
    if (header && from_half && *from_half && (*from_half)->size != header->size) return false;
    if (!header) return asked <= 1;
    // Room asked for once, as much as the header claims and a NUL, no more
    // than deflate could have packed into the file.
    const auto type = static_cast<int>(header->type);
    return asked == 1 && room.size() == header->size + 1 && room.back() == 0 && type >= 1 && type <= 4 &&
           header->size / 1032 <= data.size();
}

}  // namespace talvoru_fuzz
