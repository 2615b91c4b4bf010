#include "archiver/archive/create.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archiver/archive/archive.h"
#include "archiver/archive/archive_output.h"
#include "archiver/archive/data_channel.h"
#include "archiver/archive/extract.h"
#include "archiver/archive/file.h"
#include "archiver/archive/oem_encoder.h"
#include "archiver/archive/chunked_pack.h"
#include "archiver/archive/pack_channel.h"
#include "archiver/archive/parallel_pack.h"
#include "archiver/archive/pending_headers.h"
#include "archiver/archive/raw_write.h"
#include "archiver/archive/recovery_record.h"
#include "archiver/archive/sub_blocks.h"
#include "archiver/engine/crc32.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"
#include "archiver/engine/unpack.h"
#include "platform/data_folder.h"

namespace archiver::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEmptyArchiveSize = 20;   // marker and main header

mode_t current_umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::uint16_t dictionary_bits(unsigned kb)
{
    switch (kb) {
    case 64: return 0x00;
    case 128: return 0x20;
    case 256: return 0x40;
    case 512: return 0x60;
    default: return 0x80;
    }
}

engine::Multimedia multimedia_setting(int value)   // -mmf 2, -mm 1, off 0
{
    return value == 2 ? engine::Multimedia::forced : value == 1 ? engine::Multimedia::automatic : engine::Multimedia::off;
}

unsigned normal_dictionary(unsigned kb)
{
    return kb == 64 || kb == 128 || kb == 256 || kb == 512 ? kb : 1024;
}

std::string extension_of(const std::string& name)
{
    const std::size_t sep = name.find_last_of("\\/");
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep) || dot == sep + 1)
        return {};
    return name.substr(dot + 1);
}

