// The records of untracked files listed without hunks. A file that git
// stores as it is needs its bytes once (its id, its lines, binary or not) and
// nothing of libgit2, so reader threads make its record, text included,
// beside the worker and ahead of the stretch it is asked for.
#include "git_core/diff/internal.hpp"

#include "git_core/text.hpp"
#include "platform/regular_file.hpp"

#include <fcntl.h>

#include <algorithm>
#include <thread>

namespace git_core::diff {

namespace {

// Larger files are left to the worker, which tells them binary from their
// first bytes; a reader holds one file at a time.
inline constexpr std::size_t kReadMax = std::size_t{8} << 20;

// How far the readers may run ahead of the worker, so that the records
// waiting to be sent stay few.
inline constexpr std::size_t kReadAhead = 1024;
inline constexpr std::size_t kWakeStride = 64;
inline constexpr std::size_t kRun = 16;

enum : std::uint8_t { kFree, kClaimed, kDone };

// Fewer files are read on the worker: a thread costs more than it saves on a few.
inline constexpr std::size_t kReadersFrom = 16;

std::size_t reader_count(std::size_t files) {
    if (files < kReadersFrom) return 0;
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 4);
}

std::uint32_t line_count(std::string_view content) {
    if (content.empty()) return 0;
    auto n = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    if (!content.ends_with('\n')) ++n;
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu));
}

// A link in the file's place is libgit2's to list.
std::expected<std::string, platform::OpenFailure> read_file(const std::string& workdir, std::string_view path,
                                                            UntrackedFolder* folder) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (folder && slash != std::string_view::npos && name.find('\0') == std::string_view::npos) {
        std::string_view parent = path.substr(0, slash);
        if (folder->path != parent || !folder->fd) {
            folder->path = parent;
            folder->fd = platform::Fd(::open((workdir + folder->path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (folder->fd)
            return platform::read_regular_at(folder->fd, std::string(name).c_str(), kReadMax, platform::Links::refuse);
    }
    return platform::read_regular(workdir + std::string(path), kReadMax, platform::Links::refuse);
}

}  // namespace

std::optional<FileDiff> untracked_record(const std::string& workdir, const git_diff_delta& delta,
                                         RecordWriter write_ahead, UntrackedFolder* folder) {
    if (!delta.new_file.path) return std::nullopt;
    auto bytes = read_file(workdir, delta.new_file.path, folder);
    if (!bytes || bytes->size() > kReadMax) return std::nullopt;
    std::string_view content = *bytes;
    FileIdentity identity = file_identity(delta, ChangeKind::added);
    identity.old_size = 0;
    identity.new_size = content.size();
    identity.binary = binary_content(content);
    if (!identity.new_id) {
        git_oid id;
        if (git_odb_hash(&id, content.data(), content.size(), GIT_OBJECT_BLOB) != 0) {
            git_error_clear();
            return std::nullopt;
        }
        identity.new_id = oid_text(id);
    }
    bool text = !identity.binary;
    // A newline is never inside a UTF-8 sequence: the lines are valid exactly when the text is.
    bool lossy = text && !is_valid_utf8(content);
    FileDiff record = classify_file(ChangeKind::added, std::move(identity), std::nullopt,
                                    text ? line_count(content) : 0, 0, {}, std::nullopt, lossy);
    if (write_ahead) record.rendered = write_ahead(record);
    return record;
}

UntrackedRows::UntrackedRows(std::string workdir, std::vector<Item> items, RecordWriter write_ahead)
    : workdir_(std::move(workdir)),
      items_(std::move(items)),
      write_ahead_(write_ahead),
      rows_(items_.size()),
      states_(std::make_unique<std::atomic<std::uint8_t>[]>(items_.size())) {
    for (std::size_t k = 0, n = reader_count(items_.size()); k < n; ++k) {
        auto t = platform::spawn_thread({"talvoru-untracked"}, [this] { read_ahead(); });
        if (t) readers_.push_back(std::move(*t));
    }
}

UntrackedRows::~UntrackedRows() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    for (auto& t : readers_) t.join();
}

// Each reader takes a run of files at a time, mostly of one folder, which it keeps open.
void UntrackedRows::read_ahead() {
    UntrackedFolder folder;
    for (std::size_t first = next_.fetch_add(kRun); first < items_.size(); first = next_.fetch_add(kRun)) {
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return stop_ || first < taken_ + kReadAhead; });
            if (stop_) return;
        }
        for (std::size_t k = first, end = std::min(first + kRun, items_.size()); k < end; ++k) make(k, &folder);
    }
}

bool UntrackedRows::make(std::size_t k, UntrackedFolder* folder) {
    std::uint8_t free = kFree;
    if (!states_[k].compare_exchange_strong(free, kClaimed)) return false;
    auto row = untracked_record(workdir_, *items_[k].delta, write_ahead_, folder);
    std::lock_guard lock(mutex_);
    if (row) rows_[k] = std::make_unique<FileDiff>(std::move(*row));
    states_[k] = kDone;
    if (waiting_ == k) ready_.notify_one();
    return true;
}

std::size_t UntrackedRows::slot(std::size_t position) const {
    auto it = std::ranges::lower_bound(items_, position, {}, &Item::position);
    return it != items_.end() && it->position == position ? static_cast<std::size_t>(it - items_.begin()) : SIZE_MAX;
}

std::optional<FileDiff> UntrackedRows::take(std::size_t position) {
    std::size_t k = slot(position);
    if (k == SIZE_MAX) return std::nullopt;
    // A file no reader has come to yet is read here: the worker does not wait behind the readers.
    make(k, nullptr);
    std::unique_lock lock(mutex_);
    waiting_ = k;
    ready_.wait(lock, [&] { return states_[k] == kDone; });
    waiting_ = SIZE_MAX;
    taken_ = std::max(taken_, k + 1);
    bool wake = taken_ % kWakeStride == 0;
    std::unique_ptr<FileDiff> row = std::move(rows_[k]);
    lock.unlock();
    if (wake) room_.notify_all();
    if (!row) return std::nullopt;
    return std::move(*row);
}

}  // namespace git_core::diff
