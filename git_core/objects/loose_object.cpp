#include "git_core/objects/loose_object.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace git_core::objects {

namespace {

// git reads at most this much of a loose object before its header must have ended.
constexpr std::size_t kMostHeader = 32;
// deflate never packs more than this many bytes into one.
constexpr std::uint64_t kMostRatio = 1032;
// zlib counts in 32 bits: larger files and bodies go through in pieces.
constexpr std::size_t kPiece = std::size_t(1) << 30;

class Inflater {
public:
    enum class Step { full, ended, cut_short, damaged };

    explicit Inflater(std::span<const unsigned char> in) : in_(in) { started_ = inflateInit(&z_) == Z_OK; }
    ~Inflater() {
        if (started_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool started() const { return started_; }
    bool input_left() const { return at_ < in_.size(); }
    std::string_view message() const { return z_.msg ? z_.msg : "no message"; }

    // Inflates into `out` until its `room` is full, the stream ends or the
    // input runs out; `written` counts what it wrote. Every round makes
    // progress or ends the loop: zlib answers Z_BUF_ERROR when it can make none.
    Step fill(unsigned char* out, std::size_t room, std::size_t& written) {
        written = 0;
        if (ended_) return Step::ended;
        while (written < room) {
            const auto in_piece = static_cast<uInt>(std::min(in_.size() - at_, kPiece));
            const auto out_piece = static_cast<uInt>(std::min(room - written, kPiece));
            z_.next_in = const_cast<Bytef*>(in_.data() + at_);
            z_.avail_in = in_piece;
            z_.next_out = out + written;
            z_.avail_out = out_piece;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            at_ += in_piece - z_.avail_in;
            written += out_piece - z_.avail_out;
            if (rc == Z_STREAM_END) {
                ended_ = true;
                return Step::ended;
            }
            // Room is left, so no progress means the input ran out.
            if (rc == Z_BUF_ERROR) return Step::cut_short;
            if (rc != Z_OK) return Step::damaged;
        }
        return Step::full;
    }

private:
    z_stream z_{};
    std::span<const unsigned char> in_;
    std::size_t at_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

std::optional<LooseType> type_named(std::string_view name) {
    if (name == "commit") return LooseType::commit;
    if (name == "tree") return LooseType::tree;
    if (name == "blob") return LooseType::blob;
    if (name == "tag") return LooseType::tag;
    return std::nullopt;
}

// "TYPE SIZE" (decimal digits only, as git reads them), without its NUL.
std::optional<LooseHeader> parse_header(std::string_view text) {
    auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto type = type_named(text.substr(0, space));
    std::string_view digits = text.substr(space + 1);
    if (!type || digits.empty()) return std::nullopt;
    std::uint64_t size = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (size > (UINT64_MAX - 9) / 10) return std::nullopt;
        size = size * 10 + static_cast<unsigned>(c - '0');
    }
    return LooseHeader{*type, size};
}

std::string failed_step(Inflater::Step step, const Inflater& z) {
    if (step == Inflater::Step::damaged) return fmt::format("the compressed data is damaged ({})", z.message());
    return "the compressed data ends early";
}

struct Head {
    LooseHeader header;
    std::size_t length;  // "TYPE SIZE" without its NUL
};

// The header at the start of the stream, inflated into `head` (`in_head`
// bytes of it); nullopt when the input ends before the header does. A header
// that claims more than deflate could have packed into `file_size` bytes is
// refused.
std::expected<std::optional<Head>, std::string> inflate_head(Inflater& z, std::array<unsigned char, kMostHeader>& head,
                                                             std::size_t& in_head, std::uint64_t file_size) {
    using Step = Inflater::Step;
    Step step = z.fill(head.data(), head.size(), in_head);
    if (step == Step::damaged) return std::unexpected(failed_step(step, z));
    const auto* nul = static_cast<const unsigned char*>(std::memchr(head.data(), 0, in_head));
    if (!nul) {
        if (step == Step::cut_short) return std::nullopt;
        return std::unexpected(fmt::format("its header is longer than {} bytes", kMostHeader));
    }
    const std::size_t length = static_cast<std::size_t>(nul - head.data());
    auto header = parse_header({reinterpret_cast<const char*>(head.data()), length});
    if (!header) return std::unexpected("its header is not \"TYPE SIZE\"");
    if (header->size / kMostRatio > file_size)
        return std::unexpected(fmt::format("its header claims {} bytes, more than the file can hold", header->size));
    return Head{*header, length};
}

}  // namespace

std::expected<std::optional<LooseStart>, std::string> loose_object_start(std::span<const unsigned char> start,
                                                                         std::uint64_t file_size, std::size_t want) {
    using Step = Inflater::Step;
    if (file_size == 0) return std::unexpected("the file is empty");
    Inflater z(start);
    if (!z.started()) return std::unexpected("zlib could not start");
    std::array<unsigned char, kMostHeader> head{};
    std::size_t in_head = 0;
    auto found = inflate_head(z, head, in_head, file_size);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) {
        if (start.size() < file_size) return std::nullopt;
        return std::unexpected(failed_step(Step::cut_short, z));
    }
    const LooseHeader header = (*found)->header;
    const std::size_t body_in_head = in_head - (*found)->length - 1;
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(header.size, want));
    LooseStart out{header, std::string(reinterpret_cast<const char*>(head.data()) + (*found)->length + 1,
                                       std::min(body_in_head, size))};
    if (out.body.size() < size) {
        const std::size_t had = out.body.size();
        out.body.resize(size);
        std::size_t written = 0;
        Step step = z.fill(reinterpret_cast<unsigned char*>(out.body.data()) + had, size - had, written);
        out.body.resize(had + written);
        if (step == Step::damaged) return std::unexpected(failed_step(step, z));
        if (out.body.size() < size) {
            if (step == Step::cut_short && start.size() < file_size) return std::nullopt;
            return std::unexpected(failed_step(Step::cut_short, z));
        }
    }
    return out;
}