std::string name_part(const std::string& name)
{
    const std::size_t sep = name.find_last_of("\\/");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

int compare_ignore_case(const std::string& a, const std::string& b)
{
    const std::string la = to_lower_utf8(a), lb = to_lower_utf8(b);
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// A prefix code fits its lengths when the Kraft sum stays within one; the symbol that
// announces the next table must have a code of its own.
bool code_fits(const std::uint8_t* lengths, std::size_t count, std::size_t announce)
{
    std::uint64_t kraft = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (lengths[i] > 15)
            return false;
        if (lengths[i] != 0)
            kraft += std::uint64_t{1} << (15 - lengths[i]);
    }
    return kraft <= (std::uint64_t{1} << 15) && lengths[announce] != 0;
}

bool adopted_tables_fit(const engine::SolidDecoderState& s)
{
    for (std::uint8_t l : s.prev_lengths)
        if (l > 15)
            return false;
    if (s.audio) {
        if (s.channels < 1 || s.channels > engine::kAudioChannelsMax || s.next_channel >= s.channels)
            return false;
        return code_fits(s.prev_lengths.data() + s.next_channel * engine::kAudioSymbols,
                         engine::kAudioSymbols, 256);
    }
    return code_fits(s.prev_lengths.data(), engine::kMainSymbols, 269);
}

struct OldBlock {
    std::uint8_t type = 0;
    std::uint16_t flags = 0;
    FileHeader h;                       // file headers only
    std::uint64_t pos = 0;
    std::uint64_t data_pos = 0;
    std::uint64_t end = 0;
    std::vector<std::uint8_t> comment;  // embedded comment block of a file header
    std::optional<std::size_t> owner;   // a sub-block: the file block it follows
    std::string utf8_name;
};

class Updater {
public:
    Updater(CommandHost& host, const AddSettings& settings, fs::path archive)
        : host_(host), s_(settings), arc_path_(std::move(archive)), names_(settings.oem_code_page),
          oem_(settings.oem_code_page), display_(arc_path_.filename().string()),
          recovery_(settings.recovery_sectors), out_path_(arc_path_)
    {
        password_view_ = s_.password.view();
    }

    void run();

private:
    bool is_add() const { return s_.command == 'A' || s_.command == 'U' || s_.command == 'F' || s_.command == 'M'; }
    void open_existing();
    void read_old_blocks();
    void merge();
    void plan_rewrite();
    void sort_items();
    void check_solid_refusals();
    void analyse_old_stream();
    void create_output();
    void write_main_header();
    void write_module();
    bool confirm_sfx_target();
    void process();
    void finish();

    engine::Pack& pack();
    void flush_stream();
    void copy_raw(const OldBlock& b, bool raise_dictionary);
    void keep_entry(std::size_t old_index);
    void recompress(std::size_t old_index);
    void discard(const OldBlock& b);
    bool add_item(WorkItem& item);
    void plan_parallel();
    ParallelPackSettings parallel_settings(std::size_t file_count) const;
    bool packs_while_scanning(bool archive_exists) const;
    bool packs_in_chunks(const WorkItem& item) const;
    ChunkedPacker& chunked();
    void add_folder(WorkItem& item);
    // -m deletes what was added once the archive is complete; nothing else needs the list.
    void note_added(const WorkItem& item)
    {
        if (s_.move_files)
            added_paths_.push_back(item.path);
    }
    FileHeader new_header(const WorkItem& item, bool file_solid) const;
    // The sub-block keeping the exact name of a file whose name the OEM code page cannot
    // hold; empty when the stored name is exact (a name that is no UTF-8 is warned about).
    std::vector<std::uint8_t> exact_name_sub_block(const WorkItem& item, const FileHeader& h) const;
    void store_file(PendingHeader& queued, File& file, std::uint64_t limit);
    bool decodable(const FileHeader& h) const
    {
        return !h.is_folder() && h.method != kMethodStored;
    }
    void refuse_undecodable(const OldBlock& b);
    // Whether the old entry continues the recompression decoder's state: its solid flag, or
    // for the older method every entry after the first one decoded.
    bool decoder_solid(const FileHeader& h)
    {
        if (h.unpack_version > kLastOldMethodVersion)
            return h.is_solid();
        return solid_ && old_method_decoded_++ > 0;
    }

    CommandHost& host_;
    const AddSettings& s_;
    fs::path arc_path_;
    OemConverter names_;
    OemEncoder oem_;
    std::string display_;
    std::string_view password_view_;

    std::unique_ptr<Archive> old_;
    std::set<std::size_t> carried_;      // sub-blocks written with their recompressed entry
    struct stat old_stat_{};
    std::vector<OldBlock> blocks_;
    std::vector<WorkItem> items_;
    bool solid_ = false;
    bool recompress_ = false;
    std::size_t changed_ = 0;
    std::size_t dropped_ = 0;
    std::size_t kept_files_ = 0;      // D: entries (files and folders) that stay
    std::uint32_t newest_time_ = 0;
    std::uint64_t main_header_pos_ = 0;   // in the new archive, after the module and marker
    std::optional<unsigned> recovery_;    // the record the new archive gets
    std::optional<unsigned> old_record_sectors_;
    fs::path out_path_;                   // where the new archive goes: the archive, or S's .exe

    Folder temp_folder_;
    bool temp_in_archive_folder_ = true;
    File temp_;
    std::unique_ptr<ArchiveOutput> out_;
    std::unique_ptr<PackChannel> channel_;
    std::unique_ptr<PendingHeaders> pending_;
    std::unique_ptr<engine::Pack> pack_;
    std::unique_ptr<VolumeWriter> volumes_;     // -v
    std::size_t volume_of_last_file_ = 1;       // -sv: the volume the previous file began in
    std::unique_ptr<engine::Unpack> decoder_;   // recompression: the old stream
    std::size_t old_method_decoded_ = 0;        // older-method entries it has decoded
    bool stream_has_data_ = false;
    std::size_t files_in_stream_ = 0;
    std::string last_extension_;
    bool last_extension_set_ = false;
    std::vector<fs::path> added_paths_;
    std::unique_ptr<ChunkedPacker> chunked_;    // a file longer than one chunk
    // Last: its workers stop and are joined before anything they read from goes away.
    std::unique_ptr<ParallelPacker> parallel_;
};

void Updater::open_existing()
{
    std::error_code ec;
    struct stat st{};
    if (::stat(arc_path_.c_str(), &st) != 0)
        return;
    if (is_add() && st.st_size == kEmptyArchiveSize && ((s_.solid && s_.method != 0) || s_.make_volumes)) {
        // An empty archive asked to become solid or a set of volumes is made anew (and
        // replaced at the end).
        return;
    }
    if (is_add() && s_.make_volumes) {
        // Volumes are made from scratch: an existing archive is never split.
        report_and_raise(host_, ErrorLevel::kLocked, display_, msg::kCannotModifyVolume);
        error_exit(ErrorLevel::kLocked);
    }
    old_stat_ = st;
    old_ = std::make_unique<Archive>(host_, names_);
    if (!old_->open(arc_path_, /*accept_broken=*/false)) {
        if (host_.level() < ErrorLevel::kFatal)
            host_.raise(ErrorLevel::kFatal);
        error_exit(ErrorLevel::kFatal);
    }
    // The read-only attribute's counterpart: no write permission bit at all (root may write
    // anywhere, so access() alone would never refuse).
    if ((st.st_mode & 0222) == 0 || ::access(arc_path_.c_str(), W_OK) != 0) {
        report_and_raise(host_, ErrorLevel::kOpen, {}, msg::kReadOnly, {display_});
        error_exit(ErrorLevel::kOpen);
    }
    int refusal = 0;
    if (old_->is_legacy())
        refusal = s_.command == 'S' ? msg::kCannotConvertLegacy : 710;
    else if (old_->is_locked())
        refusal = 711;
    else if (old_->is_volume() && s_.command != 'P' && s_.command != 'S')
        refusal = msg::kCannotModifyVolume;        // a volume may get a record, a first one a module
    if (refusal != 0) {
        report_and_raise(host_, ErrorLevel::kLocked, display_, refusal);
        error_exit(ErrorLevel::kLocked);
    }
    solid_ = old_->is_solid();
    read_old_blocks();
    if (s_.command == 'S') {
        for (const OldBlock& b : blocks_)
            if (b.type == kFileBlock) {
                if (old_->is_volume() && b.h.is_split_before()) {
                    report_and_raise(host_, ErrorLevel::kLocked, display_, msg::kNotFirstVolume);
                    error_exit(ErrorLevel::kLocked);
                }
                break;
            }
        // Its record covered the old module; the converted archive gets one of the same size.
        if (old_record_sectors_)
            recovery_ = *old_record_sectors_;
    }
}

void Updater::read_old_blocks()
{
    Archive& a = *old_;
    const std::uint64_t file_size = a.file_size();
    std::uint64_t last_end = 0;
    std::optional<std::size_t> last_file;
    while (const std::optional<std::uint8_t> type = a.read_block()) {
        OldBlock b;
        b.type = *type;
        b.pos = a.block_pos();
        b.data_pos = a.data_pos();
        std::uint8_t raw[11] = {};
        if (a.file().read_at(b.pos, raw, sizeof raw) < 7) {
            report_and_raise(host_, ErrorLevel::kFatal, display_, msg::kReadError);
            error_exit(ErrorLevel::kFatal);
        }
        b.flags = get16(raw + 3);
        const std::uint16_t header_size = get16(raw + 5);
        std::uint64_t data = (b.flags & kLongBlock) != 0 ? get32(raw + 7) : 0;
        if (b.type == kFileBlock) {
            b.h = a.file_header();
            data = b.h.packed_size;
            b.utf8_name = entry_name(b.h, names_);
            if (!b.h.is_header_ok) {
                // Reported by the reader (683): a damaged archive is never updated.
                host_.raise(ErrorLevel::kCrc);
                error_exit(ErrorLevel::kCrc);
            }
            if ((b.h.flags & kFileComment) != 0) {
                const std::size_t fixed = kFileHeaderSize + ((b.h.flags & kFileLarge) ? kFileHeaderHighSize : 0) +
                                          b.h.name_size;
                if (header_size > fixed) {
                    b.comment.resize(header_size - fixed);
                    a.file().read_at(b.pos + fixed, b.comment.data(), b.comment.size());
                }
            }
            last_file = blocks_.size();
        } else if (b.type == kSubBlock) {
            b.owner = last_file;
        } else if (b.type == kProtectBlock) {
            std::uint8_t head[kProtectHeaderSize];
            if (a.file().read_at(b.pos, head, sizeof head) == static_cast<std::int64_t>(sizeof head))
                if (const std::optional<ProtectHeader> h = parse_protect_header(head))
                    old_record_sectors_ = h->recovery_sectors;
            last_file.reset();
        } else {
            last_file.reset();
        }
        b.end = b.pos + header_size + data;
        if (b.end > file_size || b.end <= b.pos) {
            report_and_raise(host_, ErrorLevel::kCrc, display_, msg::kFileHeaderBroken,
                             {b.type == kFileBlock ? b.utf8_name : std::string("?")});
            error_exit(ErrorLevel::kCrc);
        }
        last_end = b.end;
        blocks_.push_back(std::move(b));
    }
    const std::uint64_t first = blocks_.empty() ? 0 : blocks_.front().pos;
    (void)first;
    if (!blocks_.empty() && last_end != file_size) {
        // Something after the last readable block (682 was reported): damaged.
        host_.raise(ErrorLevel::kCrc);
        error_exit(ErrorLevel::kCrc);
    }
    if (blocks_.empty() && file_size > old_->sfx_size() + kMarkerSize + old_->main_header().header_size) {
        host_.raise(ErrorLevel::kCrc);
        error_exit(ErrorLevel::kCrc);
    }
}

void Updater::merge()
{
    // An entry with an exact name is the file of that name; an older entry without one is
    // the file whose name comes out as its stored one (so "Зв?т.txt" of an older archive is
    // replaced by "Звіт.txt").
    //
    // The files are looked up by their names folded as equal_ignore_case folds them, each
    // name's files in scan order: the first one not yet matched is the one a search from the
    // start would find. (Comparing every old entry with every file took most of the command's
    // time when thousands of files were added again to their archive.) A new archive has no
    // entries to match.
    struct Candidates {
        std::vector<std::size_t> items;   // ascending
        std::size_t next = 0;             // those before it are matched already
    };
    std::unordered_map<std::string, Candidates> by_name, by_lossy_name;
    if (std::any_of(blocks_.begin(), blocks_.end(), [](const OldBlock& b) { return b.type == kFileBlock; }))
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].action == Action::kAdd && !items_[i].old_index) {
                by_name[to_lower_utf8(items_[i].entry_name)].items.push_back(i);
                by_lossy_name[to_lower_utf8(names_.to_utf8(oem_.to_oem(items_[i].entry_name)))].items.push_back(i);
            }
    const auto first_unmatched = [this](auto& map, const std::string& key) -> std::optional<std::size_t> {
        const auto it = map.find(key);
        if (it == map.end())
            return std::nullopt;
        Candidates& c = it->second;
        while (c.next < c.items.size() && items_[c.items[c.next]].old_index)
            ++c.next;
        return c.next < c.items.size() ? std::optional<std::size_t>(c.items[c.next]) : std::nullopt;
    };
    std::vector<WorkItem> old_items;
    Action owner_action = Action::kNothing;   // kNothing: no file block before
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
        const OldBlock& b = blocks_[bi];
        WorkItem w;
        w.old_index = bi;
        if (b.type == kFileBlock) {
            const std::string key = to_lower_utf8(b.utf8_name);
            std::optional<std::size_t> match = first_unmatched(by_name, key);
            if (b.h.exact_name.empty())
                if (const std::optional<std::size_t> lossy = first_unmatched(by_lossy_name, key))
                    if (!match || *lossy < *match)
                        match = lossy;
            if (match) {
                WorkItem& item = items_[*match];
                item.old_index = bi;
                const bool not_older = static_cast<std::int64_t>(dos_time_to_unix(b.h.file_time)) >=
                                       item.mtime;
                if ((s_.update || s_.freshen) && not_older) {
                    item.action = Action::kKeep;   // the entry stands for the file
                } else {
                    item.action = Action::kReplace;
                    if (solid_)
                        recompress_ = true;
                }
                owner_action = item.action;
                continue;                          // the item itself takes the old place
            }
            w.action = s_.synchronize ? Action::kDrop : Action::kKeep;
            if (w.action == Action::kDrop && solid_)
                recompress_ = true;
            if (w.action == Action::kDrop)
                ++dropped_;
            owner_action = w.action;
            // The compressor cannot continue a stream of the older method: new files in a
            // solid archive that has such entries mean recompressing them.
            if (b.h.unpack_version <= kLastOldMethodVersion && solid_ && decodable(b.h))
                recompress_ = true;
            old_items.push_back(std::move(w));
            continue;
        }
        if ((b.flags & kSkipIfUnknown) != 0 && b.type != kSubBlock)
            continue;                              // the recovery record and its kin go
        if (b.type == kSubBlock) {
            if (!b.owner || owner_action != Action::kKeep)
                continue;                          // follows a replaced or dropped entry
        } else {
            owner_action = Action::kNothing;
        }
        w.action = Action::kCopyBlock;
        old_items.push_back(std::move(w));
    }
    for (WorkItem& item : items_)
        if (item.old_index)
            old_items.push_back(item);
    std::vector<WorkItem> rest;
    for (WorkItem& item : items_) {
        if (item.old_index)
            continue;
        if (s_.freshen && item.action == Action::kAdd)
            item.action = Action::kNothing;
        rest.push_back(std::move(item));
    }
    items_ = std::move(old_items);
    items_.insert(items_.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
}

