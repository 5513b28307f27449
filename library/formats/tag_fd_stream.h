// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A read-only TagLib stream over one file descriptor. Opening refuses anything
// that is not a regular file (a named pipe would block, a directory cannot be
// read), and every read goes through pread so the guard and TagLib can share
// the descriptor without disturbing each other.
#include <taglib/tiostream.h>

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class TagFdStream : public TagLib::IOStream {
public:
    // No value when the path cannot be opened or is not a regular file.
    static std::unique_ptr<TagFdStream> open(const std::string& path);
    ~TagFdStream() override;
    TagFdStream(const TagFdStream&) = delete;
    TagFdStream& operator=(const TagFdStream&) = delete;

    // Raw access for the pre-parse guard: up to len bytes at offset.
    std::string read_at(std::int64_t offset, std::size_t len) const;
    std::int64_t size() const { return size_; }
    // A read failed with an error (not the end of the file): what was read
    // cannot be trusted to be the file's content.
    bool read_failed() const { return read_failed_; }

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long = 0, unsigned long = 0) override {}
    void removeBlock(unsigned long = 0, unsigned long = 0) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    void clear() override {}
    long tell() const override;
    long length() override;
    void truncate(long) override {}

private:
    TagFdStream(int fd, std::string path, std::int64_t size);
    int fd_;
    std::string path_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
    mutable bool read_failed_ = false;
};

}  // namespace velmora
