// PendingHeaders: the file headers whose packed data the block encoder is still writing.
// A header is queued before its file is compressed; the encoder, while it writes a block,
// reports where each file's data starts (the header's space is reserved there) and ends
// (the header is completed with the packed size and the CRC of the bytes actually read, and
// written into its place). At most 16 headers wait: the 16th makes the encoder write its
// block at once. A file whose packed form came out larger than the file itself is stored
// instead when the archive allows it (not solid, no password) and the file is still open.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/archive/archive_output.h"
#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"
#include "archiver/archive/headers.h"
#include "archiver/archive/pack_channel.h"
#include "archiver/archive/volume_writer.h"
#include "archiver/engine/block_encoder.h"

namespace archiver::archive {

struct PendingHeader {
    FileHeader header;                  // everything but the sizes and the CRC, filled first
    std::string stored_name;            // OEM bytes
    std::string display_name;           // UTF-8, for messages
    std::vector<std::uint8_t> comment;  // an embedded comment block copied from the old archive
    SourceResult source;                // filled when the source has been read to its end
    File* file = nullptr;               // the open source, for the store fall-back
    bool check_crc = false;             // recompressed: the decoded bytes must match
    std::uint32_t expected_crc = 0;     // ... the old entry's CRC and size
    std::uint64_t expected_size = 0;
    std::vector<std::uint8_t> sub_blocks;   // whole blocks written right after the entry
    std::uint64_t pos = 0;              // where the header goes (of the last part, with volumes)
    bool continued = false;             // the data began in an earlier volume
    bool ended = false;
};

class PendingHeaders : public engine::FileHooks, public VolumePartHooks {
public:
    PendingHeaders(CommandHost& host, ArchiveOutput& out, PackChannel& channel,
                   std::string archive_name)
        : host_(host), out_(out), channel_(channel), archive_name_(std::move(archive_name))
    {
    }

    void set_encoder(engine::BlockEncoder* encoder) { encoder_ = encoder; }
    void set_password(const std::string_view* password) { password_ = password; }
    void set_store_allowed(bool allowed) { store_allowed_ = allowed; }
    // Volumes are being made: a header is never split from the start of its data.
    void set_volumes(VolumeWriter* volumes) { volumes_ = volumes; }
    // Called once per completed header (after it is written).
    void set_on_written(std::function<void(const PendingHeader&)> fn) { on_written_ = std::move(fn); }

    // Queues a header; the reference stays valid until the header has been written.
    PendingHeader& queue(PendingHeader header);
    // Chunked compression queues headers while the tokens of earlier files are still being
    // parsed; the limit of waiting headers is then applied when the tokens of the header
    // numbered `number` (queued_count() before it was queued) begin, with the headers before
    // it that still wait, as queue() applies it when tokens follow their header at once.
    void set_limit_deferred(bool deferred) { limit_deferred_ = deferred; }
    std::uint64_t queued_count() const { return queued_total_; }
    void apply_limit(std::uint64_t number);
    bool empty() const { return queue_.empty(); }

    void block_begin() override { current_ = 0; }
    bool current_file_solid() override;
    void file_data_start() override;
    void file_data_end() override;
    void block_end() override;
    void end_part() override;
    void begin_part() override;

private:
    void store_instead(PendingHeader& p, std::size_t header_size);

    CommandHost& host_;
    ArchiveOutput& out_;
    PackChannel& channel_;
    std::string archive_name_;
    engine::BlockEncoder* encoder_ = nullptr;
    const std::string_view* password_ = nullptr;
    bool store_allowed_ = false;
    VolumeWriter* volumes_ = nullptr;
    bool in_data_ = false;              // the current header's data is being written
    std::function<void(const PendingHeader&)> on_written_;
    std::deque<PendingHeader> queue_;
    std::size_t current_ = 0;
    bool limit_deferred_ = false;
    std::uint64_t queued_total_ = 0;
    std::uint64_t written_total_ = 0;   // taken off the queue
};

}  // namespace archiver::archive