void Updater::plan_rewrite()
{
    std::vector<EntryMask> masks;
    for (const std::string& a : s_.scan.arguments)
        masks.push_back(make_mask(a));
    Action owner_action = Action::kNothing;   // kNothing: no file block before
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
        const OldBlock& b = blocks_[bi];
        WorkItem w;
        w.old_index = bi;
        if (b.type == kFileBlock) {
            bool drop = false;
            if (s_.command == 'D')
                for (const EntryMask& m : masks)
                    drop = drop || mask_matches(m, b.utf8_name);
            w.action = drop ? Action::kDrop : Action::kKeep;
            if (drop) {
                ++dropped_;
                if (solid_)
                    recompress_ = true;
            } else {
                ++kept_files_;
            }
            owner_action = w.action;
        } else if ((b.flags & kSkipIfUnknown) != 0 && b.type != kSubBlock) {
            continue;
        } else if (b.type == kSubBlock) {
            if (!b.owner || owner_action != Action::kKeep)
                continue;
            w.action = Action::kCopyBlock;
        } else {
            owner_action = Action::kNothing;
            w.action = Action::kCopyBlock;
        }
        items_.push_back(std::move(w));
    }
    if (s_.command != 'D')
        changed_ = 1;                              // C and K always rewrite
}

void Updater::sort_items()
{
    const SolidGroups groups = SolidGroups::load(platform::data_file(s_.program_dir, "qzafiles.lst"));
    const bool by_group = solid_ && !s_.no_sort;
    for (WorkItem& item : items_)
        if (!item.old_index)
            item.solid_group = by_group ? groups.group_of(name_part(item.entry_name)) : 0;
    std::stable_sort(items_.begin(), items_.end(), [&](const WorkItem& a, const WorkItem& b) {
        const bool a_none = a.action == Action::kNothing, b_none = b.action == Action::kNothing;
        if (a_none != b_none)
            return b_none;
        const bool a_old = a.old_index.has_value(), b_old = b.old_index.has_value();
        if (a_old != b_old)
            return a_old;
        if (a_old)
            return *a.old_index < *b.old_index;
        if (a.is_folder != b.is_folder)
            return a.is_folder;
        if (by_group) {
            if (a.solid_group != b.solid_group)
                return a.solid_group < b.solid_group;
            const std::string ea = extension_of(a.entry_name), eb = extension_of(b.entry_name);
            if (ea.empty() != eb.empty())
                return ea.empty();
            if (const int c = compare_ignore_case(ea, eb); c != 0)
                return c < 0;
            if (const int c = compare_ignore_case(name_part(a.entry_name), name_part(b.entry_name)); c != 0)
                return c < 0;
            if (a.size != b.size)
                return a.size < b.size;
        }
        return a.scan_seq < b.scan_seq;
    });
}

