// The new archive being written: a buffered sequential writer over a created File that can
// also go back and fill in a header at an earlier position (the PendingHeaders queue reserves
// a header's space before its data and writes it once the data is done). A failed write ends
// the command with 512 and exit level 5; the unfinished file is deleted by its File.
//
// Two environment variables exist for the tests of interrupted updates only:
//   KELPAK_TEST_FAIL_WRITE_AFTER=N  a write that would take the file past N bytes fails as if
//                                   the disk were full;
//   KELPAK_TEST_CANCEL_AFTER=N      a cancel is requested once N bytes have been written.
// Unset (always, outside the tests) they cost one comparison per buffer flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"

namespace archiver::archive {

class ArchiveOutput {
public:
    ArchiveOutput(CommandHost& host, File& file, std::string display_name);
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    void write(const void* data, std::size_t size);
    void write_zeros(std::size_t size);
    // Overwrites bytes already written (at or before position() - size).
    void write_at(std::uint64_t pos, const void* data, std::size_t size);
    // Moves the write position back; what lay beyond it is cut off by finish() unless it is
    // written again.
    void rewind_to(std::uint64_t pos);
    std::uint64_t position() const { return buffer_start_ + buffer_.size(); }
    // Flushes, cuts the file at position() and syncs it to the disk.
    void finish();
    // Goes on in another (new, empty) file from position 0, after finish() of the last one:
    // the next volume of a set.
    void rebind(File& file);

private:
    void flush();
    void raw_write(std::uint64_t pos, const std::uint8_t* data, std::size_t size);
    [[noreturn]] void fail();

    CommandHost& host_;
    File* file_;
    std::string display_name_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t buffer_start_ = 0;   // file offset of buffer_[0]
    std::uint64_t written_ = 0;        // bytes handed to the file
    std::uint64_t fail_after_ = UINT64_MAX;
    std::uint64_t cancel_after_ = UINT64_MAX;
};

}  // namespace archiver::archive
