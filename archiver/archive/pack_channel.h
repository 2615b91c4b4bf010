// The compressor's side of the data channel. The compressor reads its source through
// pack_read: a file being added (never more than the size seen when it was scanned, so the
// header space reserved for it always suffices), a memory block, or the output of a paused
// decompressor when an old entry of a solid archive is recompressed (the decompressor hands
// each piece of its window over through unpack_write and stops; pack_read passes the piece on
// and resumes it). Packed bytes go through pack_write to the new archive, enciphered in
// 16-byte blocks when a password is set. Every transfer runs the command's periodic check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "archiver/archive/archive.h"
#include "archiver/archive/archive_output.h"
#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"
#include "archiver/archive/volume_writer.h"
#include "archiver/engine/crc32.h"
#include "archiver/engine/cipher.h"
#include "archiver/engine/stream_io.h"
#include "archiver/engine/unpack.h"

namespace archiver::archive {

// What was read from one source, filled in when its end is reached.
struct SourceResult {
    bool done = false;
    std::uint32_t crc = 0;           // stored form
    std::uint64_t size = 0;          // bytes actually read
    bool changed = false;            // the file was longer or shorter than when scanned
};

// Reads the next bytes of a file being added, `count` bytes of it read so far, never past
// `limit` (the size seen when scanning); notes in `result` a file that has grown or shrunk
// since. Returns the byte count, 0 at the end, -1 on a read error.
std::int64_t read_file_source(File& file, std::uint64_t count, std::uint64_t limit,
                              std::uint8_t* buffer, std::size_t size, SourceResult* result);

class PackChannel : public engine::StreamIO {
public:
    PackChannel(CommandHost& host, ArchiveOutput& out) : host_(host), out_(out) {}

    // Sources; each resets the source CRC and count. `result` receives the outcome at the end.
    void set_file_source(File& file, std::uint64_t limit, SourceResult* result);
    void set_memory_source(const std::uint8_t* data, std::size_t size, SourceResult* result);
    // Recompression: `decoder` decodes the entry at data_pos of `archive`; pack_read starts it.
    // `solid`: the entry continues the decoder's state (for the older method the archive
    // layer decides, since its entries carry no solid flag).
    void set_decoder_source(engine::Unpack& decoder, Archive& archive, std::uint64_t data_pos,
                            const FileHeader& h, bool solid, SourceResult* result);
    // No source: the last one has been read to its end and its result may go away.
    void clear_source()
    {
        source_ = Source::kNone;
        result_ = nullptr;
    }
    // Decodes an old entry without handing its bytes to anyone (a dropped or replaced entry
    // whose successors still depend on it). Returns the stored form of the decoded bytes' CRC
    // and their count.
    std::pair<std::uint32_t, std::uint64_t> decode_discarding(engine::Unpack& decoder,
                                                              Archive& archive,
                                                              std::uint64_t data_pos,
                                                              const FileHeader& h, bool solid);

    // Packed data of the next entry: counter reset, cipher set up afresh from the password.
    void begin_packed(const std::string_view* password);
    std::uint64_t packed_count() const { return packed_; }
    // While volumes are made, a write never passes the space left in the current volume: the
    // rest goes into the next one. A part is what one volume holds of an entry's packed data.
    void set_volumes(VolumeWriter* volumes) { volumes_ = volumes; }
    void begin_part()
    {
        part_count_ = 0;
        part_crc_ = engine::kCrcInit;
    }
    std::uint64_t part_count() const { return part_count_; }
    std::uint32_t part_crc() const { return ~part_crc_; }     // stored form
    // The sum of source bytes read by this command, for the progress display.
    void set_progress_total(std::uint64_t total) { progress_total_ = total; }
    // A source read by a worker: `read` of its `limit` bytes so far, shown as if read here.
    void show_source_progress(std::uint64_t read, std::uint64_t limit);
    void begin_relayed_source() { relayed_shown_ = 0; }
    // Sources read well ahead of their coding (chunked compression) count for the display only
    // when their bytes are written: held, pack_read shows no progress, and the packer reports
    // each written stretch with show_written_progress (`file_done` of the file's `file_size`).
    void hold_progress(bool on) { progress_held_ = on; }
    void show_written_progress(std::uint64_t bytes, std::uint64_t file_done, std::uint64_t file_size);

    std::int64_t pack_read(std::uint8_t* buffer, std::size_t size) override;
    void pack_write(const std::uint8_t* buffer, std::size_t size) override;
    std::int64_t unpack_read(std::uint8_t* buffer, std::size_t size) override;
    void unpack_write(const std::uint8_t* buffer, std::size_t size) override;

private:
    enum class Source { kNone, kFile, kMemory, kDecoder };
    void start_source(SourceResult* result);
    void end_source();
    std::int64_t read_decoder(std::uint8_t* buffer, std::size_t size);
    void write_packed(const std::uint8_t* buffer, std::size_t size);
    void set_packed_source(Archive& archive, std::uint64_t data_pos, const FileHeader& h);

    CommandHost& host_;
    ArchiveOutput& out_;

    Source source_ = Source::kNone;
    File* file_ = nullptr;
    std::uint64_t limit_ = 0;
    const std::uint8_t* memory_ = nullptr;
    std::size_t memory_size_ = 0;
    SourceResult* result_ = nullptr;
    std::uint32_t source_crc_ = 0xFFFFFFFFu;
    std::uint64_t source_count_ = 0;

    // Recompression.
    engine::Unpack* decoder_ = nullptr;
    bool decoder_solid_ = false;
    bool decoder_current_ = true;    // the entry is of the current method
    bool decoder_started_ = false;
    bool recording_ = false;            // unpack_write records pieces for pack_read
    std::vector<std::pair<const std::uint8_t*, std::size_t>> pieces_;
    std::size_t piece_index_ = 0;
    std::size_t piece_offset_ = 0;
    std::uint64_t decode_limit_ = 0;    // the entry's unpacked size
    std::uint64_t decoded_ = 0;
    std::uint32_t decoded_crc_ = 0xFFFFFFFFu;
    Archive* archive_ = nullptr;
    std::uint64_t read_pos_ = 0;
    std::uint64_t packed_left_ = 0;

    // Output.
    engine::CipherState cipher_;
    bool encrypting_ = false;
    std::vector<std::uint8_t> cipher_buffer_;
    std::uint64_t packed_ = 0;
    VolumeWriter* volumes_ = nullptr;
    std::uint64_t part_count_ = 0;
    std::uint32_t part_crc_ = 0xFFFFFFFFu;
    std::uint64_t progress_done_ = 0;
    std::uint64_t progress_total_ = 0;
    std::uint64_t relayed_shown_ = 0;   // bytes of the relayed source counted so far
    bool progress_held_ = false;
};

}  // namespace archiver::archive