void Updater::refuse_undecodable(const OldBlock& b)
{
    if (b.h.is_encrypted()) {
        report_and_raise(host_, ErrorLevel::kUsage, display_, msg::kEncryptedSolid, {b.utf8_name});
        error_exit(ErrorLevel::kUsage);
    }
    if (b.h.unpack_version < kOldestUnpackVersion || b.h.unpack_version > kNewestUnpackVersion ||
        b.h.method < kMethodStored || b.h.method > kMethodBest || b.h.is_split_after() ||
        b.h.is_split_before()) {
        report_and_raise(host_, ErrorLevel::kFatal, display_, msg::kUnknownMethodFailed, {b.utf8_name});
        error_exit(ErrorLevel::kFatal);
    }
}

void Updater::check_solid_refusals()
{
    if (!old_ || !solid_)
        return;
    bool adds = false;
    for (const WorkItem& item : items_)
        adds = adds || item.action == Action::kAdd || item.action == Action::kReplace;
    if (!adds && !recompress_)
        return;                                   // the old stream is copied as it is
    if (is_add() && !s_.password.empty()) {
        report_and_raise(host_, ErrorLevel::kUsage, display_, msg::kPasswordSolid);
        error_exit(ErrorLevel::kUsage);
    }
    for (const OldBlock& b : blocks_)
        if (b.type == kFileBlock && decodable(b.h))
            refuse_undecodable(b);
}

engine::Pack& Updater::pack()
{
    if (!pack_) {
        const std::uint32_t win = normal_dictionary(s_.dictionary_kb) * 1024u;
        pack_ = std::make_unique<engine::Pack>(win, *channel_);
        pack_->set_multimedia(multimedia_setting(s_.multimedia));
        if (pending_) {
            pack_->set_file_hooks(pending_.get());
            pending_->set_encoder(&pack_->encoder());
        }
    }
    return *pack_;
}

// Decodes the old entries of a solid archive into the compressor's window, so that new files
// continue their stream. Their CRCs are checked on the way: a damaged archive is not updated.
// When the decoder's tables would not give the compressor a usable code, the old entries are
// recompressed instead.
void Updater::analyse_old_stream()
{
    bool adds = false;
    for (const WorkItem& item : items_)
        adds = adds || item.action == Action::kAdd;
    if (!old_ || !solid_ || recompress_ || !adds)
        return;
    DataChannel dc(host_);
    engine::Unpack decoder(dc);
    decoder.init_window(pack().window_buffer());
    bool any = false;
    for (const OldBlock& b : blocks_) {
        if (b.type != kFileBlock || !decodable(b.h))
            continue;
        host_.show_status(msg::kOpAnalysing, b.utf8_name);
        dc.reset();
        dc.set_source(*old_, b.data_pos, b.h.packed_size);
        dc.set_write_limit(b.h.unpacked_size);
        dc.set_test_mode(true);
        decoder.set_bytes_left(static_cast<std::int64_t>(b.h.unpacked_size));
        decoder.unpack(true, b.h.is_solid());
        if (dc.unpacked_crc() != b.h.file_crc || dc.unpacked_count() != b.h.unpacked_size) {
            report_and_raise(host_, ErrorLevel::kCrc, display_, msg::kCrcFailed, {b.utf8_name});
            error_exit(ErrorLevel::kCrc);
        }
        any = true;
    }
    if (!any)
        return;
    const engine::SolidDecoderState state = engine::solid_decoder_state(decoder);
    if (!adopted_tables_fit(state)) {
        host_.report(display_, msg::kTablesRecompressed);
        recompress_ = true;
        pack_.reset();
        return;
    }
    pack_->adopt_decoder_state(state);
    pack_->rebuild_window();
    stream_has_data_ = state.wrote_any;
}

void Updater::create_output()
{
    fs::path folder = arc_path_.parent_path();
    if (!s_.temp_folder.empty()) {
        // Another folder is used only when the rename into place stays one atomic step.
        struct stat a{}, b{};
        if (::stat(folder.c_str(), &a) == 0 && ::stat(s_.temp_folder.c_str(), &b) == 0 &&
            a.st_dev == b.st_dev)
            folder = s_.temp_folder;
    }
    temp_in_archive_folder_ = folder == arc_path_.parent_path();
    if (!temp_folder_.open(folder) || !temp_.create_unique(temp_folder_, std::string(platform::kArchiveTemporaryStem))) {
        report_and_raise(host_, ErrorLevel::kOpen, display_, msg::kCannotCreate,
                         {(folder / (std::string(platform::kArchiveTemporaryStem) + "XXXXXX")).string()});
        host_.report_detail(std::strerror(errno));
        error_exit(ErrorLevel::kOpen);
    }
    out_ = std::make_unique<ArchiveOutput>(host_, temp_, display_);
    channel_ = std::make_unique<PackChannel>(host_, *out_);
    pending_ = std::make_unique<PendingHeaders>(host_, *out_, *channel_, display_);
    pending_->set_password(&password_view_);
    // Stored instead when packing does not pay, except in a set of volumes: the data may be in
    // another volume already.
    pending_->set_store_allowed(!solid_ && s_.password.empty() && !s_.make_volumes);
    if (s_.make_volumes && is_add()) {
        VolumeSettings v = s_.volumes;
        v.recovery_sectors = recovery_;
        if (!s_.sfx_module.empty())
            v.first_mode = 0777u & ~static_cast<unsigned>(current_umask());
        volumes_ = std::make_unique<VolumeWriter>(host_, v, *out_, temp_, temp_folder_, arc_path_);
        volumes_->set_part_hooks(pending_.get());
        channel_->set_volumes(volumes_.get());
        pending_->set_volumes(volumes_.get());
    }
    pending_->set_on_written([this](const PendingHeader& p) {
        newest_time_ = std::max(newest_time_, p.header.file_time);
        if (volumes_)
            volumes_->note_time(p.header.file_time);
        if (p.source.changed)
            report_and_raise(host_, ErrorLevel::kWarning, display_, msg::kChangedWhileAdding, {p.display_name});
    });
    if (pack_) {
        pack_->set_file_hooks(pending_.get());
        pending_->set_encoder(&pack_->encoder());
    }
    std::uint64_t total = 0;
    for (const WorkItem& item : items_)
        total += item.size;
    channel_->set_progress_total(total);
}