// The start with no body: the header's checks are the same.
std::expected<std::optional<LooseHeader>, std::string> loose_object_header(std::span<const unsigned char> start,
                                                                           std::uint64_t file_size) {
    auto got = loose_object_start(start, file_size, 0);
    if (!got) return std::unexpected(std::move(got.error()));
    if (!*got) return std::nullopt;
    return (*got)->header;
}

std::expected<LooseHeader, std::string> inflate_loose_object(std::span<const unsigned char> file,
                                                             const BodyRoom& allocate) {
    using Step = Inflater::Step;
    if (file.empty()) return std::unexpected("the file is empty");
    Inflater z(file);
    if (!z.started()) return std::unexpected("zlib could not start");

    std::array<unsigned char, kMostHeader> head{};
    std::size_t in_head = 0;
    auto found = inflate_head(z, head, in_head, file.size());
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(failed_step(Step::cut_short, z));
    const LooseHeader* header = &(*found)->header;
    const std::size_t header_length = (*found)->length;
    const unsigned char* nul = head.data() + header_length;

    const auto size = static_cast<std::size_t>(header->size);
    unsigned char* body = allocate(size + 1);
    if (!body) return std::unexpected(fmt::format("no memory for its {} bytes", size));
    const std::size_t body_in_head = in_head - header_length - 1;
    if (body_in_head > size)
        return std::unexpected(fmt::format("it holds more than the {} bytes its header claims", size));
    std::memcpy(body, nul + 1, body_in_head);

    // One byte more than claimed: a stream that would go past the size fills it.
    std::size_t in_body = 0;
    Step step = z.fill(body + body_in_head, size - body_in_head + 1, in_body);
    const std::size_t total = body_in_head + in_body;
    if (step == Step::damaged || step == Step::cut_short) return std::unexpected(failed_step(step, z));
    if (step == Step::full)
        return std::unexpected(fmt::format("it holds more than the {} bytes its header claims", size));
    if (total != size)
        return std::unexpected(fmt::format("it holds {} bytes, not the {} its header claims", total, size));
    if (z.input_left()) return std::unexpected("bytes follow the compressed data");
    body[size] = 0;
    return *header;
}

}  // namespace git_core::objects
