// The decompressor's side of the data channel: packed bytes come from the open archive,
// never more than the entry's packed size; unpacked bytes go to the output file (or a memory
// block, or nowhere when testing or skipping), never more than the entry's unpacked size, with
// the CRC-32 of what was produced. Every transfer runs the command's periodic check, so a
// cancel request ends even a long entry. Read and write errors leave the command (515, 512).
// An entry split over volumes is read as one stream: when the packed bytes of a part are used
// up and the part continues in the next volume, the channel asks its VolumeSwitch for the next
// part and goes on reading there, keeping the CRC of each part's packed bytes for its check.
#pragma once

#include <cstdint>
#include <vector>

#include "archiver/archive/archive.h"
#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"
#include "archiver/engine/cipher.h"
#include "archiver/engine/crc32.h"
#include "archiver/engine/stream_io.h"

namespace archiver::archive {

// Opens the next part of a split entry for the channel (the extractor knows the volumes).
class VolumeSwitch {
public:
    virtual ~VolumeSwitch() = default;
    // The part just read ends; `packed_crc` is the stored form of its packed bytes' CRC-32.
    // True when the channel has been given the next part (continue_source), false when there
    // is none: the entry's data then simply ends.
    virtual bool next_part(std::uint32_t packed_crc) = 0;
};

class DataChannel : public engine::StreamIO {
public:
    explicit DataChannel(CommandHost& host) : host_(host) {}

    // Configuration before each entry; reset() clears destination, modes and counters.
    void reset();
    void set_source(Archive& archive, std::uint64_t data_pos, std::uint64_t packed_size);
    // The current part continues in the next volume: `volumes` opens it (none: the data ends
    // with this part). Set after set_source; reset() clears it.
    void set_continues(bool continues, VolumeSwitch* volumes)
    {
        continues_ = continues;
        volumes_ = volumes;
        packed_crc_ = engine::kCrcInit;
    }
    // The next part of a split entry, in another volume; the counters go on.
    void continue_source(Archive& archive, std::uint64_t data_pos, std::uint64_t packed_size,
                         bool continues);
    // Packed bytes from memory instead (the archive comment, read with the main header).
    void set_memory_source(const std::vector<std::uint8_t>& block)
    {
        memory_source_ = &block;
        read_pos_ = 0;
        packed_left_ = block.size();
        packed_total_ = block.size();
    }
    void set_destination(File* file) { dest_file_ = file; }
    void set_memory_destination(std::vector<std::uint8_t>* block, std::size_t capacity)
    {
        dest_memory_ = block;
        memory_capacity_ = capacity;
    }
    void set_write_limit(std::uint64_t bytes) { write_limit_ = bytes; }
    void set_test_mode(bool on) { test_mode_ = on; }
    void set_skip_mode(bool on) { skip_mode_ = on; }
    void set_progress(bool on) { progress_ = on; }
    // The whole command's progress: the archive's bytes before this one's start, and the sum of
    // the archives' sizes (0: not shown).
    void set_overall(std::uint64_t before, std::uint64_t total)
    {
        overall_before_ = before;
        overall_total_ = total;
    }
    // Legacy entries: unpacked_crc() is the 16-bit legacy checksum instead, started from 0.
    void set_legacy_checksum(bool on)
    {
        legacy_checksum_ = on;
        crc_ = on ? 0 : engine::kCrcInit;
    }
    // Deciphers the packed bytes of an encrypted entry (version 13, 15 or 20 and above);
    // set up afresh for every entry, since each is enciphered from its own start.
    void set_cipher(int version, std::string_view password);

    // Copies a stored entry in 64 KB pieces, never more than `unpacked_size`.
    void copy_stored(std::uint64_t unpacked_size);

    // The stored form (complement) of the CRC-32 of the unpacked bytes, or the legacy checksum.
    std::uint32_t unpacked_crc() const { return legacy_checksum_ ? crc_ : ~crc_; }
    std::uint64_t unpacked_count() const { return written_; }
    std::uint64_t packed_count() const { return read_; }

    std::int64_t pack_read(std::uint8_t* buffer, std::size_t size) override;
    void pack_write(const std::uint8_t* buffer, std::size_t size) override;
    std::int64_t unpack_read(std::uint8_t* buffer, std::size_t size) override;
    void unpack_write(const std::uint8_t* buffer, std::size_t size) override;

private:
    // Fills the whole request unless the data ends, crossing into the next part as needed:
    // a cipher block may lie across two volumes.
    std::int64_t read_packed(std::uint8_t* buffer, std::size_t size);
    std::int64_t read_part(std::uint8_t* buffer, std::size_t size);

    CommandHost& host_;
    Archive* archive_ = nullptr;
    const std::vector<std::uint8_t>* memory_source_ = nullptr;
    std::uint64_t read_pos_ = 0;
    std::uint64_t packed_left_ = 0;
    File* dest_file_ = nullptr;
    std::vector<std::uint8_t>* dest_memory_ = nullptr;
    std::size_t memory_capacity_ = 0;
    std::uint64_t write_limit_ = UINT64_MAX;
    bool test_mode_ = false;
    bool skip_mode_ = false;
    bool progress_ = false;
    bool legacy_checksum_ = false;
    std::uint32_t crc_ = 0xFFFFFFFFu;
    std::uint64_t read_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t packed_total_ = 0;
    bool continues_ = false;           // the current part has flag 0x02
    VolumeSwitch* volumes_ = nullptr;
    std::uint32_t packed_crc_ = 0xFFFFFFFFu;   // of the current part's packed bytes
    std::uint64_t overall_before_ = 0;
    std::uint64_t overall_total_ = 0;
    engine::CipherState cipher_;
    // Deciphered bytes of a block cipher block read for a request shorter than a block.
    std::uint8_t stage_[engine::CipherState::kBlockSize] = {};
    std::size_t stage_pos_ = 0;
    std::size_t stage_size_ = 0;
};

}  // namespace archiver::archive