void Updater::write_main_header()
{
    std::uint16_t flags = 0;
    if (old_) {
        flags = old_->main_header().flags & ~(kMainAuth | kMainRecovery | kMainComment);
        if (old_->sfx_size() > 0 && s_.command != 'S') {
            std::vector<std::uint8_t> module(static_cast<std::size_t>(old_->sfx_size()));
            old_->file().read_at(0, module.data(), module.size());
            out_->write(module.data(), module.size());
        }
    } else if (solid_) {
        flags |= kMainSolid;
    }
    if (!s_.sfx_module.empty() && (!old_ || s_.command == 'S'))
        write_module();
    if (s_.command == 'K')
        flags |= kMainLocked;

    std::vector<std::uint8_t> comment;
    const std::optional<std::vector<std::uint8_t>> text = new_comment_text(host_, s_, display_);
    const bool new_comment = text.has_value();
    if (new_comment) {
        comment = pack_comment_block(*text);
    } else if (old_ && old_->comment_header()) {
        const CommentHeader& ch = *old_->comment_header();
        comment.resize(ch.header_size);
        old_->file().read_at(old_->sfx_size() + kMarkerSize + kMainHeaderSize, comment.data(),
                             comment.size());
    }
    out_->write(kMarker.data(), kMarker.size());
    main_header_pos_ = out_->position();
    const std::vector<std::uint8_t> main = main_header_block(flags, comment);
    out_->write(main.data(), main.size());
    if (volumes_)
        volumes_->set_main_header(main_header_pos_, flags, comment);
}

void Updater::write_module()
{
    File module;
    if (module.open_read(s_.sfx_module) != File::OpenResult::kOk) {
        report_and_raise(host_, ErrorLevel::kOpen, display_, msg::kCannotOpen, {s_.sfx_module.string()});
        error_exit(ErrorLevel::kOpen);
    }
    std::vector<std::uint8_t> piece(1 << 16);
    for (std::uint64_t pos = 0;;) {
        const std::int64_t n = module.read_at(pos, piece.data(), piece.size());
        if (n < 0) {
            report_and_raise(host_, ErrorLevel::kFatal, display_, msg::kReadError);
            error_exit(ErrorLevel::kFatal);
        }
        if (n == 0)
            break;
        out_->write(piece.data(), static_cast<std::size_t>(n));
        pos += static_cast<std::uint64_t>(n);
    }
}

void Updater::flush_stream()
{
    if (pack_ && stream_has_data_ && !pending_->empty()) {
        if (chunked_)
            chunked_->flush();
        pack_->finish();
    }
}

void Updater::copy_raw(const OldBlock& b, bool raise_dictionary)
{
    flush_stream();
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(b.end - b.pos, 1u << 20)));
    std::uint64_t pos = b.pos;
    bool first = true;
    while (pos < b.end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), b.end - pos));
        const std::int64_t n = old_->file().read_at(pos, buf.data(), want);
        if (n <= 0) {
            report_and_raise(host_, ErrorLevel::kFatal, display_, msg::kReadError);
            error_exit(ErrorLevel::kFatal);
        }
        if (first && raise_dictionary && b.type == kFileBlock && !b.h.is_folder()) {
            const std::uint16_t want_bits = dictionary_bits(normal_dictionary(s_.dictionary_kb));
            if ((b.h.flags & kFileDictionaryMask) < want_bits) {
                FileHeader h = b.h;
                h.flags = static_cast<std::uint16_t>((h.flags & ~kFileDictionaryMask) | want_bits);
                const std::vector<std::uint8_t> header = file_header_block(h, h.file_name, b.comment);
                std::memcpy(buf.data(), header.data(), std::min(header.size(), static_cast<std::size_t>(n)));
            }
        }
        first = false;
        out_->write(buf.data(), static_cast<std::size_t>(n));
        pos += static_cast<std::uint64_t>(n);
    }
    if (b.type == kFileBlock)
        newest_time_ = std::max(newest_time_, b.h.file_time);
}

void Updater::discard(const OldBlock& b)
{
    if (!recompress_ || !decodable(b.h))
        return;
    host_.show_status(msg::kOpAnalysing, b.utf8_name);
    const auto [crc, size] = channel_->decode_discarding(*decoder_, *old_, b.data_pos, b.h, decoder_solid(b.h));
    if (crc != b.h.file_crc || size != b.h.unpacked_size) {
        report_and_raise(host_, ErrorLevel::kCrc, display_, msg::kCrcFailed, {b.utf8_name});
        error_exit(ErrorLevel::kCrc);
    }
}

void Updater::recompress(std::size_t old_index)
{
    const OldBlock& b = blocks_[old_index];
    host_.show_status(s_.command == 'D' ? msg::kOpRecompressingFile : msg::kOpRecompressing, b.utf8_name);
    PendingHeader p;
    p.header = b.h;
    const bool file_solid = stream_has_data_;
    p.header.flags = static_cast<std::uint16_t>(
        (b.h.flags & ~(kFileSolid | kFileDictionaryMask | kFileComment)) |
        dictionary_bits(normal_dictionary(s_.dictionary_kb)) | (file_solid ? kFileSolid : 0));
    if (needs_large_sizes(b.h.unpacked_size))
        p.header.flags |= kFileLarge;
    else
        p.header.flags &= static_cast<std::uint16_t>(~kFileLarge);
    p.stored_name = b.h.file_name;
    p.display_name = b.utf8_name;
    p.comment = b.comment;
    p.check_crc = true;
    p.expected_crc = b.h.file_crc;
    p.expected_size = b.h.unpacked_size;
    // The entry's sub-blocks go with it: written after its header, not copied on their own
    // into the middle of the stream being written.
    for (std::size_t i = old_index + 1; i < blocks_.size() && blocks_[i].type == kSubBlock; ++i) {
        const OldBlock& s = blocks_[i];
        const std::size_t at = p.sub_blocks.size();
        p.sub_blocks.resize(at + static_cast<std::size_t>(s.end - s.pos));
        if (old_->file().read_at(s.pos, p.sub_blocks.data() + at, s.end - s.pos) !=
            static_cast<std::int64_t>(s.end - s.pos)) {
            report_and_raise(host_, ErrorLevel::kFatal, display_, msg::kReadError);
            error_exit(ErrorLevel::kFatal);
        }
        carried_.insert(i);
    }
    engine::Pack& packer = pack();
    PendingHeader& queued = pending_->queue(std::move(p));
    channel_->set_decoder_source(*decoder_, *old_, b.data_pos, b.h, decoder_solid(b.h), &queued.source);
    const int level = std::clamp(b.h.method - kMethodStored, 1, 5) - 1;
    packer.pack_file(file_solid, level);
    channel_->clear_source();
    stream_has_data_ = true;
    ++files_in_stream_;
}

void Updater::keep_entry(std::size_t old_index)
{
    const OldBlock& b = blocks_[old_index];
    if (s_.command == 'D' || s_.command == 'C' || s_.command == 'K' || s_.command == 'P')
        host_.show_status(msg::kOpCopying, b.utf8_name);
    if (!solid_ || !recompress_ || !decodable(b.h)) {
        copy_raw(b, solid_);
        return;
    }
    recompress(old_index);
}

