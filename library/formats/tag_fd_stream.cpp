// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/formats/tag_fd_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace velmora {

namespace {
// TagLib asks for whole tags at once; a single read never needs more than this.
constexpr std::size_t MAX_SINGLE_READ = 256u * 1024u * 1024u;
}  // namespace

std::unique_ptr<TagFdStream> TagFdStream::open(const std::string& path) {
    // O_NONBLOCK so that a named pipe never blocks the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    // fstat looks at the descriptor already opened, so the checks hold for the very file that is
    // read later, even if the path is replaced meanwhile. The LONG_MAX bound keeps the casts to
    // long in tell() and length() exact.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        st.st_size > static_cast<off_t>(LONG_MAX)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TagFdStream>(new TagFdStream(fd, path, st.st_size));
}

TagFdStream::TagFdStream(int fd, std::string path, std::int64_t size)
    : fd_(fd), path_(std::move(path)), size_(size) {}

TagFdStream::~TagFdStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Works from its own offset and leaves pos_ alone. The result is shorter than len at the end of
// the file or after an error; only the error sets read_failed_.
std::string TagFdStream::read_at(std::int64_t offset, std::size_t len) const {
    std::string out;
    if (offset < 0 || offset >= size_) return out;
    len = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(len), size_ - offset));
    len = std::min(len, MAX_SINGLE_READ);
    out.resize(len);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd_, out.data() + done, len - done, offset + static_cast<off_t>(done));
        // A signal arrived before any byte was read, so the same range is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) read_failed_ = true;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that resize() put where nothing was read.
    out.resize(done);
    return out;
}

TagLib::FileName TagFdStream::name() const { return path_.c_str(); }

TagLib::ByteVector TagFdStream::readBlock(unsigned long length) {
    const std::string bytes = read_at(pos_, length);
    // Moves by the bytes actually read, so a short read leaves tell() right behind them.
    pos_ += static_cast<std::int64_t>(bytes.size());
    return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

void TagFdStream::seek(long offset, Position p) {
    std::int64_t base = 0;
    if (p == Current)
        base = pos_;
    else if (p == End)
        base = size_;
    // With End and -128 on a 1000-byte file this is 872. A position past the end is kept, and
    // reads there come back empty.
    const std::int64_t next = base + offset;
    pos_ = next < 0 ? 0 : next;
}

long TagFdStream::tell() const { return static_cast<long>(pos_); }

long TagFdStream::length() { return static_cast<long>(size_); }

}  // namespace velmora