FileHeader Updater::new_header(const WorkItem& item, bool file_solid) const
{
    FileHeader h;
    h.flags = kLongBlock;
    if (item.is_folder) {
        h.flags |= kFileFolder;
    } else {
        h.flags |= dictionary_bits(normal_dictionary(s_.dictionary_kb));
        if (!s_.password.empty())
            h.flags |= kFileEncrypted;
        if (file_solid)
            h.flags |= kFileSolid;
        if (needs_large_sizes(item.size))
            h.flags |= kFileLarge;
    }
    h.host_os = kHostUnix;
    h.unpacked_size = item.is_folder ? 0 : item.size;
    h.attributes = item.mode & 0xFFFFu;
    h.file_time = unix_to_dos_time(item.mtime);
    h.unpack_version = (h.flags & kFileLarge) ? kNewestUnpackVersion : 20;
    int method = s_.method;
    if (method == 0 && solid_ && old_)
        method = 1;                                // a solid stream has no stored members
    h.method = static_cast<std::uint8_t>(kMethodStored + (item.is_folder ? 0 : method));
    h.file_name = oem_.to_oem(item.entry_name);
    if (h.file_name.size() > kMaxNameSize) {
        // A reader cuts longer names: such an entry could not be extracted under its name.
        report_and_raise(host_, ErrorLevel::kFatal, display_, msg::kPathTooLong);
        error_exit(ErrorLevel::kFatal);
    }
    h.name_size = static_cast<std::uint16_t>(h.file_name.size());
    return h;
}

std::vector<std::uint8_t> Updater::exact_name_sub_block(const WorkItem& item, const FileHeader& h) const
{
    if (names_.to_utf8(h.file_name) == item.entry_name)
        return {};                                 // the OEM name says it all
    if (!is_valid_utf8(item.entry_name) || item.entry_name.find('\0') != std::string::npos) {
        // Not a UTF-8 name: there is no exact form to keep, and the stored one differs.
        report_and_raise(host_, ErrorLevel::kWarning, display_, msg::kLossyName,
                         {names_.to_utf8(h.file_name)});
        return {};
    }
    return exact_name_block(h.file_name, item.entry_name);
}

void Updater::add_folder(WorkItem& item)
{
    flush_stream();
    const FileHeader h = new_header(item, false);
    std::vector<std::uint8_t> block = file_header_block(h, h.file_name, {});
    const std::vector<std::uint8_t> name_block = exact_name_sub_block(item, h);
    block.insert(block.end(), name_block.begin(), name_block.end());
    if (volumes_)
        volumes_->ensure_room(block.size());
    out_->write(block.data(), block.size());
    if (volumes_)
        volumes_->note_time(h.file_time);
    newest_time_ = std::max(newest_time_, h.file_time);
    note_added(item);
    ++changed_;
}

void Updater::store_file(PendingHeader& queued, File& file, std::uint64_t limit)
{
    pending_->block_begin();
    pending_->file_data_start();
    channel_->set_file_source(file, limit, &queued.source);
    std::vector<std::uint8_t> piece(64 * 1024 + engine::CipherState::kBlockSize);
    for (;;) {
        const std::int64_t n = channel_->pack_read(piece.data(), 64 * 1024);
        if (n <= 0)
            break;
        channel_->pack_write(piece.data(), static_cast<std::size_t>(n));
    }
    channel_->clear_source();
    pending_->file_data_end();
    pending_->block_end();
}

bool Updater::add_item(WorkItem& item)
{
    if (item.is_folder) {
        add_folder(item);
        return true;
    }
    // A file planned for the workers is opened by the worker that packs it.
    const std::shared_ptr<ParallelPacker::Job> job = parallel_ ? parallel_->take(item) : nullptr;
    if (job)
        ParallelPacker::wait_opened(*job, host_);
    File own_file;
    File& file = job ? job->file : own_file;
    const bool opened = job ? job->opened : own_file.open_read(item.path) == File::OpenResult::kOk;
    if (!opened) {
        const int err = job ? job->open_errno : errno;
        report_and_raise(host_, ErrorLevel::kWarning, {}, msg::kCannotOpen, {item.path.string()});
        host_.report_detail(std::strerror(err));
        return false;
    }
    host_.show_status(item.action == Action::kReplace ? msg::kOpUpdating : msg::kOpAdding, item.entry_name);
    if (solid_ && stream_has_data_) {
        const std::string ext = to_lower_utf8(extension_of(item.entry_name));
        const bool new_group = s_.solid_count != 0 && files_in_stream_ >= s_.solid_count;
        const bool new_extension = s_.solid_by_extension && last_extension_set_ && ext != last_extension_;
        // -sv: a volume begun since the previous file started a new stream, so that each
        // volume's files depend on no earlier volume but the part carried over.
        const bool new_volume = s_.solid_per_volume && volumes_ && volumes_->count() != volume_of_last_file_;
        if (new_group || new_extension || new_volume) {
            if (chunked_)
                chunked_->end_stream();
            pack_->finish();
            stream_has_data_ = false;
            files_in_stream_ = 0;
        }
    }
    last_extension_ = to_lower_utf8(extension_of(item.entry_name));
    last_extension_set_ = true;
    if (volumes_)
        volume_of_last_file_ = volumes_->count();
    const bool file_solid = solid_ && stream_has_data_;
    PendingHeader p;
    p.header = new_header(item, file_solid);
    p.stored_name = p.header.file_name;
    p.display_name = item.entry_name;
    const bool stores = p.header.method == kMethodStored;
    const int level = p.header.method - kMethodStored - 1;
    if (!solid_ && s_.password.empty())
        p.file = &file;
    // The exact name first: a reader looking for it finds it at once.
    p.sub_blocks = exact_name_sub_block(item, p.header);
    if (s_.save_security || s_.save_streams) {
        const std::vector<std::uint8_t> more = file_sub_blocks(host_, display_, item.entry_name, file.native_handle(),
                                                               s_.save_security, s_.save_streams);
        p.sub_blocks.insert(p.sub_blocks.end(), more.begin(), more.end());
    }
    if (job) {
        PendingHeader& queued = pending_->queue(std::move(p));
        parallel_->write(*job, queued, *pending_, *channel_, host_);
        note_added(item);
        ++changed_;
        return true;
    }
    engine::Pack& packer = pack();
    PendingHeader& queued = pending_->queue(std::move(p));
    if (stores) {
        flush_stream();
        store_file(queued, file, item.size);
    } else {
        channel_->set_file_source(file, item.size, &queued.source);
        if (packs_in_chunks(item)) {
            chunked().add_file(item.size, file_solid, pending_->queued_count() - 1);
            if (!solid_)
                chunked().end_stream();
        } else {
            packer.pack_file(file_solid, level);
        }
        channel_->clear_source();
        if (!solid_)
            packer.finish();                      // ends the header while the file is open
        stream_has_data_ = true;
        ++files_in_stream_;
    }
    note_added(item);
    ++changed_;
    return true;
}

// A file of a non-solid archive longer than one chunk, and every file of a solid run of a new
// archive, is parsed in chunks on workers (at one thread in the same chunks on the command
// thread, so the archive is the same). One parse stays: sound coding (it decides stretch by
// stretch as it goes), a solid stream that goes on from the old archive's, and solid volumes
// (where a new stream starts depends on how much has been written).
bool Updater::packs_in_chunks(const WorkItem& item) const
{
    if (s_.method == 0 || multimedia_setting(s_.multimedia) != engine::Multimedia::off)
        return false;
    if (solid_)
        return !old_ && !s_.make_volumes;
    return ChunkedPacker::wanted(item.size);
}

ChunkedPacker& Updater::chunked()
{
    if (!chunked_) {
        ChunkedPackSettings settings;
        settings.win_size = normal_dictionary(s_.dictionary_kb) * 1024u;
        settings.level_index = s_.method - 1;
        settings.threads = s_.threads;
        // The tokens of a solid file come later than its header: the limit of waiting headers
        // follows the tokens, as it does when they come at once.
        if (solid_)
            pending_->set_limit_deferred(true);
        chunked_ = std::make_unique<ChunkedPacker>(settings, pack(), *pending_, *channel_, host_);
    }
    return *chunked_;
}

ParallelPackSettings Updater::parallel_settings(std::size_t file_count) const
{
    ParallelPackSettings settings;
    settings.win_size = normal_dictionary(s_.dictionary_kb) * 1024u;
    settings.multimedia = multimedia_setting(s_.multimedia);
    settings.level_index = s_.method - 1;
    settings.threads = static_cast<unsigned>(std::min<std::size_t>(s_.threads, file_count));
    settings.keep_files_open = s_.save_security || s_.save_streams;
    return settings;
}

// A new non-solid archive takes every file the scan finds, in the order found: the workers
// start on them while the scan goes on (on many small files the scan is a fifth of the
// command's time at 8 threads). plan_parallel() checks that the plan came out so.
bool Updater::packs_while_scanning(bool archive_exists) const
{
    return !archive_exists && (s_.command == 'A' || s_.command == 'M') && !s_.update && !s_.freshen &&
           !s_.solid && s_.method != 0 && s_.threads >= 2 && !s_.make_volumes;
}

// Every new file of a non-solid archive is a stream of its own: with more than one thread
// they are packed on workers, ahead of the one being written.
void Updater::plan_parallel()
{
    std::vector<const WorkItem*> files;
    // Volumes split entries where a volume fills up: that stays on the command thread's Pack.
    // A file longer than a chunk is packed in chunks, not by one worker.
    if (!solid_ && s_.method != 0 && s_.threads >= 2 && !s_.make_volumes)
        for (const WorkItem& item : items_)
            if ((item.action == Action::kAdd || item.action == Action::kReplace) && !item.is_folder &&
                !packs_in_chunks(item))
                files.push_back(&item);
    if (files.size() < 2) {
        parallel_.reset();
        return;
    }
    if (parallel_ && parallel_->planned_as(files))
        return;
    parallel_.reset();
    parallel_ = std::make_unique<ParallelPacker>(parallel_settings(files.size()), files);
}

void Updater::process()
{
    if (recompress_) {
        decoder_ = std::make_unique<engine::Unpack>(*channel_);
        decoder_->init_window(nullptr);
    }
    plan_parallel();
    for (WorkItem& item : items_) {
        host_.check_cancel();
        const OldBlock* old = item.old_index ? &blocks_[*item.old_index] : nullptr;
        switch (item.action) {
        case Action::kNothing:
            break;
        case Action::kCopyBlock:
            if (!carried_.contains(*item.old_index))
                copy_raw(*old, false);
            break;
        case Action::kDrop:
            host_.show_status(msg::kOpDeleting, old->utf8_name);
            discard(*old);
            ++changed_;
            break;
        case Action::kKeep:
            keep_entry(*item.old_index);
            break;
        case Action::kReplace:
            if (old != nullptr && recompress_ && decodable(old->h)) {
                // Read only to keep the old stream's decoder in step; the file replaces it.
                if (item.is_folder || ::access(item.path.c_str(), R_OK) == 0) {
                    discard(*old);
                    if (add_item(item))
                        break;
                    // Unreadable after all: the old bytes are gone from the decoder's reach,
                    // so the command cannot keep the entry.
                    report_and_raise(host_, ErrorLevel::kFatal, display_, msg::kUnknownMethodFailed,
                                     {old->utf8_name});
                    error_exit(ErrorLevel::kFatal);
                }
                keep_entry(*item.old_index);
                break;
            }
            if (!add_item(item) && old != nullptr)
                keep_entry(*item.old_index);
            break;
        case Action::kAdd:
            add_item(item);
            break;
        }
    }
    if (chunked_)
        chunked_->flush();
    if (pack_)
        pack_->finish();
    parallel_.reset();
    chunked_.reset();
}

void Updater::finish()
{
    out_->finish();
    const bool deleting_all = s_.command == 'D' && dropped_ > 0 && kept_files_ == 0;
    if (changed_ == 0 || deleting_all) {
        temp_.close_and_delete();
        if (changed_ == 0) {
            report_and_raise(host_, ErrorLevel::kWarning, display_,
                             s_.command == 'D' ? msg::kNothingDeleted : msg::kNothingAdded);
            return;
        }
        if (::unlink(arc_path_.c_str()) != 0)
            report_and_raise(host_, ErrorLevel::kWarning, display_, msg::kCannotDelete, {display_});
        return;
    }
    unsigned mode = old_ ? (old_stat_.st_mode & 07777u) : (0666u & ~static_cast<unsigned>(current_umask()));
    if (s_.command == 'S')
        mode = 0777u & ~static_cast<unsigned>(current_umask());
    else if (!old_ && !s_.sfx_module.empty())
        mode = 0777u & ~static_cast<unsigned>(current_umask());   // a program now
    if (volumes_ && volumes_->count() > 1) {
        // The first volumes are named already (each with its record); the last one, a plain
        // volume without the module, is named like them.
        volumes_->finish(0666u & ~static_cast<unsigned>(current_umask()));
        return;
    }
    if (recovery_)
        append_recovery_record(host_, temp_, display_, main_header_pos_, *recovery_);
    temp_.set_mode(mode);
    if (s_.archive_time == 1 && old_)
        temp_.set_time(old_stat_.st_mtime);
    else if (s_.archive_time == 2 && newest_time_ != 0)
        temp_.set_time(dos_time_to_unix(newest_time_));
    if (!temp_.close()) {
        temp_.remove_closed();
        report_and_raise(host_, ErrorLevel::kWrite, display_, msg::kCloseError);
        error_exit(ErrorLevel::kWrite);
    }
    old_.reset();
    // One rename: the old archive is replaced by the complete new one, never removed first.
    Folder arc_folder;
    const bool renamed = temp_in_archive_folder_
                             ? temp_.rename_in_folder(out_path_.filename().string())
                             : arc_folder.open(out_path_.parent_path()) &&
                                   temp_.rename_to(arc_folder, out_path_.filename().string());
    if (!renamed) {
        const int err = errno;
        temp_.remove_closed();
        report_and_raise(host_, ErrorLevel::kOpen, display_, msg::kCannotCreate, {out_path_.string()});
        host_.report_detail(std::strerror(err));
        error_exit(ErrorLevel::kOpen);
    }
    const int dir = ::open(arc_path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    if (s_.clear_archive_attr && is_add())
        host_.show_status(msg::kClearingArchiveAttr, display_);   // no archive attribute here
    if (s_.move_files && is_add())
        delete_moved_files(host_, display_, added_paths_);
}

// S writes the archive under its name with the extension "exe"; another file of that name is
// replaced only when the person (or -y, -o+) says so. An archive that already has a module is
// rewritten in place.
bool Updater::confirm_sfx_target()
{
    out_path_ = arc_path_;
    if (old_->sfx_size() == 0)
        out_path_.replace_extension(".exe");
    struct stat st{};
    if (out_path_ == arc_path_ || ::stat(out_path_.c_str(), &st) != 0 || s_.overwrite_sfx)
        return true;
    const ReplaceAnswer a = host_.ask_replace(out_path_.string(), static_cast<std::uint64_t>(st.st_size),
                                              unix_to_dos_time(st.st_mtime));
    if (a == ReplaceAnswer::kCancel)
        error_exit(ErrorLevel::kCancelled);
    return a == ReplaceAnswer::kYes || a == ReplaceAnswer::kYesToAll;
}

void Updater::run()
{
    if (is_add()) {
        ScanSettings scan = s_.scan;
        struct stat st{};
        const bool archive_exists = ::stat(arc_path_.c_str(), &st) == 0;
        if (archive_exists)
            scan.archive_id = std::make_pair(static_cast<std::uint64_t>(st.st_dev),
                                             static_cast<std::uint64_t>(st.st_ino));
        ScanTree tree(host_, scan);
        if (packs_while_scanning(archive_exists)) {
            parallel_ = std::make_unique<ParallelPacker>(parallel_settings(s_.threads));
            tree.set_on_file([this](const WorkItem& item) {
                if (!packs_in_chunks(item))   // as plan_parallel() leaves it out
                    parallel_->add(item);
            });
        }
        items_ = tree.scan();
        if (parallel_)
            parallel_->end_of_list();
    }
    open_existing();
    if (!is_add() && !old_) {
        report_and_raise(host_, ErrorLevel::kWarning, display_, msg::kCannotOpen, {display_});
        return;
    }
    if (!old_)
        solid_ = s_.solid && s_.method != 0;
    if (is_add())
        merge();
    else
        plan_rewrite();
    sort_items();
    bool work = !is_add() && (s_.command != 'D' || dropped_ > 0);
    for (const WorkItem& item : items_)
        work = work || item.action == Action::kAdd || item.action == Action::kReplace ||
               item.action == Action::kDrop;
    if (!work) {
        report_and_raise(host_, ErrorLevel::kWarning, display_,
                         s_.command == 'D' ? msg::kNothingDeleted : msg::kNothingAdded);
        return;
    }
    check_solid_refusals();
    if (s_.command == 'S' && !confirm_sfx_target())
        return;
    host_.show_status(old_ ? msg::kUpdating : msg::kCreating, display_);
    create_output();
    analyse_old_stream();
    write_main_header();
    process();
    finish();
}

}  // namespace

std::vector<std::uint8_t> pack_comment_block(const std::vector<std::uint8_t>& text_in)
{
    std::vector<std::uint8_t> text(text_in.begin(),
                                   text_in.begin() + static_cast<std::ptrdiff_t>(std::min(text_in.size(), kMaxCommentSize)));
    if (text.empty())
        return {};
    engine::MemoryStreamIO io(text);
    engine::Pack pack(engine::kDictionaryMin, io);
    pack.pack_file(false, 2);
    pack.finish();
    return comment_block(static_cast<std::uint16_t>(text.size()), 20, 0x34, engine::crc32_of(text),
                         io.output());
}

std::optional<std::vector<std::uint8_t>> new_comment_text(CommandHost& host, const AddSettings& s,
                                                          std::string_view display)
{
    std::vector<std::uint8_t> text;
    if (s.comment_file) {
        File f;
        if (f.open_read(*s.comment_file) != File::OpenResult::kOk) {
            report_and_raise(host, ErrorLevel::kWarning, display, msg::kCannotOpen, {s.comment_file->string()});
            return std::nullopt;
        }
        text.resize(kMaxCommentSize);
        const std::int64_t n = f.read_at(0, text.data(), text.size());
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return text;
    }
    if (s.comment_text) {
        text.assign(s.comment_text->begin(),
                    s.comment_text->begin() +
                        static_cast<std::ptrdiff_t>(std::min(s.comment_text->size(), kMaxCommentSize)));
        return text;
    }
    if (!s.comment_from_input)
        return std::nullopt;
    text.resize(kMaxCommentSize);
    std::size_t got = 0;
    // A short count is the end: asking again after Ctrl+D on a terminal would wait for a
    // second one.
    while (got < text.size()) {
        const std::size_t wanted = text.size() - got;
        const std::size_t n = std::fread(text.data() + got, 1, wanted, stdin);
        got += n;
        if (n < wanted)
            break;
    }
    text.resize(got);
    return text;
}

void delete_moved_files(CommandHost& host, std::string_view display, const std::vector<fs::path>& added_paths)
{
    host.show_status(msg::kDeletingFiles, display);
    for (auto it = added_paths.rbegin(); it != added_paths.rend(); ++it) {
        struct stat st{};
        if (::lstat(it->c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            ::rmdir(it->c_str());              // only when empty
            continue;
        }
        if (::unlink(it->c_str()) != 0)
            report_and_raise(host, ErrorLevel::kWarning, display, msg::kCannotDelete, {it->string()});
    }
}

void run_update(CommandHost& host, const AddSettings& settings, const fs::path& archive)
{
    Updater updater(host, settings, archive);
    updater.run();
}

}  // namespace archiver::archive
